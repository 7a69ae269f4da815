#include "signin/WXBindPhoneController.h"

#include "signin/LoginCoordinate.h"
#include "signin/PhoneCodePanel.h"
#include "signin/SigninLooks.h"
#include "signin/WxBindPhoneViewModel.h"

#include "core/Log.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/MaskView.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "runtime/SettingsStore.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

namespace {
QString bindProtocolUrl(const char* chinese, const char* english)
{
    const QString host = rt::openSettingsStore().value(QString::fromLatin1(WXBindPhoneController::protocolHostKey))
                             .toString()
                             .trimmed();
    if (host.isEmpty())
        return QString();
    const bool zh = l10n::Localizer::shared().language().toLower().contains(QLatin1String("zh"));
    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QString::fromLatin1(zh ? chinese : english);
}

QString bindLink(const QString& text, const QString& url)
{
    const QString escaped = text.toHtmlEscaped();
    if (url.isEmpty())
        return QStringLiteral("<span style=\"color:#017AFF\">%1</span>").arg(escaped);
    return QStringLiteral("<a href=\"%1\" style=\"color:#017AFF; text-decoration:none\">%2</a>")
        .arg(url.toHtmlEscaped(), escaped);
}
} // namespace

QString WXBindPhoneController::userAgreementUrl()
{
    return bindProtocolUrl("/protocol/user-agreement-cn.html", "/protocol/user-agreement-en.html");
}

QString WXBindPhoneController::privacyPolicyUrl()
{
    return bindProtocolUrl("/protocol/privacy-policy-cn.html", "/protocol/privacy-policy-en.html");
}

WXBindPhoneController::WXBindPhoneController(QWidget* parent)
    : QWidget(parent), btnBack(new FlatButton(this)), lblTitle(new QLabel(this)), btnNext(new FlatButton(this)),
      lblProtocol(new QLabel(this))
{
    setObjectName(QStringLiteral("WXBindPhoneController"));
    resize(375, 667);
}

WXBindPhoneController::~WXBindPhoneController() = default;

void WXBindPhoneController::setViewModel(std::unique_ptr<WxBindPhoneViewModel> model)
{
    viewModel_ = std::move(model);
    MaskView::insertAtBottom(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    btnBack->setButtonColor(Qt::transparent);
    btnBack->setActiveButtonColor(Qt::transparent);
    btnBack->setImage(signin_look::image(QStringLiteral("GoBack"), QSize(20, 20)));
    btnBack->setImageTitleLayout(ImageTitleLayout::imageOnly);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 18));
    btnNext->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnNext->setTextColor(Qt::white);
    btnNext->setActiveTextColor(Qt::white);
    btnNext->setActiveButtonColor(signin_look::bluePressed);
    btnNext->setCornerRadius_cus(4);
    lblProtocol->setWordWrap(true);
    lblProtocol->setAlignment(Qt::AlignCenter);
    lblProtocol->setTextFormat(Qt::RichText);
    lblProtocol->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lblProtocol->setOpenExternalLinks(false);
    lblProtocol->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    connect(lblProtocol, &QLabel::linkActivated, this, [](const QString& link) {
        const QUrl url(link);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });

    WxBindPhoneViewModel* vm = viewModel_.get();
    phoneContainer = new PhoneCodePanel(this);
    phoneContainer->viewModel = std::make_unique<PhoneRelayAdapter>(vm->input->panel, vm);
    phoneContainer->alerts = vm->coordinate->services()->alerts;
    phoneContainer->setupUI();
    phoneContainer->bindEvent();
    phoneContainer->setupClearButtons();

    auto in = *vm->input;
    connect(btnBack, &QAbstractButton::clicked, this, [in] { in.backTap.onNext({}); });
    connect(btnNext, &QAbstractButton::clicked, this, [in] { in.nextTap.onNext({}); });
    QPointer<WXBindPhoneController> weak(this);
    auto next = [weak](const std::optional<QString>&) {
        if (weak)
            weak->updateNextEnabled();
    };
    in.panel.phone.subscribe(this, next).endWith(this);
    in.panel.phoneCode.subscribe(this, next).endWith(this);
    AlertPresenter* alerts = vm->coordinate->services()->alerts;
    vm->output->error
        .subscribe(this, [alerts](const std::optional<QString>& error) {
            logError(error.value_or(QStringLiteral("error")));
            if (!alerts || Tools::isBlank(error))
                return;
            alerts->showTipsAlert(std::nullopt, *error, l10n::text(QStringLiteral("know_title")), std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
        })
        .endWith(this);
    btnBack->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnBack;
        switch (type) {
        case MouseType::enter:
        case MouseType::up: b->setButtonColor(signin_look::pressedFill); break;
        case MouseType::down: b->setActiveButtonColor(signin_look::borderHover); break;
        case MouseType::exit: b->setButtonColor(Qt::transparent); break;
        }
        b->applyStateColors(true);
    });
    btnNext->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnNext->isEnabled())
            return;
        FlatButton* b = weak->btnNext;
        switch (type) {
        case MouseType::enter:
        case MouseType::up: b->setButtonColor(signin_look::blueHover); break;
        case MouseType::down: b->setButtonColor(signin_look::bluePressed); break;
        case MouseType::exit: b->setButtonColor(signin_look::blue); break;
        }
        b->applyStateColors(true);
    });
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
    reloadTexts();
    updateNextEnabled();
}

void WXBindPhoneController::updateNextEnabled()
{
    const auto phone = viewModel_->input->panel.phone.value();
    const auto code = viewModel_->input->panel.phoneCode.value();
    const bool enabled = phone && code && isPureNum(*phone) && !code->isEmpty();
    btnNext->setEnabled(enabled);
    QColor fill = signin_look::blue;
    fill.setAlphaF(enabled ? 1.0 : 0.5);
    btnNext->setButtonColor(fill);
    btnNext->applyStateColors(true);
}

void WXBindPhoneController::reloadTexts()
{
    lblTitle->setText(l10n::text(QStringLiteral("wx_bind_phone")));
    btnNext->setTitle(l10n::text(QStringLiteral("next")));
    const QString user = l10n::text(QStringLiteral("protocol_user"));
    const QString privacy = l10n::text(QStringLiteral("protocol_privacy"));
    QString format = l10n::text(QStringLiteral("protocol_desc")).toHtmlEscaped();
    format.replace(QStringLiteral("%1"), bindLink(user, userAgreementUrl()));
    format.replace(QStringLiteral("%2"), bindLink(privacy, privacyPolicyUrl()));
    lblProtocol->setText(format);
    if (phoneContainer)
        phoneContainer->reloadTexts();
    layoutControls();
}

void WXBindPhoneController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void WXBindPhoneController::layoutControls()
{
    const int w = width();
    btnBack->setGeometry(14, 20, 25, 25);
    lblTitle->setGeometry(26, 140, w - 52, 26);
    if (phoneContainer)
        phoneContainer->setGeometry(0, lblTitle->geometry().bottom() + 1 + 50, 375, 100);
    const int nextTop = (phoneContainer ? phoneContainer->geometry().bottom() + 1 : 316) + 80;
    btnNext->setGeometry(26, nextTop, w - 52, 35);
    lblProtocol->setGeometry(26, nextTop + 35 + 20, w - 52, 40);
}
