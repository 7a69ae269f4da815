/*
 * Acts as the real-time client for tests: calls become text lines, and a completion is stored
 * until the test or a worker-thread helper runs it. A newer request of the same kind replaces the
 * stored completion, except for contact commands, which queue in order. One mutex guards the
 * lines, the listeners and the contact queue; a second one with a condition variable handles
 * camera frames, so a held frame does not block the recorded calls. takePending() empties out
 * whatever is still waiting.
 */
#include "support/FakeRtcClient.h"

#include <utility>

#include <nlohmann/json.hpp>

#include <thread>
#include <type_traits>

namespace testsupport {

// Moves the waiting completions into one object and hands it over as a shared_ptr<void>, which
// still runs Taken's destructor. Whatever the completions capture is therefore released when the
// caller drops the result, and the fields here are left empty.
std::shared_ptr<void> FakeRtcClient::takePending()
{
    struct Taken {
        XmppResponseCallback login, webToken, memberQuery;
        XmppUserItemsCallback userQuery;
        XmppConfigItemCallback configQuery;
        RoomCompletion room;
        std::deque<XmppResponseCallback> contacts;
    };
    auto taken = std::make_shared<Taken>();
    taken->login = std::exchange(loginCompletion, {});
    taken->webToken = std::exchange(webTokenCompletion, {});
    taken->memberQuery = std::exchange(memberQueryCompletion, {});
    taken->userQuery = std::exchange(userQueryCompletion, {});
    taken->configQuery = std::exchange(configQueryCompletion, {});
    taken->room = std::exchange(roomCompletion, {});
    {
        // The swap is with an empty queue, so no completion is destroyed while the mutex is held.
        std::lock_guard guard(lock);
        taken->contacts.swap(contactCompletions_);
    }
    return taken;
}

namespace {

// Spells flags as words, where QString::arg() would print a bool as 1 or 0.
QString fakeFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Takes the mutex itself. It is not recursive, so a method must call record() before locking, as
// addDelegate() does.
void FakeRtcClient::record(const QString& line)
{
    std::lock_guard guard(lock);
    calls_.append(line);
}

QStringList FakeRtcClient::calls() const
{
    std::lock_guard guard(lock);
    return calls_;
}

std::size_t FakeRtcClient::delegateCount() const
{
    std::lock_guard guard(lock);
    return delegates.count();
}

void FakeRtcClient::addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    record(QStringLiteral("addDelegate"));
    std::lock_guard guard(lock);
    delegates.add(delegate);
}

void FakeRtcClient::removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    record(QStringLiteral("removeDelegate"));
    std::lock_guard guard(lock);
    delegates.remove(delegate);
}

void FakeRtcClient::setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate)
{
    record(QStringLiteral("setShareDelegate"));
    std::lock_guard guard(lock);
    // Held weakly: the fake does not keep the delegate alive, and notifyShare() does nothing once
    // it is gone.
    shareDelegate = delegate;
}

std::vector<std::uint64_t> FakeRtcClient::cameraFrameTimestamps() const
{
    std::lock_guard guard(cameraLock_);
    return cameraFrames_;
}

void FakeRtcClient::setSlowCameraFrames(bool slow)
{
    std::lock_guard guard(cameraLock_);
    slowCameraFrames_ = slow;
    // Leaving slow mode also frees a frame that is waiting, so its sender does not stay blocked.
    releaseCameraFrame_ = !slow;
    cameraChanged_.notify_all();
}

// Returns true at once if a frame is already held, and false if none is by the timeout.
bool FakeRtcClient::waitForHeldCameraFrame(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(cameraLock_);
    return cameraChanged_.wait_for(guard, timeout, [this] { return cameraFrameHeld_; });
}

void FakeRtcClient::releaseHeldCameraFrame()
{
    std::lock_guard guard(cameraLock_);
    releaseCameraFrame_ = true;
    cameraChanged_.notify_all();
}

// Stores the timestamp first, so cameraFrameTimestamps() shows a frame even while it is held. In
// slow mode the call blocks its thread until a release; the wait gives up the mutex so other
// threads can call in.
void FakeRtcClient::sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer>, std::uint64_t timestampNs)
{
    std::unique_lock guard(cameraLock_);
    cameraFrames_.push_back(timestampNs);
    if (!slowCameraFrames_)
        return;
    cameraFrameHeld_ = true;
    // Clears any earlier release, so releaseHeldCameraFrame() helps only a frame already waiting;
    // call waitForHeldCameraFrame() first.
    releaseCameraFrame_ = false;
    cameraChanged_.notify_all();
    cameraChanged_.wait(guard, [this] { return releaseCameraFrame_; });
    cameraFrameHeld_ = false;
    cameraChanged_.notify_all();
}

void FakeRtcClient::setDebugOSTag(bool tag)
{
    record(QStringLiteral("setDebugOSTag ") + fakeFlag(tag));
    debugOSTagValue = tag;
}

void FakeRtcClient::login(const QString& account, const QString& password, RTCResourceType resource,
                          XmppResponseCallback completion)
{
    lastLoginPassword = password;
    record(QStringLiteral("login %1 %2").arg(account, resource == RTCResourceType::iOS ? "iOS" : "macOS"));
    loginCompletion = std::move(completion);
}

void FakeRtcClient::logout() { record(QStringLiteral("logout")); }

void FakeRtcClient::setPresence(RTCPresenceStatus presence, bool clear)
{
    // The clear flag shows up only in the line.
    record(QStringLiteral("setPresence %1 %2").arg(rawValue(presence)).arg(fakeFlag(clear)));
    presenceValue = presence;
}

void FakeRtcClient::queryUserInfo(const QString& number, XmppUserItemsCallback completion)
{
    record(QStringLiteral("queryUserInfo ") + number);
    userQueryCompletion = std::move(completion);
}

void FakeRtcClient::requestWebToken(XmppResponseCallback completion)
{
    record(QStringLiteral("requestWebToken"));
    webTokenCompletion = std::move(completion);
}

void FakeRtcClient::queryRoomInfo(const QString& room, const QString& number)
{
    record(QStringLiteral("queryRoomInfo %1 %2").arg(room, number));
}

void FakeRtcClient::queryConfigInfo(const QString& ownNumber, XmppConfigItemCallback completion)
{
    record(QStringLiteral("queryConfigInfo ") + ownNumber);
    configQueryCompletion = std::move(completion);
}

void FakeRtcClient::queryMemberInfo(const QString& number, XmppResponseCallback completion)
{
    record(QStringLiteral("queryMemberInfo ") + number);
    memberQueryCompletion = std::move(completion);
}

void FakeRtcClient::setIsVideoDataDeleted(bool deleted)
{
    record(QStringLiteral("setIsVideoDataDeleted ") + fakeFlag(deleted));
    isVideoDataDeletedValue = deleted;
}

void FakeRtcClient::startMediaStats(bool start) { record(QStringLiteral("startMediaStats ") + fakeFlag(start)); }

namespace {

// Joins the parts with single spaces. Room 9001, name desk, an empty password and the flags true
// and false give "joinRoom 9001 desk  true false", with two spaces where the password would be.
QString fakeJoinLine(const char* op, const QString& room, const QString& name, const QString& password,
                     std::initializer_list<bool> flags)
{
    QStringList parts{QString::fromLatin1(op), room, name, password};
    for (bool f : flags)
        parts << fakeFlag(f);
    return parts.join(QLatin1Char(' '));
}

} // namespace

void FakeRtcClient::joinRoom(const QString& roomNumber, const QString& nickName, const QString& password,
                             bool isCloseVideo, bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly,
                             bool isWirelessScreenJoin, RoomCompletion completion)
{
    record(fakeJoinLine("joinRoom", roomNumber, nickName, password,
                        {isCloseVideo, isCloseMic, isStopRecvAudio, isScreenOnly, isWirelessScreenJoin}));
    roomCompletion = std::move(completion);
}

void FakeRtcClient::rejoinRoom(const QString& roomNumber, const QString& nickName, const QString& password,
                               bool isCloseVideo, bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly,
                               bool isWirelessScreenJoin, RoomCompletion completion)
{
    record(fakeJoinLine("rejoinRoom", roomNumber, nickName, password,
                        {isCloseVideo, isCloseMic, isStopRecvAudio, isScreenOnly, isWirelessScreenJoin}));
    roomCompletion = std::move(completion);
}

void FakeRtcClient::completeRoomFromWorker(RoomStatusCode code)
{
    // A copy is called, so the stored completion stays and the same join can be completed again,
    // for example with a second status code.
    auto completion = roomCompletion;
    if (!completion)
        return;
    std::thread worker([completion, code] { completion(code); });
    // Joining means the completion has returned before the test goes on; a completion that waits
    // for the calling thread would hang here.
    worker.join();
}

// Writes the line from whichever command case is held, then queues the completion, even an empty
// one, so pendingContactCommands() counts it too.
void FakeRtcClient::sendContactCommand(const RTCContactCommandType& command, XmppResponseCallback completion)
{
    using Cases = RTCContactCommandTypeCases;
    QString line = QStringLiteral("sendContactCommand ");
    std::visit(
        [&line](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // The last branch takes every remaining case as modify, so a new case needs its own
            // branch before it.
            if constexpr (std::is_same_v<C, Cases::query>)
                line += QStringLiteral("query ") + c.version;
            else if constexpr (std::is_same_v<C, Cases::add>)
                line += QStringLiteral("add ") + c.name + QLatin1Char(' ') + c.number;
            else if constexpr (std::is_same_v<C, Cases::delete_>)
                line += QStringLiteral("delete ") + c.number;
            else
                line += QStringLiteral("modify ") + c.name + QLatin1Char(' ') + c.number + QLatin1Char(' ')
                        + c.lastNumber;
        },
        static_cast<const RTCContactCommandType::variant&>(command));
    record(line);
    std::lock_guard guard(lock);
    contactCompletions_.push_back(std::move(completion));
}

std::size_t FakeRtcClient::pendingContactCommands() const
{
    std::lock_guard guard(lock);
    return contactCompletions_.size();
}

bool FakeRtcClient::completeContactFromWorker(bool status, const std::optional<QString>& content)
{
    XmppResponseCallback completion;
    {
        std::lock_guard guard(lock);
        if (contactCompletions_.empty())
            return false;
        // Taken out under the mutex but run after it is released, since a completion may send
        // another contact command, which locks again.
        completion = std::move(contactCompletions_.front());
        contactCompletions_.pop_front();
    }
    // An empty completion is used up without a thread, and the result is still true.
    if (completion) {
        std::thread worker([completion, status, content] {
            completion(status, content, nlohmann::json::object(), std::nullopt);
        });
        worker.join();
    }
    return true;
}

void FakeRtcClient::startWirelessShare(const QString& oriNumber, const QString& number, std::int64_t desktopId,
                                       std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                                       const std::shared_ptr<ShareInputProtocol>& shareDelegate, bool isCloseMic,
                                       bool isCloseVideo, bool isRecvAudio, bool isMultiShare, bool isConnected)
{
    QStringList parts{QStringLiteral("startWirelessShare"), oriNumber, number, QString::number(desktopId),
                      QString::number(processId)};
    for (bool f : {isScreen, isFluency})
        parts << fakeFlag(f);
    // Only whether a delegate was passed is recorded; the parameter hides the member of that name,
    // which stays as it was.
    parts << nickName << (shareDelegate ? QStringLiteral("delegate") : QStringLiteral("none"));
    for (bool f : {isCloseMic, isCloseVideo, isRecvAudio, isMultiShare, isConnected})
        parts << fakeFlag(f);
    record(parts.join(QLatin1Char(' ')));
}

} // namespace testsupport
