/*
 * Runs the general settings page: start at login, close behaviour, language and a network check.
 * The constructor lays out the widgets, then sets their states, connects them and fills in the
 * texts, in that order. Choosing a language stores it and tells the localizer; the language-change
 * notification then leads to refreshLanguage(), which rewrites the texts and builds a new menu.
 * The network check reports back to showNetworkResult(), whose tip disappears after a while.
 */
#include "settings/SetupGenralController.h"

#include "settings/HostReachability.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsLooks.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "kit/ButtonExtensions.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/MaskView.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/MenuItem.h"
#include "kit/QPSwitch.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* genralTitle(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(settings_look::regular(14));
    settings_look::setTextColor(label, Qt::black);
    return label;
}

} // namespace

// One row of the language menu, with the name above a smaller description. A transparent button
// spans the whole 130 by 40 area, so a click anywhere on the row counts.
langView::langView(QWidget* parent)
    : QWidget(parent), lblLang(new QLabel(this)), lblLangDesc(new QLabel(this)), btnClicked(new FlatButton(this))
{
    setFixedSize(130, 40);
    lblLang->setFont(settings_look::regular(14));
    settings_look::setTextColor(lblLang, Qt::black);
    lblLang->setGeometry(0, 0, 130, 20);
    lblLangDesc->setFont(settings_look::regular(11));
    settings_look::setTextColor(lblLangDesc, settings_look::subText);
    lblLangDesc->setGeometry(0, 20, 130, 20);
    for (QLabel* label : {lblLang, lblLangDesc})
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    btnClicked->setButtonColor(Qt::transparent);
    btnClicked->setActiveButtonColor(Qt::transparent);
    btnClicked->setTitle(QString());
    btnClicked->setGeometry(0, 0, 130, 40);
    QPointer<langView> weak(this);
    connect(btnClicked, &QAbstractButton::clicked, this, [weak] {
        // `callback` is assigned after construction, so it may still be empty.
        if (weak && weak->callback)
            weak->callback(weak->langBref);
    });
}

SetupGenralController::SetupGenralController(SettingsServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("SetupGenralController"));
    settings_look::setFill(this, Qt::white);
    supportLangs = l10n::Localizer::availableLanguages();

    lblLaunchTItle = genralTitle(this);
    swtLaunch = new QPSwitch(22.0, this);
    lblCloseTitle = genralTitle(this);
    swtClose = new QPSwitch(22.0, this);
    lblLanguageTitle = genralTitle(this);
    popLanguage = new FlatButton(this);
    popLanguage->setObjectName(QStringLiteral("popLanguage"));
    btnNetTest = new FlatButton(this);
    btnNetTest->setObjectName(QStringLiteral("btnNetTest"));
    lblNetTips = new QLabel(this);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(22);
    grid->addWidget(lblLaunchTItle, 0, 0);
    grid->addWidget(swtLaunch, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(lblCloseTitle, 1, 0);
    grid->addWidget(swtClose, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(lblLanguageTitle, 2, 0);
    grid->addWidget(popLanguage, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    auto* netRow = new QHBoxLayout();
    netRow->setSpacing(12);
    netRow->addWidget(btnNetTest);
    netRow->addWidget(lblNetTips);
    netRow->addStretch(1);
    grid->addLayout(netRow, 3, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 36, 30, 20);
    outer->addLayout(grid);
    outer->addStretch(1);

    // The switches get their initial states before bindEvents() installs the callbacks, so filling
    // them in does not write settings. refreshLanguage() comes last: it sets the pop-up title that
    // stylePopUp() clears, and it may itself change the language, which the observer must already
    // be there to hear.
    setupUI();
    bindEvents();
    refreshLanguage();
}

SetupGenralController::~SetupGenralController()
{
    // An open menu is closed before it is destroyed, and the rows are released after the menu that
    // shows them.
    if (langMenu && langMenu->isOpen())
        langMenu->dismiss(false, false);
    langMenu.reset();
    clearRows();
}

void SetupGenralController::setupUI()
{
    lblNetTips->hide();
    lblNetTips->clear();
    lblNetTips->setFont(settings_look::regular(14));
    settings_look::setTextColor(lblNetTips, settings_look::title);
    MaskView::insertAtBottom(this);

    popLanguage->setFixedSize(185, 30);
    settings_look::stylePopUp(popLanguage);

    btnNetTest->setFont(settings_look::regular(14));
    btnNetTest->setTextColor(settings_look::blue);
    btnNetTest->setActiveTextColor(settings_look::bluePressed);
    btnNetTest->setButtonColor(Qt::transparent);
    btnNetTest->setActiveButtonColor(Qt::transparent);
    btnNetTest->setFixedHeight(30);

    swtClose->setOn(false);
    if (Settings::windowNotClose())
        swtClose->setOn(true);
    refreshLaunchSwitch();
}

// Takes the state from the autostart entry itself, not from a stored setting. The switch is
// touched when the two differ, which avoids needless change reports.
void SetupGenralController::refreshLaunchSwitch()
{
    const bool on = LaunchAtLogin::application().isEnabled();
    if (swtLaunch->isOn() != on)
        swtLaunch->setOn(on);
}

void SetupGenralController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The entry may have been changed outside while the page was away.
    refreshLaunchSwitch();
}

// Writes or removes the autostart entry to match the switch. If that fails, the switch goes back
// to what the entry says. Should that report again, the call ends at the first check: after a
// failed switch-on it arrives with false, and the entry is still disabled.
void SetupGenralController::launchSwitched(bool on)
{
    const LaunchAtLogin launch = LaunchAtLogin::application();
    // The switch also reports what it was set to from the entry.
    if (launch.isEnabled() == on)
        return;
    if (launch.setEnabled(on))
        return;
    logError(QStringLiteral("The autostart entry could not be %1: %2")
                 .arg(on ? QStringLiteral("written") : QStringLiteral("removed"), launch.entryPath()));
    swtLaunch->setOn(launch.isEnabled());
}

void SetupGenralController::bindEvents()
{
    // Needs no guarded pointer, because it touches the stored setting and not the page.
    swtClose->callback = [](bool on) { Settings::setWindowNotClose(on); };
    QPointer<SetupGenralController> weak(this);
    swtLaunch->callback = [weak](bool on) {
        if (weak)
            weak->launchSwitched(on);
    };
    disposeBag_.insert(safeDrive(taps(btnNetTest), [weak] {
        if (weak)
            weak->testNetwork();
    }));
    connect(popLanguage, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->onPopUpWillShow();
    });
    settings_look::onLanguageChange(this, [this] { refreshLanguage(); });
}

// A click on a row calls selectLanguage(), and a language change comes back here through
// refreshLanguage(). deleteLater() lets the row's own click handler finish first. The guarded
// pointers skip rows that have already been destroyed elsewhere.
void SetupGenralController::clearRows()
{
    for (const QPointer<langView>& row : langRows_)
        if (row)
            row->deleteLater();
    langRows_.clear();
}

// Serves both the first fill and every language change. The menu is built anew because its rows
// carry their texts from creation.
void SetupGenralController::refreshLanguage()
{
    lblLaunchTItle->setText(settings_look::text("genral_launch"));
    lblCloseTitle->setText(settings_look::text("genral_close"));
    lblLanguageTitle->setText(settings_look::text("genral_language"));
    const QString netTitle = settings_look::text("genral_network");
    btnNetTest->setTitle(netTitle);
    // A title 55.2 wide is rounded up to 56 and gets a button of 64.
    btnNetTest->setFixedWidth(int(std::ceil(widthOfString(netTitle, 30, btnNetTest->font()))) + 8);
    // Holds a value while a result is on show, so that a visible tip changes language too.
    if (netResult_)
        lblNetTips->setText(settings_look::text(*netResult_ ? "network_normal" : "network_exception"));

    // The rows of an open menu are about to be deleted, so it is closed first.
    if (langMenu && langMenu->isOpen())
        langMenu->dismiss(true, false);
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(185);
    config->setMenuItemHeight(40);
    config->setMaximumContentHeight(400);
    clearRows();
    std::vector<MenuItem> items;
    QPointer<SetupGenralController> weak(this);
    for (const QString& code : supportLangs) {
        auto* row = new langView();
        row->lblLang->setText(l10n::text(code));
        // The description has a key of its own, the code followed by 1: "en" leads to "en1".
        row->lblLangDesc->setText(l10n::text(code + QStringLiteral("1")));
        row->langBref = code;
        row->callback = [weak](const QString& chosen) {
            if (weak)
                weak->selectLanguage(chosen);
        };
        // Remembered as a guarded pointer besides being passed to the menu item, so that
        // clearRows() can find it later.
        langRows_.emplace_back(row);
        items.emplace_back(row);
    }
    langMenu = std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config);

    const std::optional<QString> stored = Settings::currentLanguage();
    // A stored language that is no longer offered counts as none, and the first available one is
    // taken below.
    if (stored && supportLangs.contains(*stored)) {
        popLanguage->setTitle(l10n::text(*stored));
        return;
    }
    if (supportLangs.isEmpty())
        return;
    const QString first = supportLangs.first();
    popLanguage->setTitle(l10n::text(first));
    // Stores the choice as well. A refresh set off by this call finds a supported stored language
    // and returns above, so the two methods do not call each other endlessly.
    selectLanguage(first);
}

// The setting is written before the localizer is told, because refreshLanguage() reads the stored
// code to choose the pop-up title.
void SetupGenralController::selectLanguage(const QString& code)
{
    Settings::setCurrentLanguage(code);
    l10n::Localizer::shared().setLanguage(code);
}

void SetupGenralController::onPopUpWillShow()
{
    if (!langMenu)
        return;
    langMenu->show(popLanguage, nullptr, true, std::nullopt);
}

void SetupGenralController::leavePage()
{
    popLanguage->clearFocus();
}

// Does nothing without a server address or a checker. The answer can come after the page has
// closed, hence the guarded pointer.
void SetupGenralController::testNetwork()
{
    const std::optional<QString> host = Settings::serverUrl();
    if (!host || !services_->hostReachability)
        return;
    QPointer<SetupGenralController> weak(this);
    services_->hostReachability->check(*host, this, [weak](bool reachable) {
        if (weak)
            weak->showNetworkResult(reachable);
    });
}

void SetupGenralController::showNetworkResult(bool reachable)
{
    // Kept so that refreshLanguage() can translate the tip while it is visible; the timer below
    // clears it when hiding the label.
    netResult_ = reachable;
    lblNetTips->setText(settings_look::text(reachable ? "network_normal" : "network_exception"));
    lblNetTips->show();
    QPointer<SetupGenralController> weak(this);
    // The delay is given in milliseconds, so a netTipsSeconds of 3 would mean 3000.
    rt::after(rt::Millis(netTipsSeconds * 1000), this, [weak] {
        if (!weak)
            return;
        weak->lblNetTips->hide();
        weak->netResult_.reset();
    });
}
