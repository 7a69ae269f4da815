// The contacts page's buttons, its item menu and the actions on a contact:
// call, join its meeting, copy its number, edit and delete it.

#include "contacts/ContactsController.h"

#include "contacts/AddContactController.h"
#include "contacts/ContactsCoordinate.h"
#include "contacts/ContactsViewModel.h"

#include "core/AccountName.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "home/HomeServices.h"
#include "home/HomeWindows.h"
#include "home/HomeViewController.h"
#include "home/JoinPwdController.h"
#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/ViewGeometry.h"
#include "kit/Window.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Turns clicks into requests to the services that the view model's coordinate hands out, and
// brings the answers back to the page. A menu entry holds a copy of its row and calls an action
// here; calls and joins test the presence, pass through checkConnection and then go to the
// conference. A join leaves its item in joinItem and marks itself in Settings, so that a password
// error can repeat it through handlePwdError, the sheet, joinWithPassword and joinCloudMeeting.
// Adding, editing and deleting end in loadData once they succeed. Callbacks that may outlast the
// page hold a QPointer to it and test it first.
QString actionText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Dereferences without a test, so the coordinate and its services must exist whenever an action
// runs. Single members may be unset: callers test openUrl, alerts, mediaAccess, checkConnection
// and conference before use.
const HomeServices& servicesOf(const ContactsViewModel& model) { return *model.coordinate->services(); }

// A company entry as the call and the join take it.
ContactItem contactOfBook(const BookNode& book)
{
    // Avatar, number and name are carried over; the other fields keep their defaults. num is
    // engaged even for an empty qpNumber, so a test for a missing number passes for an entry.
    ContactItem contact;
    contact.avatarID = book.avatarID;
    contact.num = book.qpNumber;
    contact.name = book.nickName;
    return contact;
}

} // namespace

// --- Header and panel buttons ---

void ContactsController::addContactClicked() { openContactDialog(ContactOprTypeCases::add{}); }

void ContactsController::openContactDialog(const ContactOprType& type)
{
    // One dialog at a time: while one lives, a further add or edit request is dropped. addWinVC is
    // a QPointer, so it goes null by itself when the dialog is destroyed, and the next request
    // gets through.
    if (addWinVC)
        return;
    auto* shell = new AddContactWinController(type, window());
    shell->setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new AddContactController(servicesOf(*viewModel_).rtc, type);
    QPointer<ContactsController> weak(this);
    // The dialog reports its outcome here; on success showContactTips also reloads the list.
    page->tipsCallback = [weak](bool success, const QString& message) {
        if (weak)
            weak->showContactTips(success, message);
    };
    // With the page gone, a number counts as not taken.
    page->checkDuplicateCallback = [weak](const QString& number) {
        return weak && weak->isContactNumberTaken(number);
    };
    // Without a cache the dialog keeps the region code it started with.
    if (const AppDataCache* cache = servicesOf(*viewModel_).cache)
        page->regionCode = cache->ownRegionCode();
    shell->setContent(page);
    // The dialog is ended with done() on every path; it goes when it closes.
    connect(shell, &QDialog::finished, shell, &QObject::deleteLater);
    addWinVC = shell;
    // Application-modal; open() would make it window-modal.
    shell->show();
}

void ContactsController::createCompanyClicked()
{
    // The click does nothing when no address comes back or no opener is set.
    const auto url = HomeViewController::companyConsoleUrl();
    const auto& open = servicesOf(*viewModel_).openUrl;
    if (url && open)
        open(*url);
}

void ContactsController::joinCompanyClicked()
{
    // Made on the first click and kept for later ones. Where no window can be made the pointer
    // stays null, so the next click tries again.
    if (!joinWinVC)
        joinWinVC = makeJoinCompanyWindow(servicesOf(*viewModel_));
    if (!joinWinVC)
        return;
    // Called on every click, because the window is kept and may have been used before.
    joinWinVC->showNewPage();
    presentWindowCentred(joinWinVC.get(), servicesOf(*viewModel_).screenSize);
}

// --- Meeting password ---

void ContactsController::handlePwdError()
{
    // Otherwise the join page answers.
    if (!Settings::isJoinFromContacts)
        return;
    AlertPresenter* alerts = servicesOf(*viewModel_).alerts;
    // An empty password means none was tried, so the sheet comes at once, as it does without a
    // presenter for the alert. Example: a join with "" is refused and the sheet opens; "1234" is
    // typed and refused, so the alert comes first, then the sheet, and password is "" again.
    if (password.isEmpty() || !alerts) {
        password.clear();
        showPwdSheet();
        return;
    }
    QPointer<ContactsController> weak(this);
    alerts->showTipsAlert(actionText("join_meeting_fail"), actionText("book_meeting_error02"),
                          actionText("know_title"), QString(), QString(), std::nullopt, std::nullopt, true, 3, 400,
                          [weak](AlertClickType) {
                              if (!weak)
                                  return;
                              // Whichever way the alert is closed, the sheet follows. If the
                              // refused password stayed, a join started from the menu would send
                              // it again, since enterMeeting puts the member into its fields.
                              weak->showPwdSheet();
                              weak->password.clear();
                          });
}

void ContactsController::showPwdSheet()
{
    // The sheet is made once and opened again while it lives; pwdVC watches it without owning it.
    if (!pwdVC) {
        auto* prompt = new JoinPwdController(window());
        QPointer<ContactsController> weak(this);
        prompt->joinCallback = [weak](const QString& typed) {
            if (weak)
                weak->joinWithPassword(typed);
        };
        pwdVC = prompt;
    }
    pwdVC->open();
}

void ContactsController::joinWithPassword(const QString& typed)
{
    // With no join to repeat, the typed password is dropped and the sheet stays as it is.
    if (std::holds_alternative<std::monostate>(joinItem))
        return;
    if (pwdVC) {
        pwdVC->done(QDialog::Accepted);
        // This runs inside the sheet's own joinCallback, so deleting the sheet at once would
        // destroy the function being executed. pwdVC is cleared by hand because the sheet lives on
        // until the event loop runs, and showPwdSheet would otherwise reopen the dying one.
        pwdVC->deleteLater();
        pwdVC = nullptr;
    }
    // Stored before the join, since enterMeeting reads it from the member, possibly after this
    // method has returned.
    password = typed;
    joinCloudMeeting(joinItem);
}

// --- The item menu ---

std::unique_ptr<Menu> ContactsController::makeItemMenu(const ContactRowItem& item, const QPoint& at, int width)
{
    // The menu is placed by the window's screen, and an empty item has nothing to act on.
    if (!window() || std::holds_alternative<std::monostate>(item))
        return nullptr;
    QPointer<ContactsController> weak(this);
    // The actions passed in carry their own copies of the row, so a list reloaded while the menu
    // is open does not change what a click acts on. The id handed to the click handler is ignored.
    const auto entry = [weak](const char* key, std::function<void(ContactsController&)> action) {
        return MenuItem(actionText(key), QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr,
                        true, false, QString(), [weak, action](const QUuid&) {
                            if (weak)
                                action(*weak);
                        });
    };
    std::vector<MenuItem> items;
    if (const auto* contact = std::get_if<ContactItem>(&item)) {
        const ContactItem c = *contact;
        // A number saved grouped ("158 0015 8000") is called, shared to and
        // joined in its one form; edited and deleted as saved.
        ContactItem dialled = c;
        // A missing number stays missing; the entries for copying the link and the number are then
        // shown but do nothing when clicked.
        if (dialled.num)
            dialled.num = account_name::canonical(*dialled.num);
        items.push_back(entry("ct_menu_videoCall", [dialled](ContactsController& page) { page.videoCall(dialled); }));
        if (Tools::isDeviceNumber(dialled.num))
            items.push_back(entry("ct_menu_screenShare", [dialled](ContactsController& page) {
                if (dialled.num)
                    page.screenShare(*dialled.num, dialled.name.value_or(QString()));
            }));
        items.push_back(
            entry("ct_menu_joinCloudMeet", [dialled](ContactsController& page) { page.joinCloudMeeting(dialled); }));
        items.push_back(entry("ct_menu_copyLink", [dialled](ContactsController& page) {
            if (dialled.num)
                page.copyLink(*dialled.num);
        }));
        items.push_back(entry("ct_menu_copyNumber", [c](ContactsController& page) {
            if (c.num)
                page.copyNumber(*c.num);
        }));
        items.push_back(entry("ct_menu_edit", [c](ContactsController& page) { page.editContact(c); }));
        items.push_back(entry("ct_menu_delete", [c](ContactsController& page) { page.deleteContact(c); }));
    } else {
        // std::get cannot throw here: the empty item was turned away at the top and a contact was
        // handled above. Such an entry gets no edit or delete, and its number is used as it came.
        const BookNode b = std::get<BookNode>(item);
        items.push_back(entry("ct_menu_videoCall", [b](ContactsController& page) { page.videoCall(b); }));
        items.push_back(entry("ct_menu_joinCloudMeet", [b](ContactsController& page) { page.joinCloudMeeting(b); }));
        if (Tools::isDeviceNumber(b.qpNumber))
            items.push_back(entry("ct_menu_screenShare", [b](ContactsController& page) {
                page.screenShare(b.qpNumber, b.nickName);
            }));
        items.push_back(entry("ct_menu_copyLink", [b](ContactsController& page) { page.copyLink(b.qpNumber); }));
        items.push_back(entry("ct_menu_copyNumber", [b](ContactsController& page) { page.copyNumber(b.qpNumber); }));
    }
    auto config = std::make_shared<CommonMenuConfig>();
    config->radius = 2;
    config->presentXOffset = 0;
    config->presentOffset = 0;
    config->edgeInsets = QMarginsF(14, 2, 4, 2);
    config->setMenuItemHeight(40);
    config->setContentWidth(width);
    // At the click: x from the left of the window's screen, the top from its
    // bottom (the menu keeps to that screen and to the window).
    const QScreen* screen = windowScreen(window());
    // Example: on a screen whose geometry starts at (1920, 0) and is 1080 high, a click at (2000,
    // 300) gives an x offset of 80 and a y offset of 780. Without a screen the rectangle is empty
    // and the offsets are at.x() and -at.y().
    const QRect area = screen ? screen->geometry() : QRect();
    config->setContentXOffset(at.x() - area.left());
    config->setContentYOffset(area.top() + area.height() - at.y());
    return std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config);
}

// --- Calls and meetings ---

bool ContactsController::isOnline() const
{
    // Every presence other than online counts as offline.
    return servicesOf(*viewModel_).rtc->presence() == RTCPresenceStatus::online;
}

// The title has to be localised text already, while messageKey is looked up here. Without a
// presenter nothing is shown.
void ContactsController::showNotice(const std::optional<QString>& title, const QString& messageKey)
{
    if (AlertPresenter* alerts = servicesOf(*viewModel_).alerts)
        alerts->showTipsAlert(title, l10n::text(messageKey), actionText("know_title"), QString(), QString(),
                              std::nullopt, std::nullopt, true, 3, 400);
}

// Compares the number as given first, then its dialled form, so that another spelling of the
// user's own number is caught too. own is compared as it stands, hence it should already be in
// dialled form. A missing own number matches just a missing number.
bool ContactsController::isOwnNumber(const std::optional<QString>& number, const std::optional<QString>& own)
{
    if (number == own)
        return true;
    // Also the number as it would be dialled.
    return own && normalizedDialNumber(number.value_or(QString())) == *own;
}

void ContactsController::videoCall(const BookNode& book) { videoCall(contactOfBook(book)); }

void ContactsController::videoCall(const ContactItem& contact)
{
    // Tested before the connection check and once more in startVideoCall, because step may run
    // later and the presence may have changed by then.
    if (!isOnline()) {
        showNotice(std::nullopt, QStringLiteral("call_fail_error08"));
        return;
    }
    if (isOwnNumber(contact.num, Settings::ownNumber())) {
        showNotice(std::nullopt, QStringLiteral("call_self_tips"));
        return;
    }
    QPointer<ContactsController> weak(this);
    const auto step = [weak, contact] {
        if (weak)
            weak->startVideoCall(contact);
    };
    // Without a check installed the step runs at once; with one, the check decides whether and
    // when it runs.
    const auto& check = servicesOf(*viewModel_).checkConnection;
    if (check)
        check(this, step);
    else
        step();
}

void ContactsController::startVideoCall(const ContactItem& contact)
{
    if (!isOnline()) {
        showNotice(actionText("call_failed"), QStringLiteral("call_fail_error08"));
        return;
    }
    const HomeServices& services = servicesOf(*viewModel_);
    // Both answers, then the call.
    struct Answers {
        std::optional<bool> video;
        std::optional<bool> audio;
    };
    // Shared by both callbacks, since they may come in either order and after this method has
    // returned. An unset value means not answered yet, false means refused.
    auto answers = std::make_shared<Answers>();
    QPointer<ContactsController> weak(this);
    // Runs after each answer and gets past the first test once both are in. A refusal does not
    // stop the call: video refused and audio granted give startDirectCall(contact, true, false),
    // the flags being the negated answers.
    const auto open = [weak, answers, contact] {
        if (!weak || !answers->video || !answers->audio)
            return;
        const auto& conference = servicesOf(*weak->viewModel_).conference;
        if (!conference || !conference->window())
            return;
        conference->startDirectCall(contact, !*answers->video, !*answers->audio);
    };
    const auto ask = [&services, answers, open](bool video) {
        const auto answer = [answers, open, video](bool granted) {
            (video ? answers->video : answers->audio) = granted;
            open();
        };
        // With no mediaAccess both count as granted: the first answer finds audio unset and
        // returns, the second starts the call with false, false.
        if (services.mediaAccess)
            services.mediaAccess(video, answer);
        else
            answer(true);
    };
    ask(true);
    ask(false);
}

void ContactsController::joinCloudMeeting(const ContactRowItem& item)
{
    if (!isOnline()) {
        showNotice(actionText("join_meeting_fail"), QStringLiteral("call_fail_error08"));
        return;
    }
    QString number;
    if (const auto* contact = std::get_if<ContactItem>(&item)) {
        // A contact without a number gets no notice, nor does an empty item below.
        if (!contact->num)
            return;
        number = *contact->num;
    } else if (const auto* book = std::get_if<BookNode>(&item)) {
        number = book->qpNumber;
    } else {
        return;
    }
    QPointer<ContactsController> weak(this);
    // item is copied: joinWithPassword passes joinItem itself, which enterMeeting assigns to, and
    // step may outlive the reference.
    const auto step = [weak, item, number] {
        if (weak)
            weak->enterMeeting(item, number);
    };
    const auto& check = servicesOf(*viewModel_).checkConnection;
    if (check)
        check(this, step);
    else
        step();
}

void ContactsController::enterMeeting(const ContactRowItem& item, const QString& number)
{
    // Set before the conference is looked at, so that a password error finds the item to join
    // again. A join stopped earlier, by being offline for one, leaves the previous item in place.
    joinItem = item;
    // This page answers the meeting's password errors until the join succeeds.
    Settings::isJoinFromContacts = true;
    const HomeServices& services = servicesOf(*viewModel_);
    services.cache->nickName.clear();
    if (!services.conference || !services.conference->window())
        return;
    services.conference->window()->setMinimumSize(950, 620);
    services.conference->installConferenceController();
    ConferenceJoinFields fields;
    fields.isP2PToRoom = false;
    fields.isFromJoin = true;
    fields.callType = CallType::join_room;
    fields.banVideo = true;
    fields.banMic = true;
    // Directory numbers arrive as they came, without the canonical form the menu gives a contact,
    // so spaces are taken out here.
    fields.roomNum = removeAllSpace(number);
    // Holds what joinWithPassword stored when a refused join is tried again.
    fields.roomPwd = password;
    fields.isStopRecvAudio = false;
    fields.isScreenOnly = false;
    fields.isWirelessScreenJoin = false;
    fields.inviteMain = false;
    fields.mainNumber = QString();
    services.conference->setJoinFields(fields);
    // Goes out ahead of roomCall, so the close command precedes the new join.
    if (services.sendRoomCommand)
        services.sendRoomCommand(RTCRoomCommandTypeCases::close{});
    services.conference->roomCall(false, false, false);
}

// --- Number, edit, delete ---

void ContactsController::copyNumber(const QString& number)
{
    // Copied as passed: the menu hands over the saved form, so a grouped number keeps its spaces.
    QGuiApplication::clipboard()->setText(number);
    if (toast)
        toast(this, QStringLiteral("invite_copy_success"));
}

void ContactsController::editContact(const ContactItem& contact)
{
    // A contact lacking either is left alone without a notice.
    if (!contact.name || !contact.num)
        return;
    openContactDialog(ContactOprType::modifying(contact));
}

void ContactsController::showContactTips(bool success, const QString& message)
{
    if (toast)
        toast(this, message);
    if (success)
        viewModel_->loadData();
}

bool ContactsController::isContactNumberTaken(const QString& number) const
{
    // Searches the personal contacts under personKey and no company entries. Saved numbers are
    // brought to their canonical form but number is compared as given, so the caller has to pass
    // the canonical form.
    const auto personal = viewModel_->localContacts.find(ContactsViewModel::personKey);
    if (personal == viewModel_->localContacts.end())
        return false;
    return std::any_of(personal->second.begin(), personal->second.end(),
                       [&](const ContactItem& c) { return c.num && account_name::canonical(*c.num) == number; });
}

void ContactsController::deleteContact(const ContactItem& contact)
{
    if (!contact.name || !contact.num)
        return;
    // Deleting needs a confirmation, so without a presenter nothing is deleted.
    AlertPresenter* alerts = servicesOf(*viewModel_).alerts;
    if (!alerts)
        return;
    // The name goes into the message only where the text has its place.
    QString message = actionText("delete_contact_tips");
    // A prefix test, so that codes such as zh-Hans match as well.
    if (l10n::Localizer::shared().language().startsWith(QLatin1String("zh")))
        message = message.arg(*contact.name);
    QPointer<ContactsController> weak(this);
    const QString number = *contact.num;
    alerts->showTipsAlert(std::nullopt, message, actionText("confirm"), actionText("cancel"), QString(), std::nullopt,
                          std::nullopt, false, 3, 400, [weak, number](AlertClickType click) {
                              // Any answer but confirm leaves the contact as it is.
                              if (!weak || click != AlertClickType::confirm)
                                  return;
                              servicesOf(*weak->viewModel_)
                                  .rtc->sendContactCommand(
                                      RTCContactCommandTypeCases::delete_{number},
                                      [weak](bool, const std::optional<QString>& content, const nlohmann::json&,
                                             SignalErrorRef) {
                                          // Success is read from the reply's content alone; the
                                          // flag, the JSON and the error are ignored. The page is
                                          // tested after the hop, on the main thread where it
                                          // lives, since it may go away in between.
                                          const bool deleted = AddContactController::isConfirmed(content);
                                          Tools::runOnMain([weak, deleted] {
                                              if (!weak)
                                                  return;
                                              if (weak->toast)
                                                  weak->toast(weak, QString::fromLatin1(deleted ? "delete_success"
                                                                                                : "delete_failure"));
                                              if (deleted)
                                                  weak->viewModel_->loadData();
                                          });
                                      });
                          });
}
