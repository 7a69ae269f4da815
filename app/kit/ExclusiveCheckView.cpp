/*
 * Shows two options, each a check box with a clickable text beside it, and reports their state.
 * Box and text of one option lead to the same handler, which flips the option's flag, copies it to
 * the box and hands both flags to checkCallback. The options are independent: ticking one leaves
 * the other as it is.
 */
#include "kit/ExclusiveCheckView.h"

#include "core/Settings.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// A transparent button holding the labels of one option, so that a click on
// the text counts as a click on the option.
class CheckViewClickArea final : public QAbstractButton {
public:
    explicit CheckViewClickArea(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
    }

    void addLabel(QLabel* label)
    {
        // Presses over the text go straight to the button that holds the label.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        static_cast<QHBoxLayout*>(layout())->addWidget(label);
    }
    // Call it after the last addLabel: the stretch takes up the space to the right and keeps the
    // labels at the left. That space still belongs to the button, so a click there counts too.
    void finish() { static_cast<QHBoxLayout*>(layout())->addStretch(1); }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton leaves this pure virtual; there is nothing to draw, as the labels paint
    // themselves.
    void paintEvent(QPaintEvent*) override {}
};

QLabel* checkViewLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    return label;
}

} // namespace

ExclusiveCheckView::ExclusiveCheckView(QWidget* parent) : QWidget(parent)
{
    ckbVideo = new QCheckBox(this);
    ckbExclusiveNum = new QCheckBox(this);
    for (QCheckBox* box : {ckbVideo, ckbExclusiveNum})
        box->setFocusPolicy(Qt::NoFocus);

    lblVideo = checkViewLabel(this);
    lblCheckNumTips = checkViewLabel(this);
    lblExclusiveNum = checkViewLabel(this);

    auto* videoArea = new CheckViewClickArea(this);
    videoArea->addLabel(lblVideo);
    videoArea->finish();
    btnVideo = videoArea;
    auto* numberArea = new CheckViewClickArea(this);
    numberArea->addLabel(lblCheckNumTips);
    numberArea->addLabel(lblExclusiveNum);
    numberArea->finish();
    btnCkb = numberArea;

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(12);
    grid->addWidget(ckbVideo, 0, 0);
    grid->addWidget(btnVideo, 0, 1);
    grid->addWidget(ckbExclusiveNum, 1, 0);
    grid->addWidget(btnCkb, 1, 1);
    grid->setColumnStretch(1, 1);

    // setChecked does not emit clicked, so the handlers can set the box without being called
    // again.
    connect(ckbVideo, &QAbstractButton::clicked, this, [this] { checkVideo(); });
    connect(btnVideo, &QAbstractButton::clicked, this, [this] { checkVideo(); });
    connect(ckbExclusiveNum, &QAbstractButton::clicked, this, [this] { checkExclusiveNumber(); });
    connect(btnCkb, &QAbstractButton::clicked, this, [this] { checkExclusiveNumber(); });

    setupTexts();
    // Ends with the view.
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [this](const rt::Notification&) { setupTexts(); });
}

void ExclusiveCheckView::checkVideo()
{
    // The flag leads and the box follows. A click on the box has already toggled it, and
    // setChecked then confirms that state; a click on the text has not, and setChecked brings the
    // box along.
    isCheckVideo = !isCheckVideo;
    ckbVideo->setChecked(isCheckVideo);
    if (checkCallback)
        checkCallback(isCheckVideo, isChecked);
}

void ExclusiveCheckView::checkExclusiveNumber()
{
    isChecked = !isChecked;
    ckbExclusiveNum->setChecked(isChecked);
    if (checkCallback)
        checkCallback(isCheckVideo, isChecked);
}

void ExclusiveCheckView::updateExclusiveNumber()
{
    // Without a number the label keeps what it showed before.
    if (const auto number = Settings::ownNumber())
        lblExclusiveNum->setText(QStringLiteral("(") + addBlank(*number) + QStringLiteral(")"));
}

void ExclusiveCheckView::setupTexts()
{
    lblVideo->setText(l10n::text(QStringLiteral("join_open_video")));
    lblCheckNumTips->setText(l10n::text(QStringLiteral("quick_meeting_fixed_type")));
    // The number needs no translation, but this call also fills its label when the view is built.
    updateExclusiveNumber();
}
