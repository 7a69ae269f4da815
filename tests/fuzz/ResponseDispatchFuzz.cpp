// Anything the signalling connection may report, given to the dispatcher:
// byte 0 picks the receiver, byte 1 a known action (used when the header
// names none), then a header line "action\troom-or-from\tsid\tversion" and
// the content. No input crashes, hangs or breaks the delivery rules.
#include "runtime/Clock.h"
#include "signalling/BaseRequest.h"
#include "signalling/ResponseHandler.h"
#include "signalling/SignalTools.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "signalling/models/XmppRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

using nlohmann::json;

// Time stands still: one-shot time-outs never fire during a run.
class StillClock final : public rt::Clock {
public:
    rt::SteadyTime steadyNow() const override { return {}; }
    QDateTime wallNow() const override { return {}; }
    rt::TimerHandle schedule(rt::Millis, rt::Millis, QObject*, std::function<void()>) override
    {
        return rt::TimerHandle(std::make_shared<rt::TimerHandle::State>());
    }
};

const char* const kKnownActions[] = {
    "query_user",          "notice_config_info",   "session-initiate",       "session-accept",
    "screen_pause",        "close-mic",            "open-video",             "answer_req_srs_pg",
    "answer_get_rooms",    "answer_get_srs_rooms", "answer_join_srs_room",   "answer_share_screen_join",
    "answer_join_srs_room_reconnect",              "cmd_invite_srs_room",    "msg_room_status",
    "msg_room_srs_status", "msg_warn_srs_restart", "cmd_close_srs_mic",      "cmd_leave_room",
    "get-contact",
};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void checkError(bool status, SignalErrorRef error)
{
    check(!error || error->domain == QStringLiteral("NSCocoaErrorDomain"));
    check(status || error); // every failed delivery says why
}

template <class M>
void checkModel(const std::shared_ptr<M>& model)
{
    check(model != nullptr);
    (void)model->description();
}

template <class M>
void checkModel(const std::vector<std::shared_ptr<M>>& models)
{
    for (const auto& m : models)
        checkModel(m);
}

void subscribe(ResponseHandler& h, const QString& action)
{
    const QString owner = QStringLiteral("fuzz");
    auto typed = [](bool status, const auto& model, const json& extra, SignalErrorRef error) {
        checkModel(model);
        check(extra.is_object());
        checkError(status, error);
    };
    h.addCallbackForReq(BaseRequest(action),
                        [](bool, const std::optional<QString>&, const json& extra, SignalErrorRef error) {
                            check(extra.is_object());
                            check(!error || error->domain == QStringLiteral("NSCocoaErrorDomain"));
                        });
    h.addCallback(owner, action, [action](bool, const std::optional<QString>& content, const json& extra,
                                          SignalErrorRef error) {
        check(extra.is_object());
        check(!error || error->domain == QStringLiteral("NSCocoaErrorDomain"));
        if (action == QStringLiteral("Member_Control") || action == QStringLiteral("Device_Status")
            || action == QStringLiteral("Screen_Status")) {
            const auto parsed = content ? SignalTools::dicWithJsonString(*content) : std::nullopt;
            check(parsed && parsed->is_object() && parsed->size() == 1);
        }
    });
    h.addP2PSDPCallback(owner + "-sdp", action, typed);
    h.addUsersCallback(owner + "-users", action, typed);
    h.addRoomInfoCallback(owner + "-rooms", action, typed);
    h.addReqVideoUrlCallback(owner + "-video", action, typed);
    h.addJoinRoomCallback(owner + "-join", action, typed);
    h.addJoinRoomReconnectCallback(owner + "-rejoin", action, typed);
    h.addInviteRoomCallback(owner + "-invite", action, typed);
    h.addRoomStatusByUserCallback(owner + "-byUser", action, typed);
    h.addRoomStatusOtherReasonCallback(owner + "-other", action, typed);
    h.addConfigInfoCallback(owner + "-config", action, [](bool status, const std::shared_ptr<XmppConfigItem>& config,
                                                          const json& extra, SignalErrorRef error) {
        check(status == (config != nullptr));
        check(extra.is_object() || extra.is_null());
        checkError(status, error);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static StillClock clock;
    rt::setClock(&clock);
    if (size < 2)
        return 0;
    const int receiver = data[0] % 7;
    const char* known = kKnownActions[data[1] % (sizeof kKnownActions / sizeof *kKnownActions)];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const qsizetype newline = text.indexOf(QChar('\n'));
    const QStringList header = (newline < 0 ? text : text.left(newline)).split(QChar('\t'));
    const QString content = newline < 0 ? QString() : text.mid(newline + 1);
    auto field = [&](int i) { return i < header.size() ? header[i] : QString(); };
    const QString action = field(0).isEmpty() ? QString::fromLatin1(known) : field(0);

    ResponseHandler h(std::chrono::milliseconds(1000));
    h.setRespLogCallback([](const json& record) { check(record.is_object() && record.contains("desc")); });
    for (const QString& a : {action, QStringLiteral("Base_Login"), QStringLiteral("Base_Logout"),
                             QStringLiteral("Member_Control"), QStringLiteral("Device_Status"),
                             QStringLiteral("Screen_Status"), QStringLiteral("msg_room_status_other")})
        subscribe(h, a);

    switch (receiver) {
    case 0: h.didXmppLogin(std::int32_t(content.size() % 6), std::int32_t(field(1).size()), field(2)); break;
    case 1: h.didXmppRecvUserInfo(action, content); break;
    case 2: h.didXmppRecvServerInfo(action, content); break;
    case 3: h.didXmppRecvConfInfo(action, field(1), content); break;
    case 4: h.didXmppRecvCallInfo(action, field(1), field(2), field(3), content); break;
    case 5: h.didXmppOperatorSuccess(action); break;
    default: h.didXmppOperatorError(action, content); break;
    }
    h.removeCallbackFor(QStringLiteral("fuzz"));
    return 0;
}
