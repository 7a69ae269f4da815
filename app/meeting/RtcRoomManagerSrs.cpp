// The exchange with the media server's WebRTC HTTP interface and the two
// retry queues of failed exchanges.

#include "meeting/RtcRoomManager.h"
#include "meeting/SrsWire.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "signalling/SignalRedaction.h"

#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

// A failed exchange waits until the first tick at least 5 seconds later. With ticks 2 seconds
// apart, a failure 0.5 seconds before a tick is resent 6.5 seconds after it.
constexpr double kSrsResendAfterSeconds = 5.0;
constexpr rt::Millis kSrsResendTick{2000};
// Counts the resends, not the first send: an exchange is sent with counts 0, 1 and 2, and a
// failure at 2 gives up, so three failures in all.
constexpr std::int64_t kSrsMaxRetry = 2;

// Compares ownership rather than locked pointers. Two different connections that are both gone
// would each lock to null and look the same, and the entry of one could be removed for the other.
template <class Record> bool srsSameConnection(const Record& a, const Record& b)
{
    return !a.connection.owner_before(b.connection) && !b.connection.owner_before(a.connection);
}

// A publish is known by its number alone, a pull by number and type, so one member's audio and
// video pulls are separate entries that fail and retry on their own.
bool srsSameKey(const SendSrsPublishParam& a, const SendSrsPublishParam& b) { return a.number == b.number; }
bool srsSameKey(const SendSrsPlayParam& a, const SendSrsPlayParam& b)
{
    return a.number == b.number && a.playType == b.playType;
}

// The entry of `record` in its queue: same key, made by the same connection.
template <class Record> auto srsFindEntry(std::vector<Record>& queue, const Record& record)
{
    return std::find_if(queue.begin(), queue.end(), [&](const Record& entry) {
        return srsSameKey(entry, record) && srsSameConnection(entry, record);
    });
}

// Removes each match, not just the first. The caller's record must not refer into the queue, since
// erasing moves the entries it is compared with.
template <class Record> void srsRemoveEntries(std::vector<Record>& queue, const Record& record)
{
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Record& entry) {
                                   return srsSameKey(entry, record) && srsSameConnection(entry, record);
                               }),
                queue.end());
}

// Hands a media server's answer to its connection. An answer the connection
// refuses is a failed exchange after all; the offering side hears only of
// such a failure, and only once the reply's handling has returned.
template <class Record>
void srsApplyAnswer(RtcMediaConnection& target, const QString& sdp, std::weak_ptr<RtcRoomManager> weak,
                    const Record& record, void (RtcRoomManager::*refused)(const Record&, const QString&))
{
    target.setRemoteSdp(sdp, QStringLiteral("answer"),
                        [weak, record, refused](const std::optional<QString>& error, const std::optional<QString>&,
                                                const std::optional<QString>&, const std::optional<QString>&) {
                            if (!error)
                                return;
                            // If the connection refuses within setRemoteSdp, calling refused
                            // directly would put the entry back just before the reply handler
                            // removes it, and the retry would be lost. Posting runs it after that
                            // removal.
                            rt::postToMain([weak, record, refused, error] {
                                if (auto self = weak.lock())
                                    ((*self).*refused)(record, *error);
                            });
                        });
}

} // namespace

void RtcRoomManager::postSrs(const QString& host, const QString& port, const QString& path, const json& body,
                             int timeoutMs, SrsHttpSender::Completion done)
{
    // Serialised once, so Content-Length counts the very text that is sent, in bytes and not
    // characters.
    const QByteArray text = SrsWire::bodyText(body);
    const auto url = SrsWire::requestUrl(host, port, path);
    // An address the server gave that is no plain host and port is never
    // contacted: the exchange fails as a refused one would.
    if (!url) {
        // This failure reaches done before postSrs returns, so callers must have queued and marked
        // their entry beforehand, and must not be iterating over the queue.
        SrsHttpSender::Reply refused;
        refused.error = QStringLiteral("invalid media server address");
        done(refused);
        return;
    }
    const SrsHttpSender::Headers headers = {
        {"Content-Length", QByteArray::number(text.size())},
        {"Content-Type", "application/json"},
        {"jid", curJid().toUtf8()},
        {"vwt", token().value_or(QString()).toUtf8()},
    };
    http_->post(*url, headers, text, timeoutMs, std::move(done));
}

// Queues the record before its first send, despite the queue's name, because the reply and failure
// handlers look the entry up there. A curTimeStamp of 0 marks an exchange that has not failed yet,
// so the resend tick passes over it.
void RtcRoomManager::queuePublish(SendSrsPublishParam record)
{
    record.retryCount = 0;
    record.curTimeStamp = 0;
    failurePublishSdpParams_.push_back(record);
    sendSrsPublish(std::move(record));
}

void RtcRoomManager::queuePlay(SendSrsPlayParam record)
{
    record.retryCount = 0;
    record.curTimeStamp = 0;
    failurePlaySdpParams_.push_back(record);
    sendSrsPlay(std::move(record));
}

// Used for first sends and resends alike. The mark goes on the queue's entry, while the callback
// keeps its own copy of the record, with the retry count it was sent with.
void RtcRoomManager::sendSrsPublish(SendSrsPublishParam record)
{
    print(QStringLiteral("😁😁😁----发送推流sdp---%1--retry count:%2----server: %3 : %4----😁😁😁")
              .arg(record.number)
              .arg(record.retryCount)
              .arg(record.srsUrl, record.srsPort));
    // One request per record at a time: the entry waits for this reply.
    if (auto it = srsFindEntry(failurePublishSdpParams_, record); it != failurePublishSdpParams_.end())
        it->inFlight = true;
    const json body = SrsWire::publishBody(record);
    const auto url = SrsWire::requestUrl(record.srsUrl, record.srsPort, SrsWire::publishPath);
    report(json{{"message", QStringLiteral("发送推流sdp%1--retry count:%2----server: %3 : %4")
                                .arg(record.number)
                                .arg(record.retryCount)
                                .arg(record.srsUrl, record.srsPort)
                                .toStdString()},
                {"params", SignalRedaction::redacted(body)},
                {"url", url ? url->toString().toStdString() : std::string()}});
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    postSrs(record.srsUrl, record.srsPort, SrsWire::publishPath, body, publishTimeoutMs_,
            [weak, record](const SrsHttpSender::Reply& reply) {
                if (auto self = weak.lock())
                    self->handleSrsPublishReply(reply, record);
            });
}

void RtcRoomManager::sendSrsPlay(SendSrsPlayParam record)
{
    print(QStringLiteral("😁😁😁----发送拉流sdp-%1--%2--retry count:%3---😁😁😁")
              .arg(record.playType, record.number)
              .arg(record.retryCount));
    if (auto it = srsFindEntry(failurePlaySdpParams_, record); it != failurePlaySdpParams_.end())
        it->inFlight = true;
    const json body = SrsWire::playBody(record);
    const auto url = SrsWire::requestUrl(record.srsUrl, record.srsPort, SrsWire::playPath);
    report(json{{"message", QStringLiteral("发送拉流sdp-%1--%2--retry count:%3")
                                .arg(record.playType, record.number)
                                .arg(record.retryCount)
                                .toStdString()},
                {"params", SignalRedaction::redacted(body)},
                {"url", url ? url->toString().toStdString() : std::string()}});
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    postSrs(record.srsUrl, record.srsPort, SrsWire::playPath, body, playTimeoutMs_,
            [weak, record](const SrsHttpSender::Reply& reply) {
                if (auto self = weak.lock())
                    self->handleSrsPlayReply(reply, record);
            });
}

// Gives the connection that holds the role now, not the one that made the record; callers compare
// the two to detect a replacement.
std::shared_ptr<RtcMediaConnection> RtcRoomManager::publishTarget(const SendSrsPublishParam& record) const
{
    return record.isShare ? sharePeerConnectionClient_ : upPeerConnectionClient_;
}

// Any type other than the exact text Video is looked up among the audio connections. An unknown
// conId gives null, which callers treat as a closed connection.
std::shared_ptr<RtcMediaConnection> RtcRoomManager::playTarget(const SendSrsPlayParam& record) const
{
    const auto& map =
        record.playType == QLatin1String("Video") ? videoPeerConnectionClients_ : audioPeerConnectionClients_;
    const auto it = map.find(record.conId);
    return it == map.end() ? nullptr : it->second;
}

void RtcRoomManager::handleSrsPublishReply(const SrsHttpSender::Reply& reply, const SendSrsPublishParam& record)
{
    // A reply for a connection that was closed or replaced meanwhile is
    // dropped: its answer belongs to no connection that exists now.
    const auto target = publishTarget(record);
    // If connection A was replaced by B, only A's entry is removed: an entry for B with the same
    // number has a different owner and stays.
    if (!target || target != record.connection.lock()) {
        srsRemoveEntries(failurePublishSdpParams_, record);
        return;
    }
    const auto sdp = SrsWire::answerSdp(reply);
    if (!sdp) {
        // An unfinished reply is passed as final, so it skips the remaining retries.
        handleSrsPublishFailure(record, reply.unfinished);
        return;
    }
    reportMessage(QStringLiteral("推流sdp请求成功"));
    print(QStringLiteral("😁😁😁----推流 发送sdp成功 ----😁😁😁"));
    srsApplyAnswer(*target, *sdp, weak_from_this(), record, &RtcRoomManager::onPublishAnswerRefused);
    srsRemoveEntries(failurePublishSdpParams_, record);
}

void RtcRoomManager::onPublishAnswerRefused(const SendSrsPublishParam& record, const QString& error)
{
    // Checked again because this runs as a posted step, and the connection may have been closed or
    // replaced since the reply.
    const auto target = publishTarget(record);
    if (!target || target != record.connection.lock())
        return;
    reportMessage(QStringLiteral("推流answer sdp设置失败: ") + error);
    // Back in the queue as it was sent, then counted as a failure.
    failurePublishSdpParams_.push_back(record);
    // Finds the entry just pushed; without it the lookup would miss and the failure would be
    // neither retried nor reported. The count carries on: an answer refused on a send with count 1
    // is queued again with count 2.
    handleSrsPublishFailure(record);
}

void RtcRoomManager::handleSrsPlayReply(const SrsHttpSender::Reply& reply, const SendSrsPlayParam& record)
{
    const auto target = playTarget(record);
    if (!target || target != record.connection.lock()) {
        srsRemoveEntries(failurePlaySdpParams_, record);
        return;
    }
    const auto sdp = SrsWire::answerSdp(reply);
    if (!sdp) {
        handleSrsPlayFailure(record, reply.unfinished);
        return;
    }
    reportMessage(QStringLiteral("拉流sdp 请求成功%1--%2").arg(record.playType, record.number));
    print(QStringLiteral("😁😁😁----拉流请求成功-%1--%2---😁😁😁").arg(record.playType, record.number));
    srsApplyAnswer(*target, *sdp, weak_from_this(), record, &RtcRoomManager::onPlayAnswerRefused);
    srsRemoveEntries(failurePlaySdpParams_, record);
}

void RtcRoomManager::onPlayAnswerRefused(const SendSrsPlayParam& record, const QString& error)
{
    const auto target = playTarget(record);
    if (!target || target != record.connection.lock())
        return;
    reportMessage(QStringLiteral("拉流answer sdp设置失败%1--%2: ").arg(record.playType, record.number) + error);
    failurePlaySdpParams_.push_back(record);
    handleSrsPlayFailure(record);
}

// Decides between another try and giving up, using the queue entry's count. No entry means the
// exchange was already dropped or given up, so nothing is reported twice.
void RtcRoomManager::handleSrsPublishFailure(const SendSrsPublishParam& record, bool final)
{
    print(QStringLiteral("😁😁😁----推流 发送sdp失败"));
    reportMessage(QStringLiteral("推流发送sdp失败 重试"));
    auto it = srsFindEntry(failurePublishSdpParams_, record);
    if (it == failurePublishSdpParams_.end())
        return;
    // A server that answers and never finishes would hold each retry for
    // the whole time-out again: the user hears of it now.
    if (final || it->retryCount >= kSrsMaxRetry) {
        giveUpSrsPublish(*it);
        return;
    }
    // Copied before the removal, which invalidates the iterator. The copy goes to the end of the
    // queue with a new time stamp, and clearing inFlight lets resendDueRequests pick it up.
    SendSrsPublishParam copy = *it;
    copy.retryCount += 1;
    copy.curTimeStamp = nowSeconds();
    copy.inFlight = false;
    srsRemoveEntries(failurePublishSdpParams_, record);
    failurePublishSdpParams_.push_back(copy);
}

void RtcRoomManager::handleSrsPlayFailure(const SendSrsPlayParam& record, bool final)
{
    print(QStringLiteral("😁😁😁----拉流请求失败-%1--%2---😁😁😁").arg(record.playType, record.number));
    reportMessage(QStringLiteral("拉流sdp请求失败重试%1--%2").arg(record.playType, record.number));
    auto it = srsFindEntry(failurePlaySdpParams_, record);
    if (it == failurePlaySdpParams_.end())
        return;
    if (final || it->retryCount >= kSrsMaxRetry) {
        giveUpSrsPlay(*it);
        return;
    }
    SendSrsPlayParam copy = *it;
    copy.retryCount += 1;
    copy.curTimeStamp = nowSeconds();
    copy.inFlight = false;
    srsRemoveEntries(failurePlaySdpParams_, record);
    failurePlaySdpParams_.push_back(copy);
}

void RtcRoomManager::giveUpSrsPublish(const SendSrsPublishParam& entry)
{
    // The argument is the queue's own element, passed as *it; it must be copied before the removal
    // destroys or overwrites it.
    const SendSrsPublishParam copy = entry;
    srsRemoveEntries(failurePublishSdpParams_, copy);
    // The local publish is reported too: a user who is not heard must learn it.
    fanOut([](RTCClientProtocol& d) { d.didMediaStreamFailure(RTCMediaStreamFailure::pushStream{}); });
    // A share reports the push failure and stops here; the lost-publish state and the upPC status
    // concern the user's own publish.
    if (copy.isShare)
        return;
    // Lost as a failed connection is: the page turns the devices off, and
    // turning one on opens the publish anew.
    publishLost_ = true;
    publishReopenWatch_.cancel();
    const QString own = ownNumber();
    fanOut([&](RTCClientProtocol& d) {
        d.didMediaConnectionState(RTCConnectionStatus::disconnected, own, RTCConnectionType::upPC);
    });
}

// Unlike a lost publish, a lost pull has its connection closed here as well. The copy is needed
// for the same reason: the argument lies in the queue being changed.
void RtcRoomManager::giveUpSrsPlay(const SendSrsPlayParam& entry)
{
    const SendSrsPlayParam copy = entry;
    srsRemoveEntries(failurePlaySdpParams_, copy);
    // A pull that never got an answer would block every later pull of the
    // member; the member's next change tries again.
    dropPlayConnection(copy);
    // Marks the member by number without the type, so a failed audio pull and a failed video pull
    // share one mark.
    givenUpPlays_.insert(copy.number);
    const RTCMediaStreamFailure failure =
        copy.playType == QLatin1String("Audio") ? RTCMediaStreamFailure(RTCMediaStreamFailure::audioPull{copy.nickName})
                                                : RTCMediaStreamFailure(RTCMediaStreamFailure::videoPull{copy.nickName});
    fanOut([&](RTCClientProtocol& d) { d.didMediaStreamFailure(failure); });
}

// Closes the connection the record was made for, and only while it is still the one in its map. A
// newer connection under the same conId is left running.
void RtcRoomManager::dropPlayConnection(const SendSrsPlayParam& record)
{
    const auto connection = record.connection.lock();
    if (!connection)
        return;
    if (record.playType == QLatin1String("Video")) {
        const auto it = videoPeerConnectionClients_.find(record.conId);
        if (it == videoPeerConnectionClients_.end() || it->second != connection)
            return;
        // Out of the map before it is closed, so a lookup during the closing does not find it. The
        // audio branch keeps the same order.
        videoPeerConnectionClients_.erase(it);
        closeVideoConnection(connection);
        return;
    }
    const auto it = audioPeerConnectionClients_.find(record.conId);
    if (it == audioPeerConnectionClients_.end() || it->second != connection)
        return;
    audioPeerConnectionClients_.erase(it);
    connection->clearRemoteAudioTrack();
    connection->disconnect();
}

void RtcRoomManager::startResendTimer()
{
    // Cancelled first, so calling this again leaves one tick, not two.
    resendTimer_.cancel();
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    resendTimer_ = clock().schedule(kSrsResendTick, kSrsResendTick, nullptr, [weak] {
        if (auto self = weak.lock())
            self->resendDueRequests();
    });
}

void RtcRoomManager::resendDueRequests()
{
    const double now = nowSeconds();
    const auto due = [now](const auto& entry) {
        // Three conditions: no request on its way, failed at least once, and old enough. An entry
        // that failed at 100.0 is passed over at 104.0 and due at 106.0.
        return !entry.inFlight && entry.curTimeStamp > 0 && now - entry.curTimeStamp >= kSrsResendAfterSeconds;
    };
    // Entries of connections that are gone are dropped, never resent.
    std::erase_if(failurePublishSdpParams_, [this](const SendSrsPublishParam& e) {
        return !publishTarget(e) || publishTarget(e) != e.connection.lock();
    });
    std::erase_if(failurePlaySdpParams_, [this](const SendSrsPlayParam& e) {
        return !playTarget(e) || playTarget(e) != e.connection.lock();
    });
    // The due entries are copied out before sending. A send sets inFlight in the queue and, with
    // an invalid address, fails within the call and moves its entry, which would break a loop over
    // the queue itself.
    std::vector<SendSrsPublishParam> publishes;
    for (const auto& entry : failurePublishSdpParams_)
        if (due(entry))
            publishes.push_back(entry);
    std::vector<SendSrsPlayParam> plays;
    for (const auto& entry : failurePlaySdpParams_)
        if (due(entry))
            plays.push_back(entry);
    for (auto& record : publishes)
        sendSrsPublish(record);
    for (auto& record : plays)
        sendSrsPlay(record);
}
