#pragma once

// The contacts subsystem on the home flow's fakes (the real-time facade
// answering from a worker thread, the REST provider, the alert recorder, a
// temporary database and session cache, the manual clock, a tab bar), with
// the contacts table and an own number.

#include "contacts/ContactsController.h"
#include "contacts/ContactsCoordinate.h"
#include "contacts/ContactsViewModel.h"

#include "../home/HomeHarness.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace contacts_test {

inline const QString kOwnNumber = QStringLiteral("13800138000");

using home_test::flushHomeEvents;
inline void flushEvents() { flushHomeEvents(); }

// The content of a contact-query reply with these contacts.
inline QString contactReply(const nlohmann::json& contacts)
{
    return QString::fromStdString(nlohmann::json{{"contact", contacts}}.dump());
}

inline nlohmann::json contact(const char* name, const char* num)
{
    return {{"name", name}, {"num", num}, {"aat", "0"}, {"avatarID", ""}, {"qpnum", kOwnNumber.toStdString()}};
}

inline nlohmann::json book(const char* nickName, const char* number)
{
    return {{"bookId", 1}, {"qpNumber", number}, {"avatarID", ""}, {"nickName", nickName}};
}

// A company-book reply ("status" true) with the data object.
inline nlohmann::json companyReply(const nlohmann::json& data) { return {{"status", true}, {"data", data}}; }

// ACME: one device group (two rooms and a subgroup with one), two member
// groups (two and three members).
inline nlohmann::json acmeData()
{
    using nlohmann::json;
    return {{"company", "ACME"},
            {"companyCode", "AC"},
            {"nickName", "Boss"},
            {"ver", 3},
            {"deviceTree",
             json::array({{{"groupId", 5},
                           {"groupName", "Rooms"},
                           {"books", json::array({book("Room A", "8100001"), book("Room B", "8100002")})},
                           {"children", json::array({{{"groupId", 7},
                                                      {"groupName", "Floor 2"},
                                                      {"books", json::array({book("Room C", "8100003")})}}})}}})},
            {"userTree",
             json::array({{{"groupId", 10},
                           {"groupName", "Sales"},
                           {"books", json::array({book("Li Lei", "13900139000"), book("Anna", "13700137000")})}},
                          {{"groupId", 11},
                           {"groupName", "Support"},
                           {"books", json::array({book("lily", "1300"), book("Ben", "13600136000"),
                                                  book("Cat", "13500135000")})}}})}};
}

struct ContactsHarness : home_test::HomeHarness {
    QList<QUrl> openedUrls;
    bool cameraGranted = true;
    bool microphoneGranted = true;
    bool screenCaptureAllowed = true;
    // The page's toasts, by key (or text).
    QStringList toasts;

    explicit ContactsHarness(const std::optional<QString>& ownNumber = kOwnNumber)
    {
        Settings::setOwnNumber(ownNumber);
        Settings::isJoinFromContacts = false;
        db->createContactTableIfNeeded();
        auto s = std::make_shared<HomeServices>(*services);
        s->startContacts = [](QWidget* bar) {
            if (auto* tabs = qobject_cast<TabbarController*>(bar))
                ContactsCoordinate::make(tabs->services())->start(tabs);
        };
        s->openUrl = [this](const QUrl& url) { openedUrls << url; };
        s->mediaAccess = [this](bool video, std::function<void(bool)> answer) {
            answer(video ? cameraGranted : microphoneGranted);
        };
        s->canCaptureScreen = [this] { return screenCaptureAllowed; };
        services = s;
        tabbar = std::make_unique<TabbarController>(services);
        tabbar->resize(700, 600);
    }

    ~ContactsHarness()
    {
        tabbar.reset();
        flushEvents();
        Settings::setOwnNumber(std::nullopt);
        Settings::isJoinFromContacts = false;
        Settings::isCompanyEnabled = true;
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    }

    // Texts are their keys from now on: messages compare exactly.
    void useKeyTexts() { l10n::Localizer::shared().setLanguage(QStringLiteral("keys")); }

    std::unique_ptr<ContactsViewModel> makeModel()
    {
        return ViewModel::make<ContactsViewModel>(ContactsCoordinate::make(services));
    }

    // The page in a tab bar of 700 x 600, shown.
    ContactsController* startPage()
    {
        tabbar->show();
        auto* page = ContactsCoordinate::make(services)->start(tabbar.get());
        page->toast = [this](QWidget*, const QString& key) { toasts << key; };
        flushEvents();
        return page;
    }

    // Answers a loadData(): the contacts, then the company book.
    void answerLoad(const nlohmann::json& contacts, const nlohmann::json& companyData)
    {
        rtc->completeContactFromWorker(true, contactReply(contacts));
        api->answer(QStringLiteral("getCompanyBook"), companyReply(companyData));
        flushEvents();
    }
};

} // namespace contacts_test
