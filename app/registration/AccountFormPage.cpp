/*
 * Supplies the widgets, bindings and layout helpers that concrete form pages build on. The
 * constructor makes only the two buttons; setupForm styles them, connects taps, errors and
 * language changes, and adds the Return key monitor. Typed text goes from a field through bindText
 * into a relay, and watch runs a rule when a relay changes, which is where a page can call
 * setCompleteEnabled. Geometry goes through relayout, which calls the subclass's layoutControls
 * and then places the clear buttons recorded in clears_.
 */
#include "registration/AccountFormPage.h"

#include "signin/CodePanel.h"
#include "kit/ReturnKeyMonitor.h"
#include "signin/SigninLooks.h"

#include "core/CountFormat.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPointer>

#include <type_traits>

AccountFormPage::AccountFormPage(const QString& name) : btnBack(new FlatButton(this)), btnComplete(new FlatButton(this))
{
    setObjectName(name);
    // The widget is still hidden here, so Qt holds the resize event back until it is shown, and
    // the pure virtual layoutControls is not reached during construction.
    resize(375, 667);
}

AccountFormPage::~AccountFormPage() = default;

bool AccountFormPage::hasCharacters(const std::optional<QString>& text, int count)
{
    // A missing text fails even for a count of 0, while an empty one passes it. characterCount is
    // used because QString::size counts UTF-16 units, so one emoji could count as two.
    return text && characterCount(*text) >= count;
}

void AccountFormPage::setupForm(AlertPresenter* alerts, const rx::PublishSubject<rx::Unit>& backTap,
                                const rx::PublishSubject<rx::Unit>& completeTap,
                                const rx::PublishSubject<std::optional<QString>>& error)
{
    signin_look::prepareSheet(this);
    signin_look::styleBackButton(btnBack);
    signin_look::stylePrimaryButton(btnComplete);
    btnComplete->setMinimumHeight(40);
    // The lambdas hold their own copies of the subjects, so the reference parameters need not
    // outlive this call.
    throttledTaps(btnBack, [backTap] { backTap.onNext({}); }).endWith(this);
    throttledTaps(btnComplete, [completeTap] { completeTap.onNext({}); }).endWith(this);
    error.subscribe(this, [alerts](const std::optional<QString>& e) { signin_look::showErrorTips(alerts, e); })
        .endWith(this);
    QPointer<AccountFormPage> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    returnKey = new ReturnKeyMonitor(this, btnComplete);
}

namespace {
template <class Field>
Field* makeFormField(QWidget* page)
{
    auto* field = new Field(page);
    field->setFrame(false);
    field->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    // The last argument is true only for SecureTextField, which lets one template serve both kinds
    // of field.
    field->setValidator(new CountFormat(20, false, field, std::is_same_v<Field, SecureTextField>));
    return field;
}
} // namespace

TextField* AccountFormPage::makeTextField()
{
    return makeFormField<TextField>(this);
}

SecureTextField* AccountFormPage::makeSecureField()
{
    return makeFormField<SecureTextField>(this);
}

QWidget* AccountFormPage::makeLine()
{
    auto* line = new QWidget(this);
    CodePanel::paintLine(line, signin_look::line);
    return line;
}

QLabel* AccountFormPage::makeLabel(const QString& font, int size)
{
    auto* label = new QLabel(this);
    label->setFont(kitFont(font, size));
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    return label;
}

FlatButton* AccountFormPage::addClearButton(QLineEdit* field)
{
    FlatButton* button = makeClearButton(this);
    attachClearButton(field, button);
    // The pair holds plain pointers that are never removed, so the field must live as long as the
    // page can still be laid out.
    clears_.emplace_back(field, button);
    return button;
}

void AccountFormPage::bindText(QLineEdit* field, const rx::Relay<std::optional<QString>>& relay)
{
    bindTextStream(field, [relay](const QString& text) { relay.accept(text); });
}

void AccountFormPage::watch(std::initializer_list<const rx::Relay<std::optional<QString>>*> relays,
                            std::function<void()> rule)
{
    QPointer<AccountFormPage> weak(this);
    // Each relay gets its own copy of the rule and the delivered value is ignored, so the rule has
    // to read every value it depends on itself.
    for (const auto* relay : relays)
        relay->subscribe(this, [weak, rule](const std::optional<QString>&) {
                 if (weak)
                     rule();
             })
            .endWith(this);
}

void AccountFormPage::setCompleteEnabled(bool enabled)
{
    signin_look::setPrimaryEnabled(btnComplete, enabled);
}

void AccountFormPage::placeRow(QLineEdit* field, QWidget* line, int x, int y, int width, int extra)
{
    // The field is 30 high and the line starts right under it: with y = 100 the field covers 100
    // to 129 and the line lies at 130.
    field->setGeometry(x, y, width, 30);
    line->setGeometry(x, y + 30, width + extra, 1);
}

void AccountFormPage::placeCaption(QLabel* label, int x, int y, int width)
{
    // The height comes from the current text and font, so set both before placing the caption.
    label->setGeometry(x, y, width, label->sizeHint().height());
}

int AccountFormPage::below(const QWidget* w, int gap)
{
    // QRect::bottom() is the last row inside the widget, hence the + 1: top 100, height 30 and gap
    // 10 give 129 + 1 + 10 = 140.
    return w->geometry().bottom() + 1 + gap;
}

void AccountFormPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AccountFormPage::relayout()
{
    // The fields must be placed first, because the clear buttons are positioned from them.
    layoutControls();
    for (const auto& [field, button] : clears_)
        CodePanel::placeClearButton(field, button);
}
