/*
 * Builds the window around the meeting history: a white header strip, a list page put in from
 * outside, and a pop-up menu with an edit entry and the synchronisation switch. The stored setting
 * decides what the switch shows: toggleSync moves it to the new value only once the server has
 * confirmed, and showOprMenu copies it back into the switch before the menu opens. Manage mode
 * travels through the notification center, so the button follows whoever posts the change. Work
 * that arrives late holds the window weakly, because the window may be gone by then.
 */
#include "home/HistoryWindowController.h"

#include "home/HistoryListController.h"
#include "home/HomeLooks.h"

#include "core/Settings.h"
#include "core/Tools.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/MenuItem.h"
#include "kit/QPSwitch.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Looks the text up on each call and keeps nothing, so a language change takes effect once
// refreshTexts and makeOprMenu have run again.
QString historyWindowText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

} // namespace

HistoryWindowController::HistoryWindowController(HomeServicesPtr services)
    : QWidget(nullptr, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      services_(std::move(services))
{
    setObjectName(QStringLiteral("HistoryWindowController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("headerStrip"));
    strip->setFixedHeight(36);
    auto* stripLayout = new QHBoxLayout(strip);
    // The left margin of 55 matches the button's width of 50 plus the right margin of 5, which
    // balances the title against the button.
    stripLayout->setContentsMargins(55, 0, 5, 0);
    lblTitle = new QLabel(strip);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setFont(home_look::medium(14));
    oprButton = new FlatButton(strip);
    oprButton->setObjectName(QStringLiteral("oprButton"));
    oprButton->setFixedSize(50, 36);
    oprButton->setImageTitleLayout(ImageTitleLayout::imageOnly);
    oprButton->setImage(home_look::image(QStringLiteral("icon_tool_opr"), QSize(20, 20)));
    oprButton->setButtonColor(Qt::transparent);
    oprButton->setActiveButtonColor(Qt::transparent);
    oprButton->setBorderWidth_cus(0);
    // The title stays centred while the button is hidden.
    QSizePolicy keep = oprButton->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    oprButton->setSizePolicy(keep);
    stripLayout->addWidget(lblTitle, 1);
    stripLayout->addWidget(oprButton);
    layout_->addWidget(strip);

    // Made without a parent because the row is handed to the menu as an item; the destructor
    // deletes it. Its width of 182 is the menu's content width of 200 less the left and right
    // insets of 14 and 4 set in makeOprMenu.
    syncView = new QWidget();
    syncView->setFixedSize(200 - 18, 32);
    auto* syncLayout = new QHBoxLayout(syncView);
    syncLayout->setContentsMargins(5, 5, 16, 5);
    lblSync = new QLabel(syncView);
    lblSync->setFont(home_look::regular(13));
    lblSync->setStyleSheet(QStringLiteral("color: black;"));
    swtSync = new QPSwitch(22, syncView);
    syncLayout->addWidget(lblSync, 1, Qt::AlignVCenter);
    syncLayout->addWidget(swtSync, 0, Qt::AlignVCenter);
    // The starting state is set before the callback is assigned further down, so it cannot reach
    // toggleSync.
    swtSync->setEnable(false);
    swtSync->setOn(Settings::syncHistoryRecord());
    swtSync->setEnable(true);

    QPointer<HistoryWindowController> weak(this);
    swtSync->callback = [weak](bool on) {
        if (weak)
            weak->toggleSync(on);
    };
    connect(oprButton, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->showOprMenu();
    });
    toast = home_look::showToast;
    // Needs syncView, which goes into the menu as its second item.
    oprMenu = makeOprMenu();

    auto& center = rt::NotificationCenter::defaultCenter();
    // True means manage mode has begun and hides the button; false brings it back. A notification
    // whose object is not a bool is ignored. The object is copied out first because the
    // notification itself is only lent to the handler.
    center.observe(k_Sync_Meetings_Manage_Notify_Name, this, [weak](const rt::Notification& n) {
        const QVariant object = n.object;
        Tools::runOnMain([weak, object] {
            if (!weak || object.typeId() != QMetaType::Bool)
                return;
            weak->oprButton->setVisible(!object.toBool());
            weak->oprButton->setEnabled(!object.toBool());
        });
    });
    center.observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (!weak)
                return;
            weak->refreshTexts();
            // The edit entry's text is fixed when the menu is built, so a new menu is needed here,
            // while the labels only need new text.
            weak->oprMenu = weak->makeOprMenu();
        });
    });
    for (const QString& name : {kJoinRoomSuccessNotify, k_Logout_Notify_Name})
        center.observe(name, this, [weak](const auto&) {
            Tools::runOnMain([weak] {
                if (weak)
                    weak->close();
            });
        });
    refreshTexts();
}

HistoryWindowController::~HistoryWindowController()
{
    // Cleared first so that taking the menu down cannot call back into a window that is being
    // destroyed.
    if (oprMenu)
        oprMenu->dismissCallback = {};
    // The sync row belongs to the window, not to the menu's window, which may
    // still be waiting for its deletion and give the row back without a parent.
    oprMenu.reset();
    // Also deletes lblSync and swtSync, which are children of the row.
    delete syncView;
}

// Pass a new page or null: the current page is queued for deletion before the new one goes in. The
// window becomes the parent of the page and so owns it.
void HistoryWindowController::setContent(HistoryListController* page)
{
    if (content_) {
        layout_->removeWidget(content_);
        // Deletion waits for the event loop, so the old page may still be on the call stack when
        // it is replaced.
        content_->deleteLater();
    }
    content_ = page;
    if (page) {
        page->setParent(this);
        layout_->addWidget(page, 1);
        QPointer<HistoryWindowController> weak(this);
        // The operations button goes away while the page shows a detail;
        // HomeCoordinate::toHistoryPage shows it again when it puts in a new list.
        page->detailShown = [weak] {
            if (weak)
                weak->oprButton->hide();
        };
        page->show();
    }
}

void HistoryWindowController::refreshTexts()
{
    const QString title = historyWindowText("sync_meeting_title");
    setWindowTitle(title);
    lblTitle->setText(title);
    lblSync->setText(historyWindowText("sync_meeting"));
}

std::unique_ptr<Menu> HistoryWindowController::makeOprMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(200);
    config->setMenuItemHeight(32);
    config->edgeInsets = QMarginsF(14, 2, 4, 2);
    QPointer<HistoryWindowController> weak(this);
    MenuItem edit(historyWindowText("ct_menu_edit"), std::nullopt, std::nullopt, std::nullopt,
                  home_look::regular(13), std::nullopt, nullptr, true, false, QString(), [weak](const QUuid&) {
                      if (weak)
                          weak->enterManageMode();
                  });
    // The item wraps the existing row, so the switch and its callback carry over when the menu is
    // rebuilt.
    MenuItem sync(syncView);
    return std::make_unique<Menu>(std::nullopt, std::vector<MenuItem>{edit, sync}, std::nullopt, config);
}

void HistoryWindowController::showOprMenu()
{
    // Undoes a switch position that the server did not accept. Should setOn report the change,
    // toggleSync would stop at its first check, since the value equals the setting.
    swtSync->setEnable(false);
    swtSync->setOn(Settings::syncHistoryRecord());
    swtSync->setEnable(true);
    if (oprMenu && !oprMenu->isOpen())
        oprMenu->show(oprButton, nullptr, true);
}

void HistoryWindowController::enterManageMode()
{
    // With no page or an empty list there is nothing to manage, so no notification goes out and
    // the button stays.
    if (!content_ || content_->dataSource.empty())
        return;
    // The observer set up in the constructor receives this too and hides the button.
    rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(true));
}

// Leaves the menu up for another 300 ms after a result. The state is checked again when the time
// is up, as the user may have closed the menu meanwhile.
void HistoryWindowController::closeMenuSoon()
{
    QPointer<HistoryWindowController> weak(this);
    rt::after(rt::Millis(300), this, [weak] {
        if (weak && weak->oprMenu && weak->oprMenu->isOpen())
            weak->oprMenu->dismiss(true, false);
    });
}

// Asks the server first and stores the setting afterwards. With the setting off and on = true, a
// confirmed reply stores true, while a reply with a message or a failed request stores false
// again.
void HistoryWindowController::toggleSync(bool on)
{
    if (Settings::syncHistoryRecord() == on)
        return;
    QPointer<HistoryWindowController> weak(this);
    ModifyMyInfo change{ModifyMyInfo::syncHistoryConference{on}};
    services_->provider->request(ZuvanAPI::modifyMyInfo{change})
        .subscribe(
            [weak, on](const nlohmann::json& reply) {
                if (!weak)
                    return;
                // The checks must run in this order: reading a missing key of a const json object
                // is undefined, and get<bool> throws on another type. A status of "true" as a
                // string therefore counts as not confirmed.
                const bool status = reply.is_object() && reply.contains("status") && reply["status"].is_boolean() &&
                                    reply["status"].get<bool>();
                if (status) {
                    Settings::setSyncHistoryRecord(on);
                    // Only switching on is announced; switching off just stores the setting.
                    if (on)
                        rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_On_Notify_Name);
                    if (weak->toast)
                        weak->toast(weak, QStringLiteral("setup_success"));
                    weak->closeMenuSoon();
                    return;
                }
                const auto msg = reply.is_object() ? reply.find("msg") : reply.end();
                // A refusal without a text message changes nothing and leaves the menu open.
                if (!reply.is_object() || msg == reply.end() || !msg->is_string())
                    return;
                Settings::setSyncHistoryRecord(!on);
                const QString text = QString::fromStdString(msg->get<std::string>());
                // A blank message still restores the setting and closes the menu, but shows no
                // alert.
                if (!text.trimmed().isEmpty() && weak->services_->alerts)
                    weak->services_->alerts->showTipsAlert(text, std::nullopt, historyWindowText("know_title"),
                                                           QString(), QString());
                weak->closeMenuSoon();
            },
            [weak, on](const rx::Error&) {
                if (!weak)
                    return;
                Settings::setSyncHistoryRecord(!on);
                if (weak->services_->alerts)
                    weak->services_->alerts->showTipsAlert(historyWindowText("request_failure"), std::nullopt,
                                                           historyWindowText("know_title"), QString(), QString());
                weak->closeMenuSoon();
            })
        .disposed(bag_);
}
