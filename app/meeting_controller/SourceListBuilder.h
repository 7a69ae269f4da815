#pragma once

// Turns a room snapshot into the ordered source list of the meeting page:
// who is shown, in which order, which source objects are reused, and the
// large and small source of the share layout. Pure: reads only its input,
// so it may run on a worker; the caller commits the result on the main thread.

#include "meeting_window/ConferenceViewModel.h"
#include "meeting_window/RoomViewStyle.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class XmppJoinRoomItem;

// The last share update of the page. Equal when the same case, and for
// initInfo also the same number and nick name.
struct ShareUpdateType {
    enum class Kind { initInfo, puase, resume, none };
    Kind kind = Kind::none;
    QString number;
    QString nickName;

    static ShareUpdateType none() { return {}; }
    static ShareUpdateType initInfo(QString number, QString nickName)
    {
        return {Kind::initInfo, std::move(number), std::move(nickName)};
    }
    friend bool operator==(const ShareUpdateType& a, const ShareUpdateType& b)
    {
        return a.kind == b.kind && (a.kind != Kind::initInfo || (a.number == b.number && a.nickName == b.nickName));
    }
};

using ParticipantPtr = std::shared_ptr<Participants>;

// Copies of what the rebuild reads of the room, taken on the caller's thread.
struct RoomSnapshot {
    QString presenter;
    std::vector<ParticipantPtr> participants;
    ParticipantPtr myself;

    // Deep copies of the records; null without a room.
    static std::optional<RoomSnapshot> of(const XmppJoinRoomItem* room);
};

struct CachedUserSnapshot {
    std::optional<QString> qpNum;
    std::optional<QString> nickName;
    std::optional<QString> avatarID;
};

// True when `a` stands before `b`: host, co-host, then microphone before
// camera with a presenter (camera before microphone without), then joinIdx.
bool sourcePrecedes(const Participants& a, const Participants& b, bool roomHasPresenter);

struct SourceBuildInput {
    RoomSnapshot room;
    std::optional<CachedUserSnapshot> curUser;
    QString tempNickName;
    QString effectiveNickName;
    // The saved own number ("" when none is saved).
    QString ownNumber;
    // Sources of the previous build, with the numbers they were built for.
    std::vector<std::pair<QString, ConferenceViewModelPtr>> previous;
    ShareUpdateType shareUpdateType;
    bool overlayOpen = false; // an annotation overlay is open
    bool isShareWB = false;   // ... and it belongs to the own share
};

struct SourceBuildResult {
    ConferenceSources sources;
    // The numbers the sources were built for, in the same order.
    QStringList numbers;
    std::vector<ParticipantPtr> chatMemList;
    ConferenceViewModelPtr large;
    ConferenceViewModelPtr small;
    ShareUpdateType shareUpdateType;
    std::optional<bool> isScreenSharePuased;
    // Reused sources and the records they take, applied on commit.
    std::vector<std::pair<ConferenceViewModelPtr, ParticipantPtr>> memberWrites;
    // The own source of a first build: it gets the local preview on commit.
    ConferenceViewModelPtr ownPreview;
    // Sources whose relays are refreshed after the member writes.
    std::vector<ConferenceViewModelPtr> relayPushes;
    bool closeWhiteboard = false;
};

class SourceListBuilder {
public:
    static SourceBuildResult build(const SourceBuildInput& input);
    // The local user's record: 13 entries from the cached user and the room's own record.
    static ParticipantPtr ownRecord(const CachedUserSnapshot& user, const RoomSnapshot& room,
                                    const QString& tempNickName, const QString& effectiveNickName);
};
