/*
 * Edits the server address and port held in Settings. The constructor fills the fields from there
 * before it connects the signals, and from then on the port text decides whether Confirm is
 * enabled. A click on Confirm and a Return key caught by the event monitor both end in confirm,
 * which checks the two values before it stores either. It then drops the cached account if the
 * service has changed, runs setupSDK and closes the host window.
 */
#include "signin/LoginSetController.h"

#include "signin/LoginSetWindowController.h"
#include "signin/SigninLog.h"
#include "signin/SigninLooks.h"

#include "core/DigitFormat.h"
#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "kit/ClearButton.h"
#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>

namespace {
constexpr double kSetReturnInterval = 2.0;

// Monotonic time is not moved by changes to the system clock, so the spacing of Return presses in
// handleKeyDown stays right.
double setPageSeconds()
{
    return std::chrono::duration<double>(rt::monotonicNow().time_since_epoch()).count();
}

// The machine's own host name, which the address tests leave out (it has
// one label): with or without an http(s) scheme and a port.
bool isLocalHostName(const QString& text)
{
    static const QRegularExpression local(QStringLiteral("^(https?://)?(?i:localhost)(:([0-9]{1,5}))?$"));
    const QRegularExpressionMatch m = local.match(text);
    // The pattern limits a port to five digits, which still admits 99999, so the value is compared
    // as well: 65535 passes and 65536 does not. Without a port the third group is not captured and
    // the name alone is enough.
    return m.hasMatch() && (!m.hasCaptured(3) || m.captured(3).toInt() <= 65535);
}

// Removes a single prefix, and only in lower case; other text comes back unchanged.
QString withoutScheme(const QString& text)
{
    if (text.startsWith(QLatin1String("http://")))
        return text.mid(7);
    if (text.startsWith(QLatin1String("https://")))
        return text.mid(8);
    return text;
}
} // namespace

LoginSetController::LoginSetController(SigninServicesPtr services, QWidget* parent)
    : QWidget(parent),
      lblAddress(new QLabel(this)),
      txtAddress(new TextField(this)),
      lblPort(new QLabel(this)),
      txtPort(new TextField(this)),
      btnConfirm(new FlatButton(this)),
      btnCancel(new FlatButton(this)),
      btnAddressClear(nullptr),
      btnPortClear(nullptr),
      services_(std::move(services))
{
    setObjectName(QStringLiteral("LoginSetController"));
    resize(375, 250);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    for (TextField* field : {txtAddress, txtPort}) {
        field->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
        field->setFrame(false);
        field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The right margin of 30 keeps typed text clear of the 25 px clear button and its 5 px
        // gap, placed in setupUI.
        field->setTextMargins(8, 0, 30, 0);
        field->setBorderColor(signin_look::line);
        field->setBorderWidth(1);
    }
    auto* digits = new DigitFormat(txtPort);
    // Five digits are the length of the largest port, 65535; the range itself is checked by
    // isPort.
    digits->maxCount = 5;
    txtPort->setValidator(digits);
    // With no stored port the field is empty, which leaves Confirm disabled until one is typed.
    txtPort->setText(Settings::serverPort().value_or(QString()));
    setupUI();
    bindEvent();
    refreshTexts();
    // The handler returns the opposite of handleKeyDown: false for a Return that confirmed, true
    // for any other event. It captures this without a guard, so the monitor must not outlive the
    // page, which owns it through eventMonitor_.
    eventMonitor_ = std::make_unique<EventMonitor>(
        EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::KeyPress}, nullptr,
        [this](QWindow*, QEvent* event) { return !handleKeyDown(event); });
    eventMonitor_->start();
}

// Defined here because the header only declares EventMonitor, and the unique_ptr needs the full
// type to delete it.
LoginSetController::~LoginSetController() = default;

void LoginSetController::setupUI()
{
    lblAddress->setGeometry(30, 24, 315, 20);
    txtAddress->setGeometry(30, 48, 315, 36);
    lblPort->setGeometry(30, 96, 315, 20);
    txtPort->setGeometry(30, 120, 315, 36);
    btnCancel->setGeometry(30, 186, 150, 36);
    btnConfirm->setGeometry(195, 186, 150, 36);
    for (QLabel* label : {lblAddress, lblPort})
        label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));

    btnAddressClear = makeClearButton(this);
    btnPortClear = makeClearButton(this);
    for (auto [field, button] : {std::pair{txtAddress, btnAddressClear}, std::pair{txtPort, btnPortClear}}) {
        const QRect f = field->geometry();
        // The fields need their geometry before this loop. right() is x + width - 1, so for the
        // address field it is 344 and the button starts at 344 + 1 - 5 - 25 = 315, ending 5 px
        // inside the edge. The centre is at 65, which puts the top at 53.
        button->setGeometry(f.right() + 1 - 5 - 25, f.center().y() - 12, 25, 25);
        attachClearButton(field, button);
    }

    txtAddress->setText(displayedAddress());

    btnConfirm->setCornerRadius_cus(4);
    btnConfirm->setButtonColor(signin_look::blue);
    btnConfirm->setActiveButtonColor(signin_look::bluePressed);
    btnConfirm->setTextColor(Qt::white);
    btnConfirm->setActiveTextColor(Qt::white);
    btnConfirm->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    btnCancel->setCornerRadius_cus(4);
    btnCancel->setButtonColor(Qt::transparent);
    btnCancel->setActiveButtonColor(signin_look::pressedFill);
    btnCancel->setBorderWidth_cus(1);
    btnCancel->setBorderColor_cus(signin_look::line);
    btnCancel->setActiveBorderColor(signin_look::line);
    btnCancel->setTextColor(Qt::black);
    btnCancel->setActiveTextColor(Qt::black);
    btnCancel->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
}

// Shows the default text in place of the built-in host, both when nothing is stored and when the
// stored host equals it in any letter case. acceptedAddress turns the default texts it lists back
// into that host, so confirming an untouched field keeps the default.
QString LoginSetController::displayedAddress()
{
    const auto stored = Settings::serverUrl();
    if (!stored)
        return l10n::text(QStringLiteral("default_server"));
    const QString shown = withoutScheme(*stored);
    if (shown.toLower() == Settings::defaultServerHost().toLower())
        return l10n::text(QStringLiteral("default_server"));
    return shown;
}

// Also runs on each language change. It leaves the text of txtAddress alone, so typed input is
// kept and a default text stays in the language it was first shown in.
void LoginSetController::refreshTexts()
{
    lblAddress->setText(l10n::text(QStringLiteral("server_address")));
    lblPort->setText(l10n::text(QStringLiteral("server_port")));
    btnConfirm->setTitle(l10n::text(QStringLiteral("confirm")));
    btnCancel->setTitle(l10n::text(QStringLiteral("cancel")));
    txtAddress->setPlaceholderText(l10n::text(QStringLiteral("default_server")));
}

namespace {
// A port a connection can use: 1 to 65535.
bool isPort(const QString& text)
{
    // toInt gives 0 for empty text or a number too large for an int, so the lower bound refuses
    // those along with "0".
    return isPureNum(text) && text.toInt() >= 1 && text.toInt() <= 65535;
}
} // namespace

void LoginSetController::updateConfirmEnabled()
{
    btnConfirm->setEnabled(isPort(txtPort->text()));
}

void LoginSetController::bindEvent()
{
    connect(txtPort, &QLineEdit::textChanged, this, &LoginSetController::updateConfirmEnabled);
    // The port was set before the signal was connected, so the first state has to be worked out by
    // hand.
    updateConfirmEnabled();
    connect(btnConfirm, &QAbstractButton::clicked, this, &LoginSetController::confirm);
    connect(btnCancel, &QAbstractButton::clicked, this, [this] {
        // window() returns the page itself when it has no host window; the page is then left open.
        if (QWidget* w = window(); w && w != this)
            w->close();
    });
    QPointer<LoginSetController> weak(this);
    btnConfirm->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnConfirm;
        switch (type) {
        case MouseType::enter: b->setButtonColor(signin_look::blueHover); break;
        case MouseType::down: b->setButtonColor(signin_look::bluePressed); break;
        case MouseType::exit: b->setButtonColor(signin_look::blue); break;
        case MouseType::up: b->setButtonColor(signin_look::blueHover); break;
        }
        b->applyStateColors(false);
    });
    btnCancel->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnCancel;
        switch (type) {
        case MouseType::enter: b->setBorderColor_cus(signin_look::pressedFill); break;
        case MouseType::down: b->setActiveButtonColor(signin_look::pressedFill); break;
        case MouseType::exit: b->setBorderColor_cus(signin_look::line); break;
        case MouseType::up: b->setBorderColor_cus(signin_look::pressedFill); break;
        }
        b->applyStateColors(false);
    });
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->refreshTexts();
                                                    });
}

std::optional<QString> LoginSetController::acceptedAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The field can hold a default text from before a language change, so several languages are
    // matched. Blank input is trimmed to the empty string and counts as default too.
    static const QStringList kDefaultTexts{QString(), QStringLiteral("Default Server"),
                                           QStringLiteral("默认服务器"), QStringLiteral("默認服務器")};
    // The default texts stand for the built-in host, which is kept as it is.
    if (kDefaultTexts.contains(trimmed))
        return Settings::defaultServerHost();
    if (!isDomain(trimmed) && !isUrl(trimmed) && !isIPAddress(trimmed) && !isLocalHostName(trimmed))
        return std::nullopt;
    return withoutScheme(trimmed);
}

void LoginSetController::confirm()
{
    const auto address = acceptedAddress(txtAddress->text());
    if (!address) {
        signin_look::showToast(this, l10n::text(QStringLiteral("address_error")));
        return;
    }
    const QString port = txtPort->text();
    // Checked before anything is written, so a refused address or port leaves both settings as
    // they were.
    if (!isPort(port))
        return;
    // Read before the setters run, because the comparison below needs the service as it was under
    // the old address and port.
    const QString before = Settings::currentService();
    Settings::setServerUrl(*address);
    Settings::setServerPort(port);
    // The account last used belongs to the server it was used on: the
    // sign-in form of another one offers only that one's saved accounts.
    if (Settings::currentService() != before && services_ && services_->cache)
        services_->cache->accountItem.reset();
    // This page's window closes at the end of the method, so the toast goes to the landing page
    // when there is one.
    signin_look::showToast(hubView ? hubView.data() : this, l10n::text(QStringLiteral("set_success")));
    SIGNIN_EVENT(QStringLiteral("设置服务器地址") + *address + QStringLiteral(":") + port, SigninEventType::other);
    // Runs after both values are stored, so that it can work with the new server.
    if (services_ && services_->setupSDK)
        services_->setupSDK();
    if (QWidget* w = window(); w && w != this)
        w->close();
}

bool LoginSetController::handleKeyDown(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt reports the keypad's Enter as Key_Enter, which does not confirm here.
    if (key->key() != Qt::Key_Return)
        return false;
    auto* w = qobject_cast<LoginSetWindowController*>(window());
    // The monitor can see key presses meant for other windows, so a Return counts only while this
    // page is the content of a visible settings window.
    const bool isContent = w && w->contentViewController() == this && w->isVisible();
    const double now = setPageSeconds();
    // After a confirmation at 10.0 s, a Return at 12.0 is still ignored and one at 12.1 is taken.
    // Mouse clicks neither check nor set this time, and ignored presses do not extend it.
    if (!btnConfirm->isEnabled() || (interval && now - *interval <= kSetReturnInterval) || !isContent)
        return false;
    // Set before the click, which runs confirm at once, so a Return arriving during it is already
    // held off. An address refused by confirm starts the two seconds as well.
    interval = now;
    btnConfirm->click();
    if (btnConfirm->isOn())
        btnConfirm->setOn(false);
    return true;
}
