#pragma once

// The home page's model: the after-login sequence (web token, own user,
// server and room configuration, media configuration, booked meetings),
// the automatic sign-in with the cached account and the 1200 s token
// refresh. Facade completions arrive on any thread and hop to the GUI
// thread before they touch the session, settings, database or socket.

#include "base/ViewModel.h"
#include "data/BookMeetingItem.h"
#include "runtime/Clock.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class HomeCoordinate;

class HomeViewModel : public ViewModel {
    Q_OBJECT
public:
    static constexpr rt::Millis tokenRefreshInterval{1200 * 1000};

    struct Input {};
    struct Output {
        rx::PublishSubject<rx::Error> error;
        rx::Relay<std::optional<QString>> email{std::nullopt};
        rx::Relay<std::optional<QString>> name{std::nullopt};
        std::vector<std::shared_ptr<BookMeetingItem>> meetingList;
        rx::Relay<bool> meetingListSignal{true};
        rx::Relay<std::optional<QString>> meetingShareCodeSignal{std::nullopt};
    };

    explicit HomeViewModel(std::shared_ptr<HomeCoordinate> coordinate);
    ~HomeViewModel() override;

    bool shouldAutoLogin = false;
    std::unique_ptr<Output> output;
    std::unique_ptr<Input> input;
    const std::shared_ptr<HomeCoordinate> coordinate;
    int pageIndex = 1;
    int pageSize = 50;

    void login();
    void loadToken();
    void loadUserInfo();
    void loadConfig();
    void loadUserConfig();
    void queryAcvConfig();
    void updateToken();
    void loadBookMeetingList(int idx, int size);
    void deleteBookMeeting(const QString& bookId, const QString& itemType, const QString& number);
    // Only the reply of the latest request reaches meetingShareCodeSignal:
    // an older one would pair its code with another meeting.
    void bookMeetingShareCode(const QString& roomId, const QString& roomPwd, const QString& roomSubject,
                              const QString& startTime, const QString& endTime, const QString& inviteSlogan,
                              const QString& timeZoneId);
    void quitCompany();

    // Stable insertion sort by startDate; an item without one stays where
    // it is and nothing later moves in front of it.
    static void sortByStartDate(std::vector<std::shared_ptr<BookMeetingItem>>& list);

    // The refresh timer runs (one at a time).
    bool hasTokenTimer() const { return hideTimer_.isActive(); }

    // The web token of a token reply: "vwt" as a string inside a JSON object.
    static std::optional<QString> tokenFromReply(bool status, const std::optional<QString>& content);

private:
    void startTokenTimer();
    void showRequestFailure();
    void handleUserItems(const std::vector<nlohmann::json>& records);
    void handleConfigReply(const nlohmann::json& reply);
    void handleBookListReply(const nlohmann::json& reply, int idx, int size);

    rt::TimerHandle hideTimer_;
    quint64 shareCodeRequest_ = 0;
};
