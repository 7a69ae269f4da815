#include "signalling/ResponseHandler.h"

#include "core/LogRedaction.h"
#include "core/UserDefaults.h"
#include "media/CallCodes.h"
#include "media/LoginCodes.h"
#include "runtime/Clock.h"
#include "signalling/BaseRequest.h"
#include "signalling/SignalLog.h"
#include "signalling/SignalRedaction.h"
#include "signalling/SignalTools.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/SignalModel.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "signalling/models/XmppRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

using nlohmann::json;

namespace {

// The change code of a text that no table knows.
constexpr std::uint64_t kRespUnknownCode = std::numeric_limits<std::uint64_t>::max();

struct RespCodeText {
    std::string_view text;
    std::uint64_t code;
};

// Orders a host or co-host gives to one member; delivered as "Member_Control".
constexpr RespCodeText kRespMemberControl[] = {
    {"cmd_leave_room", 0},    {"cmd_leave_srs_room", 0},    {"cmd_open_video", 1},  {"cmd_open_srs_video", 1},
    {"cmd_close_video", 2},   {"cmd_close_srs_video", 2},   {"cmd_open_mic", 3},    {"cmd_open_srs_mic", 3},
    {"cmd_close_mic", 4},     {"cmd_close_srs_mic", 4},     {"cmd_open_speaker", 5}, {"cmd_open_srs_speaker", 5},
    {"cmd_close_speaker", 6}, {"cmd_close_srs_speaker", 6},
};

// "actType" of a room change a member caused.
constexpr RespCodeText kRespMemberOperate[] = {
    {"act_open_video", 0},       {"act_open_srs_video", 0},       {"act_close_video", 1},
    {"act_close_srs_video", 1},  {"act_open_mic", 2},             {"act_open_srs_mic", 2},
    {"act_close_mic", 3},        {"act_close_srs_mic", 3},        {"act_open_speaker", 4},
    {"act_open_srs_speaker", 4}, {"act_close_speaker", 5},        {"act_close_srs_speaker", 5},
    {"act_chg_stType", 6},       {"act_chg_srs_stType", 6},       {"act_chg_idType", 7},
    {"act_chg_srs_idType", 7},   {"act_pause_screen", 8},         {"act_pause_srs_screen", 8},
    {"act_continue_screen", 9},  {"act_continue_srs_screen", 9},  {"act_chat", 10},
    {"act_srs_chat", 10},        {"act_srs_play", 11},            {"act_chg_srs_nickName", 12},
    {"act_open_srs_whiteBoard", 13}, {"act_close_srs_whiteBoard", 14},
};

// "chg_reason" of a room change of any other cause.
constexpr RespCodeText kRespOtherReason[] = {
    {"room_chg_host", 0},          {"room_chg_srs_host", 0},          {"room_chg_hostAccessLock", 1},
    {"room_chg_srs_hostAccessLock", 1}, {"room_chg_joinLock", 2},     {"room_chg_srs_joinLock", 2},
    {"room_chg_mic", 3},           {"room_chg_srs_mic", 3},           {"room_chg_psLock", 4},
    {"room_chg_srs_psLock", 4},    {"act_cohost_set", 5},             {"act_cohost_srs_set", 5},
    {"act_cohost_cancel", 6},      {"act_cohost_srs_cancel", 6},      {"act_presenter_set", 7},
    {"act_presenter_srs_set", 7},  {"act_presenter_cancel", 8},       {"act_presenter_srs_cancel", 8},
    {"join_room", 9},              {"join_srs_room", 9},              {"leave_room", 10},
    {"leave_srs_room", 10},        {"room_chg_chat_permission", 11},  {"room_chg_chat_srs_permission", 11},
};

template <std::size_t N>
std::optional<std::uint64_t> respCodeOf(const RespCodeText (&table)[N], const std::string& text)
{
    for (const auto& row : table)
        if (row.text == text)
            return row.code;
    return std::nullopt;
}

template <std::size_t N>
std::optional<std::uint64_t> respCodeOf(const RespCodeText (&table)[N], const QString& text)
{
    return respCodeOf(table, text.toStdString());
}

// The code of the text under `key`; the unknown code for anything else.
template <std::size_t N>
std::uint64_t respCodeOfKey(const RespCodeText (&table)[N], const json& body, const char* key)
{
    const json* value = SignalModel::objectOrNilForKey(key, body);
    if (!value || !value->is_string())
        return kRespUnknownCode;
    return respCodeOf(table, value->get_ref<const std::string&>()).value_or(kRespUnknownCode);
}

bool respIsOneOf(const QString& action, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
        if (action == QLatin1String(t))
            return true;
    return false;
}

void respPut(json& table, const char* key, const QString& value)
{
    if (!SignalTools::isEmptyString(value))
        table[key] = value.toStdString();
}

// Record fields are left out only when absent.
void respPutPresent(json& record, const char* key, const QString& value)
{
    if (!value.isNull())
        record[key] = value.toStdString();
}

// A message content as it may appear in a log line or record.
QString respLogContent(const QString& content) { return SignalRedaction::content(content, /*codeIsSecret=*/false); }

QString respOrNull(const QString& text) { return text.isNull() ? QStringLiteral("(null)") : text; }

// A null text is no content.
std::optional<QString> respContent(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// The parsed content when it is an object; JSON null otherwise.
json respBody(const QString& content)
{
    auto parsed = SignalTools::dicWithJsonString(content);
    return parsed && parsed->is_object() ? std::move(*parsed) : json();
}

// One model per element of the array under `key`; none when there is no array.
template <class Model>
std::vector<std::shared_ptr<Model>> respModels(const json& body, const char* key)
{
    std::vector<std::shared_ptr<Model>> out;
    const json* list = SignalModel::objectOrNilForKey(key, body);
    if (list && list->is_array())
        for (const auto& element : *list)
            out.push_back(Model::modelObjectWithDictionary(element));
    return out;
}

struct RespReply {
    bool status = false;
    std::optional<SignalError> error;
};

// Status from "return_code"; on failure the error names "result_code", or
// "请求失败" without one.
RespReply respReplyRule(const json& body)
{
    if (SignalModel::boolValue(SignalModel::objectOrNilForKey("return_code", body)))
        return {true, std::nullopt};
    const json* result = SignalModel::objectOrNilForKey("result_code", body);
    return {false, SignalError::withInfo(0, result ? *result : json("请求失败"))};
}

template <XmppCallbackKind Kind, class Model>
void respCallTyped(const std::vector<XmppCallbackEntry>& entries, bool status, const Model& model, const json& extra,
                   const std::optional<SignalError>& error)
{
    for (const auto& entry : entries)
        std::get<std::size_t(Kind)>(entry)(status, model, extra, error);
}

bool respHasCallable(const XmppCallbackEntry& entry)
{
    return std::visit([](const auto& fn) { return static_cast<bool>(fn); }, entry);
}

} // namespace

struct ResponseHandler::State {
    struct OneShot {
        std::uint64_t id = 0;
        XmppResponseCallback callback;
        rt::TimerHandle timer;
    };

    mutable std::mutex mutex;
    std::map<QString, OneShot> oneShots;
    std::map<QString, std::map<QString, XmppCallbackEntry>> subscriptions;
    LogCallback logCallback;
    DeliveryExecutor executor;
    std::uint64_t lastId = 0;

    // The time-out of `id`, handed to the delivery thread.
    static void timedOut(const std::weak_ptr<State>& weak, const QString& action, std::uint64_t id)
    {
        const auto state = weak.lock();
        if (!state)
            return;
        DeliveryExecutor run;
        {
            std::lock_guard lock(state->mutex);
            run = state->executor;
        }
        const auto expire = [weak, action, id] {
            if (const auto s = weak.lock())
                s->expire(action, id);
        };
        if (!run || !run(expire))
            expire();
    }

    // Fails the one-shot callback `id` if it still waits under `action`.
    void expire(const QString& action, std::uint64_t id)
    {
        XmppResponseCallback callback;
        {
            std::lock_guard lock(mutex);
            const auto it = oneShots.find(action);
            if (it == oneShots.end() || it->second.id != id)
                return;
            callback = std::move(it->second.callback);
            oneShots.erase(it);
        }
        signalDebug("-[ResponseHandler addCallbackForReq:callback:]",
                    QStringLiteral("no reply for %1 in time").arg(action));
        callback(false, std::nullopt, json::object(), SignalError::withInfo(0, timeoutErrorInfo));
    }
};

ResponseHandler::ResponseHandler(std::optional<std::chrono::milliseconds> replyTimeout)
    : state_(std::make_shared<State>()), replyTimeout_(replyTimeout.value_or(replyTimeoutSetting()))
{
    if (replyTimeout_.count() <= 0)
        replyTimeout_ = defaultReplyTimeout;
}

ResponseHandler::~ResponseHandler()
{
    std::map<QString, State::OneShot> pending;
    {
        std::lock_guard lock(state_->mutex);
        pending.swap(state_->oneShots);
    }
    for (auto& [action, oneShot] : pending)
        oneShot.timer.cancel();
}

std::chrono::milliseconds ResponseHandler::replyTimeoutSetting()
{
    const qint64 ms = UserDefaults::integer(QString::fromLatin1(replyTimeoutKey));
    return ms > 0 ? std::chrono::milliseconds(ms) : defaultReplyTimeout;
}

void ResponseHandler::setRespLogCallback(LogCallback callback)
{
    LogCallback old;
    std::lock_guard lock(state_->mutex);
    old.swap(state_->logCallback);
    state_->logCallback = std::move(callback);
}

void ResponseHandler::setDeliveryExecutor(DeliveryExecutor executor)
{
    DeliveryExecutor old;
    std::lock_guard lock(state_->mutex);
    old.swap(state_->executor);
    state_->executor = std::move(executor);
}

void ResponseHandler::report(const json& record) const
{
    LogCallback callback;
    {
        std::lock_guard lock(state_->mutex);
        callback = state_->logCallback;
    }
    if (callback)
        callback(LogRedaction::redacted(record, /*codeIsSecret=*/false));
}

// --- Registration ---

bool ResponseHandler::addCallbackForReq(const BaseRequest& request, XmppResponseCallback callback)
{
    return storeCallbackForReq(request, std::move(callback)).has_value();
}

std::optional<std::uint64_t> ResponseHandler::storeCallbackForReq(const BaseRequest& request,
                                                                  XmppResponseCallback callback)
{
    const QString action = request.recvType;
    if (action.isEmpty() || !callback)
        return std::nullopt;
    State::OneShot replaced;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = ++state_->lastId;
        const auto it = state_->oneShots.find(action);
        if (it != state_->oneShots.end())
            replaced = std::move(it->second);
        std::weak_ptr<State> weak = state_;
        rt::TimerHandle timer
            = rt::after(replyTimeout_, nullptr, [weak, action, id] { State::timedOut(weak, action, id); });
        state_->oneShots.insert_or_assign(action, State::OneShot{id, std::move(callback), std::move(timer)});
    }
    if (replaced.callback) {
        replaced.timer.cancel();
        signalDebug("-[ResponseHandler addCallbackForReq:callback:]",
                    QStringLiteral("a newer request waits for %1").arg(action));
        replaced.callback(false, std::nullopt, json::object(), SignalError::withInfo(0, supersededErrorInfo));
    }
    return id;
}

XmppResponseCallback ResponseHandler::withdrawCallbackForReq(const QString& action, std::uint64_t ticket)
{
    State::OneShot taken;
    {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->oneShots.find(action);
        if (it == state_->oneShots.end() || it->second.id != ticket)
            return {};
        taken = std::move(it->second);
        state_->oneShots.erase(it);
    }
    taken.timer.cancel();
    return std::move(taken.callback);
}

void ResponseHandler::addCallback(const QString& owner, const QString& type, XmppResponseCallback callback)
{
    addCallback(XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::plain)>, std::move(callback)),
                owner, type);
}

#define RESP_ADD_TYPED(Operation, CallbackType, Kind)                                                                  \
    void ResponseHandler::Operation(const QString& owner, const QString& type, CallbackType callback)                 \
    {                                                                                                                  \
        addCallback(XmppCallbackEntry(std::in_place_index<std::size_t(XmppCallbackKind::Kind)>, std::move(callback)), \
                    owner, type);                                                                                      \
    }

RESP_ADD_TYPED(addP2PSDPCallback, XmppSDPItemCallback, sdpItem)
RESP_ADD_TYPED(addUsersCallback, XmppUserItemsCallback, userItems)
RESP_ADD_TYPED(addConfigInfoCallback, XmppConfigItemCallback, configItem)
RESP_ADD_TYPED(addRoomInfoCallback, XmppRoomItemCallback, roomItems)
RESP_ADD_TYPED(addReqVideoUrlCallback, XmppVideoUrlItemCallback, videoUrlItems)
RESP_ADD_TYPED(addJoinRoomCallback, XmppJoinRoomItemCallback, joinRoomItem)
RESP_ADD_TYPED(addJoinRoomReconnectCallback, XmppJoinRoomReconnectItemCallback, joinRoomReconnectItem)
RESP_ADD_TYPED(addInviteRoomCallback, XmppInviteRoomItemCallback, inviteRoomItem)
RESP_ADD_TYPED(addRoomStatusByUserCallback, XmppRoomStatusByUserCallback, roomStatusByUser)
RESP_ADD_TYPED(addRoomStatusOtherReasonCallback, XmppRoomStatusOtherReasonCallback, roomStatusOtherReason)

#undef RESP_ADD_TYPED

void ResponseHandler::addCallback(XmppCallbackEntry entry, const QString& objKey, const QString& type)
{
    if (objKey.isEmpty() || type.isEmpty() || !respHasCallable(entry))
        return;
    std::lock_guard lock(state_->mutex);
    // The owner's earlier subscription stands; the new entry is dropped.
    state_->subscriptions[type].try_emplace(objKey, std::move(entry));
}

void ResponseHandler::removeCallbackFor(const QString& owner, const QString& type)
{
    std::optional<XmppCallbackEntry> removed; // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    const auto it = state_->subscriptions.find(type);
    if (it == state_->subscriptions.end())
        return;
    const auto entry = it->second.find(owner);
    if (entry == it->second.end())
        return;
    removed = std::move(entry->second);
    it->second.erase(entry);
    if (it->second.empty())
        state_->subscriptions.erase(it);
}

void ResponseHandler::removeCallbackFor(const QString& owner)
{
    std::vector<XmppCallbackEntry> removed; // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->subscriptions.begin(); it != state_->subscriptions.end();) {
        const auto entry = it->second.find(owner);
        if (entry != it->second.end()) {
            removed.push_back(std::move(entry->second));
            it->second.erase(entry);
        }
        it = it->second.empty() ? state_->subscriptions.erase(it) : std::next(it);
    }
}

QStringList ResponseHandler::subscribedActions() const
{
    std::lock_guard lock(state_->mutex);
    QStringList actions;
    for (const auto& [action, owners] : state_->subscriptions)
        actions.push_back(action);
    return actions;
}

void ResponseHandler::failWaiting(const QString& except, std::int32_t code)
{
    std::map<QString, State::OneShot> taken;
    {
        std::lock_guard lock(state_->mutex);
        for (auto it = state_->oneShots.begin(); it != state_->oneShots.end();) {
            if (it->first == except) {
                ++it;
                continue;
            }
            taken.insert(state_->oneShots.extract(it++));
        }
    }
    for (auto& [action, oneShot] : taken) {
        oneShot.timer.cancel();
        signalDebug("-[ResponseHandler didXmppLogin:loginError:loginReason:]",
                    QStringLiteral("the session ended before the reply to %1").arg(action));
        oneShot.callback(false, std::nullopt, json::object(), SignalError::withInfo(code, disconnectedErrorInfo));
    }
}

XmppResponseCallback ResponseHandler::takeOneShot(const QString& action)
{
    State::OneShot taken;
    {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->oneShots.find(action);
        if (it == state_->oneShots.end())
            return {};
        taken = std::move(it->second);
        state_->oneShots.erase(it);
    }
    taken.timer.cancel();
    return std::move(taken.callback);
}

std::vector<XmppCallbackEntry> ResponseHandler::subscribers(const QString& action, XmppCallbackKind kind) const
{
    std::vector<XmppCallbackEntry> out;
    std::lock_guard lock(state_->mutex);
    const auto it = state_->subscriptions.find(action);
    if (it == state_->subscriptions.end())
        return out;
    for (const auto& [owner, entry] : it->second)
        if (entry.index() == std::size_t(kind))
            out.push_back(entry);
    return out;
}

// --- Delivery ---

void ResponseHandler::sendResponse(const QString& action, bool status, const std::optional<QString>& content,
                                   const json& extra, const std::optional<SignalError>& error)
{
    if (const auto oneShot = takeOneShot(action))
        oneShot(status, content, extra, error);
    for (const auto& entry : subscribers(action, XmppCallbackKind::plain))
        std::get<std::size_t(XmppCallbackKind::plain)>(entry)(status, content, extra, error);
}

void ResponseHandler::sendP2PSDPResponse(const QString& action, bool status,
    const std::shared_ptr<XmppSDPItem>& sdpItem, const json& extra, const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::sdpItem>(subscribers(action, XmppCallbackKind::sdpItem), status, sdpItem, extra,
                                             error);
}

void ResponseHandler::sendUserListResponse(const QString& action, bool status,
                                           const std::vector<std::shared_ptr<XmppUserItem>>& userList,
                                           const json& extra, const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::userItems>(subscribers(action, XmppCallbackKind::userItems), status, userList,
                                               extra, error);
}

void ResponseHandler::sendConfigResponse(const QString& action, bool status,
                                         const std::shared_ptr<XmppConfigItem>& config, const json& extra,
                                         const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::configItem>(subscribers(action, XmppCallbackKind::configItem), status, config,
                                                extra, error);
}

void ResponseHandler::sendRoomResponse(const QString& action, bool status,
                                       const std::vector<std::shared_ptr<XmppRoomItem>>& roomList, const json& extra,
                                       const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::roomItems>(subscribers(action, XmppCallbackKind::roomItems), status, roomList,
                                               extra, error);
}

void ResponseHandler::sendVideoUrlResponse(const QString& action, bool status,
                                           const std::vector<std::shared_ptr<XmppRemoteVideoUrlItem>>& remoteVideos,
                                           const json& extra, const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::videoUrlItems>(subscribers(action, XmppCallbackKind::videoUrlItems), status,
                                                   remoteVideos, extra, error);
}

void ResponseHandler::sendJoinRoomResponse(const QString& action, bool status, const std::optional<QString>& content,
                                           const std::shared_ptr<XmppJoinRoomItem>& joinRoomItem, const json& extra,
                                           const std::optional<SignalError>& error)
{
    if (const auto oneShot = takeOneShot(action))
        oneShot(status, content, extra, error);
    respCallTyped<XmppCallbackKind::joinRoomItem>(subscribers(action, XmppCallbackKind::joinRoomItem), status,
                                                  joinRoomItem, extra, error);
}

void ResponseHandler::sendJoinRoomReconnectResponse(const QString& action, bool status,
                                                    const std::optional<QString>& content,
                                                    const std::shared_ptr<XmppJoinRoomItem>& joinRoomItem,
                                                    const json& extra, const std::optional<SignalError>& error)
{
    if (const auto oneShot = takeOneShot(action))
        oneShot(status, content, extra, error);
    respCallTyped<XmppCallbackKind::joinRoomReconnectItem>(
        subscribers(action, XmppCallbackKind::joinRoomReconnectItem), status, joinRoomItem, extra, error);
}

void ResponseHandler::sendInviteRoomResponse(const QString& action, bool status,
                                             const std::shared_ptr<XmppInviteRoomItem>& inviteRoomItem,
                                             const json& extra, const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::inviteRoomItem>(subscribers(action, XmppCallbackKind::inviteRoomItem), status,
                                                    inviteRoomItem, extra, error);
}

void ResponseHandler::sendRoomStatusByUserResponse(const QString& action, bool status,
                                                   const std::shared_ptr<UserReasonItem>& roomStatusItem,
                                                   const json& extra, const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::roomStatusByUser>(subscribers(action, XmppCallbackKind::roomStatusByUser), status,
                                                      roomStatusItem, extra, error);
}

void ResponseHandler::sendRoomStatusOtherReasonResponse(const QString& action, bool status,
                                                        const std::shared_ptr<OtherReasonItem>& roomStatusItem,
                                                        const json& extra, const std::optional<SignalError>& error)
{
    respCallTyped<XmppCallbackKind::roomStatusOtherReason>(
        subscribers(action, XmppCallbackKind::roomStatusOtherReason), status, roomStatusItem, extra, error);
}

// --- What the connection reports ---

void ResponseHandler::didXmppLogin(std::int32_t state, std::int32_t loginError, const QString& loginReason)
{
    signalDebug("-[ResponseHandler didXmppLogin:loginError:loginReason:]",
        QStringLiteral("XMPP 接收登录 退登回调：%1, %2, %3").arg(state).arg(loginError).arg(respOrNull(loginReason)));
    json record = {{"desc", "接收到登录状态变化结果"}, {"loginState", state}, {"loginError", loginError}};
    respPutPresent(record, "loginReason", loginReason);
    report(record);

    json extra = {{"loginState", state}, {"loginError", loginError}};
    respPut(extra, "loginReason", loginReason);

    const QString login = QStringLiteral("Base_Login");
    if (state == rawValue(RTCLoginStatus::open)) {
        sendResponse(login, true, std::nullopt, extra, std::nullopt);
        sendResponse(QStringLiteral("Base_Logout"), false, std::nullopt, extra, std::nullopt);
    } else if (state == rawValue(RTCLoginStatus::closed)) {
        const json reason
            = SignalTools::isEmptyString(loginReason) ? json("登录失败") : json(loginReason.toStdString());
        sendResponse(login, false, std::nullopt, extra, SignalError::withInfo(loginError, reason));
        // No reply can come over a session that ended; nobody waits for one.
        failWaiting(login, loginError);
    }
}

void ResponseHandler::didXmppOperatorError(const QString& message, const QString& sendError)
{
    Q_UNUSED(message);
    signalDebug("-[ResponseHandler didXmppOperatorError:sendError:]",
                QStringLiteral("XMPP 信息发送失败： %1").arg(respOrNull(sendError)));
}

void ResponseHandler::didXmppOperatorSuccess(const QString& message)
{
    signalDebug("-[ResponseHandler didXmppOperatorSuccess:]",
                QStringLiteral("XMPP 信息发送成功： %1").arg(respOrNull(message)));
}

void ResponseHandler::didXmppRecvUserInfo(const QString& recvAction, const QString& recvContent)
{
    const QString logged = respLogContent(recvContent);
    signalDebug("-[ResponseHandler didXmppRecvUserInfo:recvContent:]",
        QStringLiteral("XMPP 用户信息： recvAction-%1，  recvContent-%2 ")
            .arg(respOrNull(recvAction), respOrNull(logged)));
    json record = {{"desc", "接收到用户信息结果"}};
    respPutPresent(record, "recvAction", recvAction);
    respPutPresent(record, "recvContent", logged);
    report(record);

    json extra = json::object();
    respPut(extra, "recvAction", recvAction);
    respPut(extra, "recvContent", recvContent);

    if (recvAction == QLatin1String("query_user")) {
        const json body = respBody(recvContent);
        const json* users = SignalModel::objectOrNilForKey("userinfo", body);
        if (users && users->is_array())
            sendUserListResponse(recvAction, true, respModels<XmppUserItem>(body, "userinfo"), extra, std::nullopt);
        else // the waiting queries learn that no list came
            sendUserListResponse(recvAction, false, {}, extra, SignalError::withoutInfo(-1));
        return;
    }
    sendResponse(recvAction, true, respContent(recvContent), extra, std::nullopt);
}

void ResponseHandler::didXmppRecvServerInfo(const QString& recvAction, const QString& recvContent)
{
    const QString logged = respLogContent(recvContent);
    signalDebug("-[ResponseHandler didXmppRecvServerInfo:recvContent:]",
        QStringLiteral("XMPP 接收服务消息： recvAction-%1，  recvContent-%2 ")
            .arg(respOrNull(recvAction), respOrNull(logged)));
    json record = {{"desc", "接收到服务端下发消息"}};
    respPutPresent(record, "recvAction", recvAction);
    respPutPresent(record, "recvContent", logged);
    report(record);

    json extra = json::object();
    respPut(extra, "recvAction", recvAction);
    respPut(extra, "recvContent", recvContent);

    if (recvAction == QLatin1String("notice_config_info")) {
        // The configuration's waiters get the parsed reply as extra table.
        const json body = respBody(recvContent);
        if (body.is_object() && !body.empty())
            sendConfigResponse(recvAction, true, XmppConfigItem::modelObjectWithDictionary(body), body, std::nullopt);
        else
            sendConfigResponse(recvAction, false, nullptr, body, SignalError::withoutInfo(-1));
        return;
    }
    sendResponse(recvAction, true, respContent(recvContent), extra, std::nullopt);
}

void ResponseHandler::didXmppRecvCallInfo(const QString& recvAction, const QString& recvFrom, const QString& recvSid,
                                          const QString& recvVersion, const QString& recvContent)
{
    const QString logged = respLogContent(recvContent);
    signalDebug("-[ResponseHandler didXmppRecvCallInfo:recvFrom:recvSid:recvVersion:recvContent:]",
        QStringLiteral(
            "XMPP 接收P2P通话信息： recvAction-%1， recvFrom-%2， recvSid-%3， recvVersion-%4， recvContent-%5 ")
            .arg(respOrNull(recvAction), respOrNull(recvFrom), respOrNull(recvSid), respOrNull(recvVersion),
                respOrNull(logged)));
    json record = {{"desc", "接收到p2p请求结果"}};
    respPutPresent(record, "recvAction", recvAction);
    respPutPresent(record, "recvFrom", recvFrom);
    respPutPresent(record, "recvSid", recvSid);
    respPutPresent(record, "recvVersion", recvVersion);
    respPutPresent(record, "recvContent", logged);
    report(record);

    json extra = json::object();
    respPut(extra, "from", recvFrom);
    respPut(extra, "sid", recvSid);
    respPut(extra, "version", recvVersion);
    respPut(extra, "recvAction", recvAction);
    respPut(extra, "recvContent", recvContent);

    if (respIsOneOf(recvAction, {"session-initiate", "session-accept"})) {
        const auto item = XmppSDPItem::modelObjectWithDictionary(respBody(recvContent));
        sendP2PSDPResponse(recvAction, true, item, extra, std::nullopt);
        return;
    }
    if (const auto status = deviceStatusFromAction(recvAction)) {
        const std::uint64_t n = rawValue(*status);
        const bool screen = n >= rawValue(DeviceStatus::screenStart);
        sendResponse(screen ? QStringLiteral("Screen_Status") : QStringLiteral("Device_Status"), true,
                     SignalTools::dic_JSONString(json{{"status", n}}), extra, std::nullopt);
        return;
    }
    sendResponse(recvAction, true, respContent(recvContent), extra, std::nullopt);
}

void ResponseHandler::didXmppRecvConfInfo(const QString& recvAction, const QString& recvRoom,
                                          const QString& recvContent)
{
    const QString logged = respLogContent(recvContent);
    signalDebug("-[ResponseHandler didXmppRecvConfInfo:recvRoom:recvContent:]",
                QStringLiteral("XMPP 接收多人消息： recvAction-%1， recvRoom-%2， recvContent-%3 ")
                    .arg(respOrNull(recvAction), respOrNull(recvRoom), respOrNull(logged)));
    json record = {{"desc", "接收到会议请求结果"}};
    respPutPresent(record, "recvAction", recvAction);
    respPutPresent(record, "recvRoom", recvRoom);
    respPutPresent(record, "recvContent", logged);
    report(record);

    json extra = json::object();
    respPut(extra, "room", recvRoom);
    respPut(extra, "recvAction", recvAction);
    respPut(extra, "recvContent", recvContent);

    if (recvAction == QLatin1String("answer_req_srs_pg")) {
        const json body = respBody(recvContent);
        const RespReply reply = respReplyRule(body);
        sendVideoUrlResponse(recvAction, reply.status, respModels<XmppRemoteVideoUrlItem>(body, "remoteVideo"), extra,
                             reply.error);
        return;
    }
    if (respIsOneOf(recvAction, {"answer_get_rooms", "answer_get_srs_rooms"})) {
        const json body = respBody(recvContent);
        const RespReply reply = respReplyRule(body);
        sendRoomResponse(recvAction, reply.status, respModels<XmppRoomItem>(body, "rooms"), extra, reply.error);
        return;
    }
    if (respIsOneOf(recvAction, {"answer_join_room", "answer_join_srs_room", "answer_share_screen_join",
                                 "answer_share_screen_srs_join"})) {
        const json body = respBody(recvContent);
        const RespReply reply = respReplyRule(body);
        sendJoinRoomResponse(recvAction, reply.status, respContent(recvContent),
            XmppJoinRoomItem::modelObjectWithDictionary(body), extra, reply.error);
        return;
    }
    if (recvAction == QLatin1String("answer_join_srs_room_reconnect")) {
        const json body = respBody(recvContent);
        const RespReply reply = respReplyRule(body);
        sendJoinRoomReconnectResponse(recvAction, reply.status, respContent(recvContent),
                                      XmppJoinRoomItem::modelObjectWithDictionary(body), extra, reply.error);
        return;
    }
    if (respIsOneOf(recvAction, {"cmd_invite_room", "cmd_invite_srs_room"})) {
        sendInviteRoomResponse(recvAction, true, XmppInviteRoomItem::modelObjectWithDictionary(respBody(recvContent)),
                               extra, std::nullopt);
        return;
    }
    if (respIsOneOf(recvAction, {"msg_room_status", "msg_room_srs_status"})) {
        const json body = respBody(recvContent);
        const json* reason = SignalModel::objectOrNilForKey("chg_reason", body);
        const bool byMember = reason && reason->is_string()
                              && (*reason == "user_chg" || *reason == "user_srs_chg");
        if (byMember) {
            extra["type"] = respCodeOfKey(kRespMemberOperate, body, "actType");
            sendRoomStatusByUserResponse(recvAction, true, UserReasonItem::modelObjectWithDictionary(body), extra,
                                         std::nullopt);
        } else {
            extra["type"] = respCodeOfKey(kRespOtherReason, body, "chg_reason");
            sendRoomStatusOtherReasonResponse(QStringLiteral("msg_room_status_other"), true,
                                              OtherReasonItem::modelObjectWithDictionary(body), extra, std::nullopt);
        }
        return;
    }
    if (const auto command = respCodeOf(kRespMemberControl, recvAction)) {
        sendResponse(QStringLiteral("Member_Control"), true, SignalTools::dic_JSONString(json{{"command", *command}}),
                     extra, std::nullopt);
        return;
    }
    // Everything else, the media server warnings included, goes out as it came.
    sendResponse(recvAction, true, respContent(recvContent), extra, std::nullopt);
}
