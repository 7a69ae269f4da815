/*
 * Carries the session from sign-in to a filled home page as a chain of asynchronous requests.
 * loadToken() stores the web token and asks for the user's own record; that record starts the
 * server and room configuration requests, and the server configuration in turn starts the media
 * configuration and the booked meetings. Results land in the shared AppDataCache, in Settings and
 * in output, whose relays tell the page to redraw, while reqStatusSubject carries the outcome of
 * requests. The order counts: the token must be stored before REST requests go out, and the own
 * number before loadConfig() reads it back. Callbacks that touch the model hold a QPointer to it,
 * since a reply can outlive the page.
 */
#include "home/HomeViewModel.h"

#include "home/HomeCoordinate.h"
#include "home/HomeLog.h"

#include "core/Log.h"
#include "core/Tools.h"
#include "core/Settings.h"
#include "core/YoqConfig.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/ReplyJson.h"
#include "data/RoomConfig.h"
#include "data/UserItem.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/XmppUserItem.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace {
constexpr auto kLoginTag = "login";
// Log tags: the sign-in chain uses the first, and meetings and company actions the second.
constexpr auto kOtherTag = "other";

// "code" is the integer 200 in a JSON object.
bool homeReplyCodeIs200(const nlohmann::json& reply)
{
    if (!reply.is_object())
        return false;
    const auto code = reply.find("code");
    // The type is tested before the value because get<long long>() throws on a string. A reply
    // with "200" as text or 200.0 as a fraction therefore counts as a failure.
    return code != reply.end() && code->is_number_integer() && code->get<long long>() == 200;
}

// The account entered at sign-in names this user: its phone is the user's
// phone, number or user name, or its e-mail the user's e-mail or user name.
bool homeAccountIsUser(const AccountItem& item, const UserItem& user)
{
    // Two absent or two empty fields do not match. Without that, an empty account would match a
    // user whose field is empty too, and handleUserItems() would give that user a foreign
    // password.
    const auto same = [](const std::optional<QString>& a, const std::optional<QString>& b, Qt::CaseSensitivity cs) {
        return a && b && !a->isEmpty() && a->compare(*b, cs) == 0;
    };
    // An e-mail account is compared without regard to case; whatever other type the account has is
    // treated as a phone and must match exactly.
    if (item.type == CheckType::email)
        return same(item.email, user.email, Qt::CaseInsensitive) || same(item.email, user.username, Qt::CaseInsensitive);
    return same(item.phone, user.mobile, Qt::CaseSensitive) || same(item.phone, user.qpNum, Qt::CaseSensitive) ||
           same(item.phone, user.username, Qt::CaseSensitive);
}

QString homeVmText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}
} // namespace

HomeViewModel::HomeViewModel(std::shared_ptr<HomeCoordinate> c)
    : output(std::make_unique<Output>()), input(std::make_unique<Input>()), coordinate(std::move(c))
{
}

HomeViewModel::~HomeViewModel()
{
    // Ends the refresh together with its model; a tick would find its QPointer empty from here on.
    hideTimer_.cancel();
}

// Runs on the thread the facade calls back on, before the hop, so it works on its arguments alone.
// A reply {"vwt":"abc"} gives abc; {"vwt":5}, a JSON array, text that does not parse to an object
// or a false status give nullopt, which both callers treat as a failed request.
std::optional<QString> HomeViewModel::tokenFromReply(bool status, const std::optional<QString>& content)
{
    if (!status || !content)
        return std::nullopt;
    const auto object = Tools::dictionary(*content);
    if (!object)
        return std::nullopt;
    const auto it = object->find("vwt");
    if (it == object->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Signs in with the cached user and a known password without asking. It goes to the login page
// after a WeChat log-out, when the user, number or password is missing, or once a failed sign-in
// has been acknowledged. Success merely hides the progress alert: the token chain is not started
// from here.
void HomeViewModel::login()
{
    HOME_PROCESS(QStringLiteral("Home自动登录"), kLoginTag);
    const auto& services = coordinate->services();
    AppDataCache& cache = *services->cache;
    const bool wechatLogout = Settings::wechatLogout();
    const bool wechatLogin = Settings::wechatLogin();
    // Both flags together mean that a WeChat session was logged out. They are cleared so that the
    // next call takes the normal path, and the cached user is dropped first so that the login page
    // does not find the old one.
    if (wechatLogout && wechatLogin) {
        HOME_PROCESS(QStringLiteral("微信登录 退出后 回登录页"), kLoginTag);
        Settings::setWechatLogout(false);
        Settings::setWechatLogin(false);
        cache.curUser = nullptr;
        cache.userSubject.accept(nullptr);
        coordinate->toLoginPage();
        return;
    }
    const UserItemPtr user = cache.curUser;
    // The password in memory goes first; the savedPassword hook is asked when that one is absent
    // or empty.
    std::optional<QString> password = user ? user->psw : std::nullopt;
    if (user && (!password || password->isEmpty()) && services->savedPassword) {
        password = services->savedPassword(*user);
        // Kept with the user: a later write of the user keeps the saved one.
        if (password && !password->isEmpty())
            user->psw = password;
    }
    if (!user || !user->qpNum || !password) {
        HOME_PROCESS(QStringLiteral("当前用户为空 回登录页"), kLoginTag);
        coordinate->toLoginPage();
        return;
    }
    if (services->alerts)
        services->alerts->showProgressAlert();
    const QString account = *user->qpNum;
    QPointer<HomeViewModel> weak(this);
    services->rtc->login(account, *password, RTCResourceType::macOS,
                         [weak, account](bool status, const std::optional<QString>&, const nlohmann::json&,
                                         SignalErrorRef) {
                             // The QPointer is tested after the hop, on the GUI thread. Tested
                             // before it, the model could still be destroyed between the test and
                             // its use.
                             Tools::runOnMain([weak, account, status] {
                                 if (!weak)
                                     return;
                                 const auto& s = weak->coordinate->services();
                                 if (s->alerts)
                                     s->alerts->hideProgressAlert();
                                 // The progress alert is already hidden at this point, so it goes
                                 // away on success and failure alike.
                                 if (status)
                                     return;
                                 HOME_PROCESS(QStringLiteral("登录失败") + account, kLoginTag);
                                 if (!s->alerts)
                                     return;
                                 s->alerts->showTipsAlert(homeVmText("login_failure"), std::nullopt,
                                                          homeVmText("know_title"), std::nullopt, std::nullopt,
                                                          std::nullopt, std::nullopt, true, 3, 400,
                                                          [weak](AlertClickType) {
                                                              // The page changes when the alert is answered, which
                                                              // leaves the user time to read the reason.
                                                              if (weak)
                                                                  weak->coordinate->toLoginPage();
                                                          });
                             });
                         });
}

// Entry to the after-login chain. A usable token leads on to loadUserInfo() and starts the refresh
// timer; without one the chain stops at an alert that leads to the login page.
void HomeViewModel::loadToken()
{
    HOME_PROCESS(QStringLiteral("请求token"), kLoginTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()->rtc->requestWebToken(
        [weak](bool status, const std::optional<QString>& content, const nlohmann::json&, SignalErrorRef) {
            auto token = tokenFromReply(status, content);
            Tools::runOnMain([weak, token] {
                if (!weak)
                    return;
                if (!token) {
                    HOME_PROCESS(QStringLiteral("token获取失败"), kLoginTag);
                    weak->showRequestFailure();
                    return;
                }
                // The token goes into every REST header: it is never logged.
                HOME_PROCESS(QStringLiteral("token获取成功"), kLoginTag);
                // Stored before the next step because the replies that follow send REST requests
                // that need it. The timer starts after the first token has arrived, so a failed
                // first request leaves no refresh running.
                Settings::setAuthToken(*token);
                weak->loadUserInfo();
                weak->startTokenTimer();
            });
        });
}

void HomeViewModel::loadUserInfo()
{
    HOME_PROCESS(QStringLiteral("查询自己用户信息"), kLoginTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()->rtc->queryUserInfo(
        QString(), [weak](bool status, const std::vector<std::shared_ptr<XmppUserItem>>& items,
                          const nlohmann::json&, SignalErrorRef error) {
            // Items and error are turned into plain JSON and text on the calling thread, so the
            // hop carries copies and no facade objects. Null items are skipped, and a false status
            // leaves the list empty.
            std::vector<nlohmann::json> records;
            if (status)
                for (const auto& item : items)
                    if (item)
                        records.push_back(item->dictionaryRepresentation());
            const std::optional<QString> errorText =
                error ? std::optional<QString>(error->errorInfo()) : std::nullopt;
            Tools::runOnMain([weak, records, errorText] {
                if (!weak)
                    return;
                // Covers a failed query and one that found nobody. The chain ends here: the cached
                // user stays as it is, and no configuration or meeting list is requested.
                if (records.empty()) {
                    if (errorText) {
                        logError(QStringLiteral("用户信息获取失败"));
                        logInfo(QStringLiteral("😡😡😡-----") + *errorText + QStringLiteral("---😡😡😡"));
                    }
                    return;
                }
                weak->handleUserItems(records);
            });
        });
}

// Makes the first record the current user and starts the requests that depend on it. The list must
// not be empty, which loadUserInfo() checks before the call. A record that fails to decode leaves
// the cache, settings and database untouched.
void HomeViewModel::handleUserItems(const std::vector<nlohmann::json>& records)
{
    QString failure;
    auto decoded = UserItem::fromJson(records.front(), &failure);
    if (!decoded) {
        logError(QStringLiteral("用户信息获取失败"));
        logInfo(QStringLiteral("😡😡😡-----") + failure + QStringLiteral("---😡😡😡"));
        return;
    }
    const auto& services = coordinate->services();
    AppDataCache& cache = *services->cache;
    // A new object replaces the cached one instead of being edited in place, so code still holding
    // the old pointer keeps a consistent old user.
    auto user = std::make_shared<UserItem>(std::move(*decoded));
    // The service's record carries no password: keep the one of the signed-in
    // account so that its saved secret survives the database write.
    if ((!user->psw || user->psw->isEmpty()) && cache.curUser && cache.curUser->qpNum == user->qpNum)
        user->psw = cache.curUser->psw;
    // A password sign-in leaves the password with the account it entered.
    if ((!user->psw || user->psw->isEmpty()) && cache.accountItem && !cache.accountItem->pwd.isEmpty() &&
        homeAccountIsUser(*cache.accountItem, *user))
        user->psw = cache.accountItem->pwd;
    // Comes after the password steps because they read the former curUser. The cache is set before
    // the subject fires, so a subscriber that looks into the cache finds the same user it was
    // handed.
    cache.curUser = user;
    cache.userSubject.accept(user);
    // loadConfig() below reads this number back from Settings and returns at once when there is
    // none.
    Settings::setOwnNumber(user->qpNum);
    const QString number = user->qpNum.value_or(QString());
    if (services->setLogUnionId)
        services->setLogUnionId(number);
    if (services->setPushNumber)
        services->setPushNumber(number);
    if (services->db)
        services->db->insertUser(*user);
    HOME_PROCESS(QStringLiteral("用户信息获取成功"), kLoginTag);
    // After a reconnect the room query is skipped, but both configurations are still loaded anew.
    if (!cache.isReconnect) {
        HOME_PROCESS(QStringLiteral("登陆成功后 查询房间信息"), kLoginTag);
        services->rtc->queryRoomInfo(QStringLiteral("-1"), number);
    }
    loadConfig();
    loadUserConfig();
}

// Asks for the server configuration of the own number. Without a number it returns silently and
// reports no status, so handleUserItems() must have stored one before.
void HomeViewModel::loadConfig()
{
    const auto qpNum = Settings::ownNumber();
    if (!qpNum)
        return;
    HOME_PROCESS(QStringLiteral("查询配置信息YoqConfig"), kLoginTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()
        ->provider->request(ZuvanAPI::queryConfInfo{*qpNum})
        .subscribe(
            [weak](const nlohmann::json& reply) {
                if (weak)
                    weak->handleConfigReply(reply);
            },
            // Without the configuration the booked meetings never load: the
            // page says the server failed rather than that there are none
            // (signing in again would reach the same server).
            [weak](const rx::Error&) {
                if (!weak)
                    return;
                weak->reqStatusSubject.onNext(ReqStatus::failure(homeVmText("server_no_answer")));
                logError(QStringLiteral("YoqConfig配置信息获取失败"));
            })
        .disposed(disposeBag);
}

// Puts a decoded server configuration to use. A reply that does not decode changes nothing and
// sends no status.
void HomeViewModel::handleConfigReply(const nlohmann::json& reply)
{
    auto config = YoqConfig::fromConfigReply(reply);
    if (!config)
        return;
    const auto& services = coordinate->services();
    // Stored first because queryAcvConfig() below reads the configuration from the cache and not
    // from a parameter.
    services->cache->yoqConfig = *config;
    // A configuration without a push address is still valid: the socket is left alone and the
    // remaining steps go on.
    const auto address = config->pushSocketAddress();
    if (address && services->configurePushSocket)
        services->configurePushSocket(address->host, address->port, Settings::ownNumber().value_or(QString()));
    reqStatusSubject.onNext(ReqStatus::success(QStringLiteral("config")));
    HOME_PROCESS(QStringLiteral("YoqConfig配置信息获取成功"), kLoginTag);
    rt::NotificationCenter::defaultCenter().post(k_LoadContact_Notify_Name);
    queryAcvConfig();
    // Page 1 with 50 entries equals the initial pageIndex and pageSize, so the first reply fills
    // the list by replacing it.
    loadBookMeetingList(1, 50);
}

// Needs the server configuration in the cache. The address sits behind three optional levels, and
// a gap in one of them, or text that is no valid URL, means that no media configuration is
// requested.
void HomeViewModel::queryAcvConfig()
{
    const auto& services = coordinate->services();
    const auto& config = services->cache->yoqConfig;
    if (!config || !config->sys_config || !config->sys_config->api_qry_avcfg)
        return;
    const QUrl url(*config->sys_config->api_qry_avcfg);
    if (!url.isValid() || url.isEmpty())
        return;
    HOME_PROCESS(QStringLiteral("查询音视频配置信息"), kLoginTag);
    if (services->requestMediaConfiguration)
        services->requestMediaConfiguration(url);
}

// Runs beside loadConfig() and does not wait for it. A failed request or a reply that
// applyLoginReply() rejects leaves the cached roomConfig as it was and shows the user nothing.
void HomeViewModel::loadUserConfig()
{
    HOME_PROCESS(QStringLiteral("查询用户配置信息RoomConfig"), kLoginTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()
        ->provider->request(ZuvanAPI::queryUserConfig{})
        .subscribe(
            [weak](const nlohmann::json& reply) {
                if (!weak)
                    return;
                if (auto room = RoomConfig::applyLoginReply(reply)) {
                    weak->coordinate->services()->cache->roomConfig = *room;
                    HOME_PROCESS(QStringLiteral("RoomConfig配置信息获取成功"), kLoginTag);
                }
            },
            [](const rx::Error&) {})
        .disposed(disposeBag);
}

void HomeViewModel::startTokenTimer()
{
    // loadToken() can run more than once in the life of the model. Cancelling the former timer
    // keeps a second one from refreshing in parallel; the new interval counts from now, 1200 *
    // 1000 ms or 20 minutes.
    hideTimer_.cancel();
    QPointer<HomeViewModel> weak(this);
    hideTimer_ = rt::every(tokenRefreshInterval, this, [weak] {
        if (weak)
            weak->updateToken();
    }, tokenRefreshInterval);
}

// The timer's tick. In contrast to loadToken() it replaces the stored token and nothing else: the
// user, the configurations and the running timer stay as they are.
void HomeViewModel::updateToken()
{
    HOME_PROCESS(QStringLiteral("定时刷新token"), kLoginTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()->rtc->requestWebToken(
        [weak](bool status, const std::optional<QString>& content, const nlohmann::json&, SignalErrorRef) {
            auto token = tokenFromReply(status, content);
            Tools::runOnMain([weak, token] {
                if (!weak)
                    return;
                if (!token) {
                    logError(QStringLiteral("token获取失败 前往登录页"));
                    weak->showRequestFailure();
                    return;
                }
                HOME_PROCESS(QStringLiteral("获取token成功"), kLoginTag);
                Settings::setAuthToken(*token);
            });
        });
}

// Shared by the first token request and the refresh. The move to the login page hangs on the
// alert's answer, so without an alert presenter this does nothing.
void HomeViewModel::showRequestFailure()
{
    AlertPresenter* alerts = coordinate->services()->alerts;
    if (!alerts)
        return;
    QPointer<HomeViewModel> weak(this);
    alerts->showTipsAlert(homeVmText("request_failure"), std::nullopt, homeVmText("know_title"), std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, true, 3, 400, [weak](AlertClickType) {
                              if (weak)
                                  weak->coordinate->toLoginPage();
                          });
}

// The page number and size travel with the callback, because the reply handler needs to know which
// page it holds and the members still describe the page loaded before.
void HomeViewModel::loadBookMeetingList(int idx, int size)
{
    logInfo(QStringLiteral("😁😁😁----加载预约列表----😁😁😁"));
    HOME_PROCESS(QStringLiteral("加载预约列表"), kOtherTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()
        ->provider->request(ZuvanAPI::bookMeetingList{idx, size})
        .subscribe(
            [weak, idx, size](const nlohmann::json& reply) {
                if (weak)
                    weak->handleBookListReply(reply, idx, size);
            },
            // A read that failed or was cut is no empty list: the user is told.
            [weak](const rx::Error&) {
                if (!weak)
                    return;
                weak->reqStatusSubject.onNext(ReqStatus::failure(homeVmText("server_no_answer")));
                logError(QStringLiteral("预约列表加载失败"));
            })
        .disposed(disposeBag);
}

void HomeViewModel::sortByStartDate(std::vector<std::shared_ptr<BookMeetingItem>>& list)
{
    // An entry without a date compares as not earlier in either direction. That is no strict weak
    // ordering, which std::sort and std::stable_sort require, hence the sort by hand below.
    const auto before = [](const BookMeetingItem& a, const BookMeetingItem& b) {
        return a.startDate && b.startDate && *a.startDate < *b.startDate;
    };
    // Entries before i are already placed. For dates 3, 1, 2: at i = 1 the 1 moves to the front,
    // giving 1, 3, 2; at i = 2 the 2 passes the 3 but stops at the 1, giving 1, 2, 3. For 5, none,
    // 3 the last entry stops at the undated one and the list stays unchanged.
    for (std::size_t i = 1; i < list.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && before(*list[i], *list[j - 1]))
            --j;
        // Moves entry i to position j and shifts those between one place back, keeping their
        // order.
        if (j != i)
            std::rotate(list.begin() + std::ptrdiff_t(j), list.begin() + std::ptrdiff_t(i),
                        list.begin() + std::ptrdiff_t(i) + 1);
    }
}

// Takes in one page completely or not at all: the list is touched after the last check and decode
// have succeeded. A code other than 200 is reported to the user, while a reply of an unexpected
// shape leaves the old list and sends no status.
void HomeViewModel::handleBookListReply(const nlohmann::json& reply, int idx, int size)
{
    if (!homeReplyCodeIs200(reply)) {
        reqStatusSubject.onNext(ReqStatus::failure(homeVmText("request_failure")));
        logError(QStringLiteral("预约列表加载失败"));
        return;
    }
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return;
    const auto datas = data->find("datas");
    if (datas == data->end() || !datas->is_array())
        return;
    // The whole array is checked before decoding starts, so one entry that is no object discards
    // the page.
    for (const auto& value : *datas)
        if (!value.is_object())
            return;
    std::vector<std::shared_ptr<BookMeetingItem>> items;
    for (const auto& value : *datas) {
        QString failure;
        auto item = BookMeetingItem::decode(value, &failure);
        if (!item) {
            logError(QStringLiteral("预约列表加载失败"));
            return;
        }
        items.push_back(std::move(item));
    }
    // Dates are resolved before the merge, since the sort compares startDate.
    for (const auto& item : items)
        item->resolveDates();
    auto& list = output->meetingList;
    // Loading the same page number as last time replaces the list, another number is appended.
    // Starting from pageIndex 1, page 1 replaces the empty list and page 2 then adds to it.
    if (idx == pageIndex)
        list = std::move(items);
    else
        list.insert(list.end(), items.begin(), items.end());
    // The whole list is sorted again, as an appended page may hold meetings earlier than those
    // already shown.
    sortByStartDate(list);
    // Updated after the comparison above, which needs the number of the page loaded before.
    pageIndex = idx;
    pageSize = size;
    output->meetingListSignal.accept(true);
    HOME_PROCESS(QStringLiteral("预约列表加载成功"), kOtherTag);
}

// Deletes on the server first and takes the meeting out of the list once the reply confirms it,
// without loading the page again. A refused deletion is reported through reqStatusSubject and
// leaves the list alone.
void HomeViewModel::deleteBookMeeting(const QString& bookId, const QString& itemType, const QString& number)
{
    HOME_PROCESS(QStringLiteral("删除预约会议") + bookId, kOtherTag);
    QPointer<HomeViewModel> weak(this);
    coordinate->services()
        ->provider->request(ZuvanAPI::deleteBookMeeting{bookId, itemType, number})
        .subscribe(
            [weak, bookId](const nlohmann::json& reply) {
                if (!weak)
                    return;
                if (!homeReplyCodeIs200(reply)) {
                    weak->reqStatusSubject.onNext(ReqStatus::failure(homeVmText("request_failure")));
                    logError(QStringLiteral("预约会议删除失败"));
                    return;
                }
                auto& list = weak->output->meetingList;
                // The entries can be dereferenced without a test because handleBookListReply()
                // puts no null into the list.
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&bookId](const auto& item) { return item->bookId == bookId; }),
                           list.end());
                weak->output->meetingListSignal.accept(true);
                HOME_PROCESS(QStringLiteral("预约会议删除成功"), kOtherTag);
            },
            [](const rx::Error&) {})
        .disposed(disposeBag);
}

void HomeViewModel::bookMeetingShareCode(const QString& roomId, const QString& roomPwd, const QString& roomSubject,
                                         const QString& startTime, const QString& endTime,
                                         const QString& inviteSlogan, const QString& timeZoneId)
{
    HOME_PROCESS(QStringLiteral("请求预约会议邀请码"), kOtherTag);
    // Numbers the requests so that a reply can tell whether it is still wanted. With two calls in
    // a row the first carries 1 and the second 2; when reply 1 arrives, shareCodeRequest_ is 2 and
    // the code is dropped.
    const quint64 request = ++shareCodeRequest_;
    QPointer<HomeViewModel> weak(this);
    coordinate->services()
        ->provider
        ->request(ZuvanAPI::bookMeetingShareCode{roomId, roomPwd, roomSubject, startTime, endTime, inviteSlogan,
                                                 timeZoneId})
        .subscribe(
            [weak, request](const nlohmann::json& reply) {
                if (!weak)
                    return;
                if (request != weak->shareCodeRequest_) {
                    logInfo(QStringLiteral("会议邀请码已过期"));
                    return;
                }
                // This reply reports success by its status and not by code 200, as the meeting
                // requests do.
                if (!ReplyJson::statusIsTrue(reply)) {
                    weak->reqStatusSubject.onNext(ReqStatus::failure(homeVmText("request_failure")));
                    logError(QStringLiteral("会议邀请码请求失败"));
                    return;
                }
                const auto data = reply.find("data");
                if (data == reply.end() || !data->is_object())
                    return;
                // With each value known to be a string, get<std::string>() below cannot throw. The
                // price is that a single number anywhere in "data" discards the code as well.
                for (const auto& value : *data)
                    if (!value.is_string())
                        return;
                const auto code = data->find("share_code");
                if (code == data->end())
                    return;
                weak->output->meetingShareCodeSignal.accept(QString::fromStdString(code->get<std::string>()));
                HOME_PROCESS(QStringLiteral("会议邀请码请求成功"), kOtherTag);
            },
            [](const rx::Error&) {})
        .disposed(disposeBag);
}

// Asks to leave the company and clears its traces in the cache once the server agrees. Without an
// own number, or with a status that is not true, the cached company stays.
void HomeViewModel::quitCompany()
{
    const auto qpNum = Settings::ownNumber();
    if (!qpNum)
        return;
    HOME_PROCESS(QStringLiteral("请求退出企业"), kOtherTag);
    // The reply does its work without the model.
    AppDataCache* cache = coordinate->services()->cache;
    coordinate->services()
        ->provider->request(ZuvanAPI::quitCompany{*qpNum})
        .subscribe(
            [cache](const nlohmann::json& reply) {
                if (!ReplyJson::statusIsTrue(reply))
                    return;
                logInfo(QStringLiteral("----====----- 退出成功"));
                HOME_PROCESS(QStringLiteral("退出企业成功"), kOtherTag);
                // The plain fields are reset before companyName, whose accept() notifies
                // subscribers; they then find the other company values already cleared.
                cache->companyAdmin.clear();
                cache->companyNumber.clear();
                cache->deviceNum = 0;
                cache->companyName.accept(QString());
            },
            [](const rx::Error&) {})
        .disposed(disposeBag);
}
