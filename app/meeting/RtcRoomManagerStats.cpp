// Live statistics of a meeting's connections: one report per connection and
// second, folded into the rows of `mediaInfos_`, and the sorted rows of the
// live streams delivered to the listeners.
#include "meeting/RtcRoomManager.h"

#include "meeting/RTCStatsSafeReader.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcMediaEngine.h"
#include "rtc/ShareInputProtocol.h"

#include <algorithm>

namespace {

// A repeating timer drives the polling: each tick asks the up, share and pull connections for a
// report, then delivers the rows stored at that moment without waiting for those reports. A report
// comes back through a callback, moves to the main thread and reaches the parser for its kind of
// connection. The parsers and the delivery share `mediaInfos_`, which is read and written under
// `mediaInfosLock`. Pull parsing updates a row that already exists, while share parsing can create
// one.
constexpr rt::Millis kMeetingStatsTick{1000};

bool meetingStatsIsKind(const rtc::Statistics& entry, const char* type, const std::string& mediaType,
                        const char* wantedMedia)
{
    return entry.type() == type && mediaType == wantedMedia;
}

// Row key of the k-th encoding (0-based) of the publish connection.
QString meetingStatsLocalKey(std::size_t k) { return QStringLiteral("Local%1").arg(k + 1); }

} // namespace

void RtcRoomManager::startMediaStats(bool start)
{
    rt::TimerHandle previous;
    {
        // The handle is taken out under the lock but cancelled after it is released, so the cancel
        // never runs while `state_` is held.
        std::lock_guard guard(state_);
        previous = std::exchange(statsTimer_, rt::TimerHandle());
    }
    // A second start replaces the running timer.
    previous.cancel();
    // With false the call ends here, after the running timer has been cancelled, and leaves an
    // empty handle behind.
    if (!start)
        return;
    // The timer holds the manager weakly. A strong pointer would form a cycle, because the manager
    // owns the timer handle.
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    auto handle = clock().schedule(kMeetingStatsTick, kMeetingStatsTick, nullptr, [weak] {
        if (auto self = weak.lock())
            self->pollMediaStats();
    });
    std::lock_guard guard(state_);
    statsTimer_ = std::move(handle);
}

bool RtcRoomManager::statsTimerActive() const
{
    std::lock_guard guard(state_);
    return statsTimer_.isActive();
}

void RtcRoomManager::pollMediaStats()
{
    std::weak_ptr<RtcRoomManager> weak = weak_from_this();
    // Reports arrive on the media thread; they are folded in on the main
    // thread, where the connections live.
    const auto request = [weak](const std::shared_ptr<RtcMediaConnection>& connection,
                                std::function<void(RtcRoomManager&, const rtc::StatisticsReport&)> parse) {
        // The callback may outlive the manager, hence the weak pointer. The report is a reference
        // passed to the callback, so it is captured by value for the task that reads it on the
        // main thread.
        connection->getStatisStats([weak, parse](const rtc::StatisticsReport& report) {
            auto self = weak.lock();
            if (!self)
                return;
            self->runOnMain([report, parse](RtcRoomManager& manager) { parse(manager, report); });
        });
    };
    if (upPeerConnectionClient_)
        request(upPeerConnectionClient_, [](RtcRoomManager& m, const rtc::StatisticsReport& r) { m.parseUpStats(r); });
    if (sharePeerConnectionClient_)
        request(sharePeerConnectionClient_,
                [](RtcRoomManager& m, const rtc::StatisticsReport& r) { m.parseShareStats(r); });
    for (const auto& [key, connection] : videoPeerConnectionClients_) {
        if (!connection)
            continue;
        // The parser finds its row through the connection's number, so the connection travels with
        // the request. The shared copy keeps it alive until the report is folded in, even if the
        // map drops it meanwhile.
        std::shared_ptr<RtcMediaConnection> held = connection;
        request(connection, [held](RtcRoomManager& m, const rtc::StatisticsReport& r) {
            m.parsePullStats(r, held, false);
        });
    }
    for (const auto& [key, connection] : audioPeerConnectionClients_) {
        if (!connection)
            continue;
        std::shared_ptr<RtcMediaConnection> held = connection;
        request(connection, [held](RtcRoomManager& m, const rtc::StatisticsReport& r) {
            m.parsePullStats(r, held, true);
        });
    }

    // Fetched before `mediaInfosLock` is taken, so this lookup does not run inside that lock.
    const QString share = shareNumber().value_or(QString());
    std::vector<MediaInfo> rows;
    {
        std::lock_guard guard(mediaInfosLock);
        for (const auto& [key, row] : mediaInfos_) {
            const QString lower = row.number.toLower();
            // A stored row is not necessarily a live one. It is delivered if its number contains
            // "local" or "remote" in either case, is the key of a current pull connection, or
            // equals the current share number. The empty check stops a row with an empty number
            // from matching when there is no share.
            const bool reported = lower.contains(QLatin1String("local")) || lower.contains(QLatin1String("remote")) ||
                                  audioPeerConnectionClients_.count(row.number) ||
                                  videoPeerConnectionClients_.count(row.number) ||
                                  (!share.isEmpty() && row.number == share);
            if (reported)
                rows.push_back(row);
        }
    }
    // By code point: digits, then capitals, then small letters.
    std::stable_sort(rows.begin(), rows.end(), [](const MediaInfo& a, const MediaInfo& b) {
        // Characters are compared one by one, not as numbers: "1001" comes before "Local1", which
        // comes before "remote", but "Local10" would come before "Local2".
        return QString::compare(a.number, b.number, Qt::CaseSensitive) < 0;
    });
    // The listeners get the local copy after `mediaInfosLock` is released, so a slow listener does
    // not hold up the parsers.
    notifyDelegates<RTCClientProtocol>(lock_, signalDelegates,
                                       [&rows](RTCClientProtocol& d) { d.didUpdateMediaStats(rows); });
    std::shared_ptr<ShareInputProtocol> shareDelegate;
    {
        // The weak delegate is turned into a strong one under `lock_` and called outside it. It
        // therefore stays alive for the call and can take the lock itself.
        std::lock_guard guard(lock_);
        shareDelegate = shareDelegate_.lock();
    }
    if (shareDelegate)
        shareDelegate->shareRoomMediaStats(rows);
}

// Works in two passes under one lock. Audio and inbound video are folded in as they are met;
// outbound video is only collected, because ranking by size needs the complete set before a row
// can be chosen.
void RtcRoomManager::parseUpStats(const rtc::StatisticsReport& report)
{
    namespace G = MediaStatsGroups;
    using R = RTCStatsSafeReader;
    std::lock_guard guard(mediaInfosLock);
    // Returns a copy, or a blank row for an unknown key. Looking up a key therefore adds nothing
    // to the map; a row is written back only when a matching entry turns up.
    const auto stored = [this](const QString& key) {
        const auto it = mediaInfos_.find(key);
        return it != mediaInfos_.end() ? it->second : MediaInfo(QString());
    };
    // The working copies start from the stored rows, so a field that this report does not touch
    // keeps its earlier value.
    MediaInfo remote = stored(QStringLiteral("remote"));
    MediaInfo localAudio = stored(QStringLiteral("LocalAudio"));
    MediaInfo remoteAudio = stored(QStringLiteral("RemoteAudio"));

    // Each outbound video entry belongs to its own encoding: by its track id
    // when the report names it, else by size, largest first (the encodings'
    // order). It never lands on the share row.
    std::vector<const rtc::Statistics*> outboundVideo;
    for (const auto* entry : R::statistics(report)) {
        const auto mediaType = R::string(*entry, "mediaType");
        if (!mediaType)
            continue;
        if (meetingStatsIsKind(*entry, "outbound-rtp", *mediaType, "audio")) {
            G::codec(report, *entry, localAudio);
            G::bytes(*entry, "bytesSent", localAudio);
            G::packets(*entry, "packetsSent", false, localAudio);
            G::roundTrip(report, *entry, false, localAudio);
            mediaInfos_[QStringLiteral("LocalAudio")] = localAudio;
        } else if (meetingStatsIsKind(*entry, "inbound-rtp", *mediaType, "audio")) {
            G::codec(report, *entry, remoteAudio);
            G::bytes(*entry, "bytesReceived", remoteAudio);
            G::packets(*entry, "packetsReceived", false, remoteAudio);
            G::roundTrip(report, *entry, false, remoteAudio);
            G::audioDelay(*entry, remoteAudio);
            mediaInfos_[QStringLiteral("RemoteAudio")] = remoteAudio;
        } else if (meetingStatsIsKind(*entry, "outbound-rtp", *mediaType, "video")) {
            // Both dimensions must be present, since `area` below dereferences them without a
            // check. An entry without a size is left out of the ranking as well.
            if (R::integer(*entry, "frameWidth") && R::integer(*entry, "frameHeight"))
                outboundVideo.push_back(entry);
        } else if (meetingStatsIsKind(*entry, "inbound-rtp", *mediaType, "video")) {
            G::codec(report, *entry, remote);
            G::frameSize(*entry, remote);
            G::framesIn(*entry, remote);
            G::bytes(*entry, "bytesReceived", remote);
            G::packets(*entry, "packetsReceived", false, remote);
            G::roundTrip(report, *entry, false, remote);
            G::decoder(*entry, remote);
            mediaInfos_[QStringLiteral("remote")] = remote;
        }
    }

    const auto area = [](const rtc::Statistics* e) {
        return *RTCStatsSafeReader::integer(*e, "frameWidth") * *RTCStatsSafeReader::integer(*e, "frameHeight");
    };
    // Only this copy is sorted; `outboundVideo` keeps the report's order. Entries of equal area
    // also stay in report order, because the sort is stable.
    std::vector<const rtc::Statistics*> bySize = outboundVideo;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&area](const rtc::Statistics* a, const rtc::Statistics* b) { return area(a) > area(b); });
    for (const auto* entry : outboundVideo) {
        std::optional<QString> key;
        if (const auto track = R::string(*entry, "trackIdentifier")) {
            const QString id = QString::fromStdString(*track);
            if (id.startsWith(QLatin1String("ARDAMSv"))) {
                bool ok = false;
                // The prefix "ARDAMSv" has 7 characters, so "ARDAMSv0" gives k = 0 and the key
                // "Local1". A suffix that is missing or not a number leaves `ok` false, and the
                // size rank decides instead.
                const int k = id.mid(7).toInt(&ok);
                if (ok && k >= 0)
                    key = meetingStatsLocalKey(std::size_t(k));
            }
        }
        // The entry's position in the sorted copy becomes its index. For 1280x720 (921600) and
        // 640x360 (230400), the larger maps to "Local1" and the smaller to "Local2". The search
        // always succeeds, as both vectors hold the same pointers.
        if (!key)
            key = meetingStatsLocalKey(std::size_t(std::find(bySize.begin(), bySize.end(), entry) - bySize.begin()));
        // Outbound video only refreshes an existing row of type "2"; with no such row the entry is
        // dropped, not turned into a new row.
        const auto it = mediaInfos_.find(*key);
        if (it == mediaInfos_.end() || it->second.type != QLatin1String("2"))
            continue;
        MediaInfo row = it->second;
        G::frameSize(*entry, row);
        G::bytes(*entry, "bytesSent", row);
        G::packets(*entry, "packetsSent", false, row);
        G::framesOut(*entry, row);
        G::encoder(*entry, row);
        G::roundTrip(report, *entry, true, row);
        it->second = row;
    }
}

// Folds the outbound video of the share connection into the row named by its number. If that row
// is missing it is created, but only once a matching entry is found.
void RtcRoomManager::parseShareStats(const rtc::StatisticsReport& report)
{
    namespace G = MediaStatsGroups;
    using R = RTCStatsSafeReader;
    // This runs later than the request, so the share may have ended in between and the member has
    // to be checked again.
    if (!sharePeerConnectionClient_)
        return;
    const QString number = sharePeerConnectionClient_->number().value_or(QString());
    if (number.isEmpty())
        return;
    std::lock_guard guard(mediaInfosLock);
    const auto it = mediaInfos_.find(number);
    MediaInfo row = it != mediaInfos_.end() ? it->second : MediaInfo(QString());
    // A blank row starts with an empty number, and the delivery selects rows by this field rather
    // than by the map key.
    row.number = number;
    for (const auto* entry : R::statistics(report)) {
        const auto mediaType = R::string(*entry, "mediaType");
        if (!mediaType || !meetingStatsIsKind(*entry, "outbound-rtp", *mediaType, "video"))
            continue;
        G::frameSize(*entry, row);
        G::bytes(*entry, "bytesSent", row);
        G::packets(*entry, "packetsSent", false, row);
        G::framesOut(*entry, row);
        G::encoder(*entry, row);
        G::roundTrip(report, *entry, true, row);
        mediaInfos_[number] = row;
    }
}

// Serves both kinds of pull connection: `audio` selects the media type to accept and the figures
// to read. Entries of the other type are ignored.
void RtcRoomManager::parsePullStats(const rtc::StatisticsReport& report,
                                    const std::shared_ptr<RtcMediaConnection>& connection, bool audio)
{
    namespace G = MediaStatsGroups;
    using R = RTCStatsSafeReader;
    // A missing connection and a missing number both become an empty string, so one check covers
    // the two cases.
    const QString number = connection ? connection->number().value_or(QString()) : QString();
    if (number.isEmpty())
        return;
    std::lock_guard guard(mediaInfosLock);
    const auto it = mediaInfos_.find(number);
    // A pull never creates its row (it may have been dropped meanwhile).
    if (it == mediaInfos_.end())
        return;
    // The fields are filled in on a copy, which is stored after each matching entry. Several
    // matching entries build on one another in report order.
    MediaInfo row = it->second;
    for (const auto* entry : R::statistics(report)) {
        const auto mediaType = R::string(*entry, "mediaType");
        if (!mediaType || !meetingStatsIsKind(*entry, "inbound-rtp", *mediaType, audio ? "audio" : "video"))
            continue;
        G::codec(report, *entry, row);
        if (audio) {
            G::bytes(*entry, "bytesReceived", row);
            G::packets(*entry, "packetsReceived", false, row);
            G::roundTrip(report, *entry, false, row);
            G::audioDelay(*entry, row);
        } else {
            G::frameSize(*entry, row);
            G::framesIn(*entry, row);
            G::bytes(*entry, "bytesReceived", row);
            G::packets(*entry, "packetsReceived", false, row);
            G::roundTrip(report, *entry, true, row);
            G::decoder(*entry, row);
        }
        mediaInfos_[number] = row;
    }
}
