#include "signin/AccountPanel.h"

#include "signin/LoginViewModel.h"
#include "signin/PhoneCodePanel.h"
#include "signin/SigninLooks.h"

#include "core/CountFormat.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TextField.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"

namespace {
void paintAccountLine(QWidget* line, const QColor& color)
{
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, color);
    line->setPalette(pal);
}
} // namespace

AccountPanel::AccountPanel(QWidget* parent)
    : QWidget(parent),
      txtAccount(new TextField(this)),
      btnHistory(new FlatButton(this)),
      txtPwd(new SecureTextField(this)),
      btnForget(new FlatButton(this)),
      line1(new QWidget(this)),
      line2(new QWidget(this)),
      btnAccountClear(makeClearButton(this)),
      btnPwdClear(makeClearButton(this))
{
    setObjectName(QStringLiteral("AccountPanel"));
    for (QLineEdit* field : {static_cast<QLineEdit*>(txtAccount), static_cast<QLineEdit*>(txtPwd)}) {
        field->setFrame(false);
        field->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 12));
        static_cast<TextFieldBase*>(field)->setFirstResponderDelegate(this);
    }
    txtPwd->setValidator(new CountFormat(20, false, txtPwd, true));
    btnHistory->setButtonColor(Qt::transparent);
    btnHistory->setActiveButtonColor(Qt::transparent);
    btnHistory->setImage(signin_look::image(QStringLiteral("icon_drapdow_black"), QSize(14, 14)));
    btnHistory->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnForget->setTextColor(Qt::black);
    btnForget->setActiveTextColor(Qt::black);
    btnForget->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    btnForget->setButtonColor(Qt::transparent);
    btnForget->setActiveButtonColor(Qt::transparent);
    btnForget->setBorderWidth_cus(0);
    paintAccountLine(line1, signin_look::line);
    paintAccountLine(line2, signin_look::line);
    line1->raise();
    line2->raise();
    resize(375, 100);
}

AccountPanel::~AccountPanel()
{
    bag_.dispose();
}

void AccountPanel::setupUI()
{
    setTabOrder(txtAccount, txtPwd);
    setTabOrder(txtPwd, txtAccount);
    layoutControls();
}

void AccountPanel::bindEvent()
{
    connect(btnHistory, &QAbstractButton::clicked, this, [this] {
        if (recordHandler)
            recordHandler();
    });
    QPointer<AccountPanel> weak(this);
    btnForget->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnForget;
        switch (type) {
        case MouseType::enter: b->setTextColor(QColor(0x9C9C9C)); break;
        case MouseType::down: b->setActiveTextColor(QColor(0x7F7F7F)); break;
        case MouseType::up: b->setTextColor(QColor(0x9C9C9C)); break;
        case MouseType::exit: b->setTextColor(Qt::black); break;
        }
        b->applyStateColors(false);
    });
    if (!viewModel)
        return;
    QPointer<LoginViewModel> vm = viewModel;
    throttledTaps(btnForget, [vm] {
        if (vm)
            vm->input->emailForgetTap.onNext({});
    }).disposed(bag_);
    bindTextStream(txtAccount, [vm](const QString& text) {
        if (!vm)
            return;
        vm->input->account.accept(text);
        if (vm->emailCache.isEmail())
            vm->emailCache.email = text;
        vm->loginType = vm->emailCache;
    });
    bindTextStream(txtPwd, [vm](const QString& text) {
        if (!vm)
            return;
        vm->input->emailPwd.accept(text);
        vm->emailCache.setPassword(text);
        vm->loginType = vm->emailCache;
    });
}

void AccountPanel::setupClearButtons()
{
    attachClearButton(txtAccount, btnAccountClear);
    attachClearButton(txtPwd, btnPwdClear);
    layoutControls();
}

void AccountPanel::reloadTexts()
{
    txtAccount->setPlaceholderText(l10n::text(QStringLiteral("account_placehold")));
    txtPwd->setPlaceholderText(l10n::text(QStringLiteral("pwd_placehold")));
    btnForget->setTitle(l10n::text(QStringLiteral("forget_pwd")) + QStringLiteral("?"));
    layoutControls();
}

void AccountPanel::setHistoryButtonWidth(int width)
{
    historyWidth_ = width;
    layoutControls();
}

void AccountPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void AccountPanel::layoutControls()
{
    const int w = width();
    const int h = height();
    btnHistory->setGeometry(w - 26 - historyWidth_, 0, historyWidth_, 30);
    txtAccount->setGeometry(26, 0, std::max(0, btnHistory->x() - 42 - 26), 30);
    line1->setGeometry(26, 30, w - 52, 1);
    const int forgetWidth =
        std::max(120, int(std::ceil(widthOfString(btnForget->title(), 30,
                                                  kitFont(QStringLiteral("PingFangSC-Regular"), 11)))) + 10);
    btnForget->setGeometry(w - 26 - forgetWidth, h - 30, forgetWidth, 30);
    txtPwd->setGeometry(26, h - 30, std::max(0, btnForget->x() - 30 - 26), 30);
    line2->setGeometry(26, h - 1, w - 52, 1);
    for (auto [field, button] : {std::pair<QWidget*, FlatButton*>{txtAccount, btnAccountClear},
                                 std::pair<QWidget*, FlatButton*>{txtPwd, btnPwdClear}}) {
        const QRect f = field->geometry();
        button->setGeometry(f.right() + 1 + 5, f.center().y() - 12, 25, 25);
    }
}

void AccountPanel::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    if (field == txtAccount)
        paintAccountLine(line1, signin_look::blue);
    else if (field == txtPwd)
        paintAccountLine(line2, signin_look::blue);
}

void AccountPanel::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (field == txtAccount)
        paintAccountLine(line1, signin_look::line);
    else if (field == txtPwd)
        paintAccountLine(line2, signin_look::line);
}
