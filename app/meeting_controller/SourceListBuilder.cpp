/*
 * Orders a room snapshot's participants, drops duplicate numbers, pairs each remaining record with
 * a source object and picks the large and small source. It works on the snapshot's copies, so its
 * edits to a record's microphone flag and role stay off the room's records. Source objects of the
 * previous build are reused by number, but their new records are only listed in memberWrites, so
 * during the build the record beside a source is current, not the source's own member.
 */
#include "meeting_controller/SourceListBuilder.h"

#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace {

QString sourceText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// A record without a stream type is not normal, so build treats it as a share.
bool isNormalStream(const Participants& p)
{
    return p.stType && *p.stType == QLatin1String("normal");
}

using SourceRule = std::function<bool(const Participants&, const Participants&)>;

// The lists differ just in the rank of microphone and camera: someone with only the microphone
// open precedes someone with only the camera open when there is a presenter, and follows without
// one.
const std::vector<SourceRule>& sourceRules(bool roomHasPresenter)
{
    static const SourceRule host = [](const Participants& x, const Participants& y) {
        return sourceText(x.idType) == QLatin1String("host") && sourceText(y.idType) != QLatin1String("host");
    };
    static const SourceRule cohost = [](const Participants& x, const Participants& y) {
        return sourceText(x.idType) == QLatin1String("cohost") && sourceText(y.idType) != QLatin1String("cohost");
    };
    static const SourceRule mic = [](const Participants& x, const Participants& y) {
        return !x.isCloseMic && y.isCloseMic;
    };
    static const SourceRule camera = [](const Participants& x, const Participants& y) {
        return !x.isCloseVideo && y.isCloseVideo;
    };
    static const SourceRule joinOrder = [](const Participants& x, const Participants& y) {
        return x.joinIdx < y.joinIdx;
    };
    static const std::vector<SourceRule> withPresenter{host, cohost, mic, camera, joinOrder};
    static const std::vector<SourceRule> withoutPresenter{host, cohost, camera, mic, joinOrder};
    return roomHasPresenter ? withPresenter : withoutPresenter;
}

struct SourceEntry {
    ConferenceViewModelPtr vm;
    ParticipantPtr rec;
};

} // namespace

std::optional<RoomSnapshot> RoomSnapshot::of(const XmppJoinRoomItem* room)
{
    if (!room)
        return std::nullopt;
    RoomSnapshot snap;
    if (room->roomInfo) {
        if (room->roomInfo->room_status)
            snap.presenter = sourceText(room->roomInfo->room_status->presenter);
        // Null entries are dropped here, so build can dereference the records unchecked.
        if (room->roomInfo->participants_exist)
            for (const auto& p : *room->roomInfo->participants_exist)
                if (p)
                    snap.participants.push_back(std::make_shared<Participants>(*p));
    }
    if (room->myself_info)
        snap.myself = std::make_shared<Participants>(*room->myself_info);
    return snap;
}

// The first rule that separates the two decides; asking it both ways keeps a lower rule from
// overturning it. A full tie gives false in both directions, which the sort needs.
bool sourcePrecedes(const Participants& a, const Participants& b, bool roomHasPresenter)
{
    for (const auto& rule : sourceRules(roomHasPresenter)) {
        if (rule(a, b))
            return true;
        if (rule(b, a))
            return false;
    }
    return false;
}

// Role, join data and device flags come from the room's own record, or from a default one if the
// room has none. The nick name is the first non-empty of temporary, effective and cached.
ParticipantPtr SourceListBuilder::ownRecord(const CachedUserSnapshot& user, const RoomSnapshot& room,
                                            const QString& tempNickName, const QString& effectiveNickName)
{
    const Participants myself = room.myself ? *room.myself : Participants();
    QString nick = tempNickName;
    if (nick.isEmpty())
        nick = effectiveNickName;
    if (nick.isEmpty())
        nick = sourceText(user.nickName);
    const QString qpNum = sourceText(user.qpNum);
    nlohmann::json d;
    d["number"] = qpNum.toStdString();
    d["nickName"] = nick.toStdString();
    d["avatarID"] = sourceText(user.avatarID).toStdString();
    d["stType"] = "normal";
    d["idType"] = sourceText(myself.idType).toStdString();
    d["isPresenter"] = user.qpNum.has_value() && *user.qpNum == room.presenter;
    d["joinIdx"] = myself.joinIdx;
    d["joinTime"] = sourceText(myself.joinTime).toStdString();
    d["isCloseVideo"] = myself.isCloseVideo;
    d["isCloseMic"] = myself.isCloseMic;
    d["isCloseSpeaker"] = myself.isCloseSpeaker;
    d["isHideWin"] = false;
    d["isScreenOnly"] = myself.isScreenOnly;
    return Participants::modelObjectWithDictionary(d);
}

SourceBuildResult SourceListBuilder::build(const SourceBuildInput& in)
{
    SourceBuildResult out;
    out.shareUpdateType = in.shareUpdateType;
    const QString& presenter = in.room.presenter;
    const bool hasPresenter = !presenter.isEmpty();
    const QString& own = in.ownNumber;

    std::vector<ParticipantPtr> list = in.room.participants;
    // Stable, so records tied on all rules keep the room's order.
    std::stable_sort(list.begin(), list.end(), [hasPresenter](const ParticipantPtr& a, const ParticipantPtr& b) {
        return sourcePrecedes(*a, *b, hasPresenter);
    });
    // Inserted after the sort, so the own record leads whatever its role, and as the first of its
    // number it displaces the room's copy below: 1001, 1002, 1001 becomes 1001, 1002.
    if (in.curUser)
        list.insert(list.begin(), ownRecord(*in.curUser, in.room, in.tempNickName, in.effectiveNickName));

    // The first record of each number stays; the share of the own screen is
    // left out, but only with a saved own number (else every camera would go).
    std::vector<ParticipantPtr> kept;
    QStringList seen;
    for (const auto& rec : list) {
        const QString number = sourceText(rec->number);
        if (seen.contains(number))
            continue;
        // Marked before the own-share test, so a skipped record still blocks later ones with its
        // number.
        seen.push_back(number);
        if (!own.isEmpty() && sourceText(rec->scSourceNumber) == own)
            continue;
        kept.push_back(rec);
    }
    out.chatMemList = kept;

    std::vector<SourceEntry> entries;
    SourceEntry* presenterEntry = nullptr;
    SourceEntry* shareEntry = nullptr;
    std::optional<SourceEntry> companion;
    const bool firstBuild = in.previous.empty();
    // Pointers into entries are kept below, so it must not reallocate while it grows.
    entries.reserve(kept.size());
    for (const auto& rec : kept) {
        const QString number = sourceText(rec->number);
        ConferenceViewModelPtr vm;
        if (!firstBuild) {
            const auto found = std::find_if(in.previous.begin(), in.previous.end(),
                                            [&](const auto& prev) { return prev.first == number; });
            if (found != in.previous.end()) {
                vm = found->second;
                out.memberWrites.emplace_back(vm, rec);
            }
        }
        if (!vm)
            vm = ConferenceViewModel::make(rec);
        entries.push_back({vm, rec});
        SourceEntry* entry = &entries.back();
        // On a first build the own record's flag makes it the presenter; later builds compare
        // numbers. The companion set here is provisional, and the layout steps below may replace
        // or clear it.
        if (firstBuild && number == own) {
            out.ownPreview = vm;
            if (rec->isPresenter)
                presenterEntry = entry;
            if (hasPresenter)
                companion = *entry;
        } else {
            if (number == presenter)
                presenterEntry = entry;
            if (!firstBuild && number == own && hasPresenter)
                companion = *entry;
        }
        // With several shares, the last in list order wins.
        if (!isNormalStream(*rec))
            shareEntry = entry;
    }

    std::optional<SourceEntry> largeEntry;
    std::optional<SourceEntry> x;
    // Only an update of kind none becomes initInfo, so a pause or an earlier initInfo survives a
    // rebuild, while a share under the own number resets it to none.
    const auto shareWithSharer = [&](const SourceEntry& s) {
        if (sourceText(s.rec->scSourceNumber).isEmpty())
            companion.reset();
        const QString number = sourceText(s.rec->number);
        if (number == own)
            out.shareUpdateType = ShareUpdateType::none();
        else if (out.shareUpdateType.kind == ShareUpdateType::Kind::none)
            out.shareUpdateType = ShareUpdateType::initInfo(number, sourceText(s.rec->nickName));
        largeEntry = s;
        x = s;
    };
    if (!shareEntry && !presenterEntry) {
        out.shareUpdateType = ShareUpdateType::none();
        out.closeWhiteboard = in.overlayOpen && !in.isShareWB;
    } else if (!shareEntry) {
        out.shareUpdateType = ShareUpdateType::none();
        largeEntry = *presenterEntry;
        x = *presenterEntry;
    } else if (!presenterEntry) {
        shareWithSharer(*shareEntry);
    } else if (sourceText(shareEntry->rec->number).contains(sourceText(presenterEntry->rec->number))) {
        // The share's number contains the presenter's, as 61001 contains 1001, so the share takes
        // the large place.
        shareWithSharer(*shareEntry);
    } else {
        // Copied first, since erasing shifts the entries and presenterEntry could then point at
        // another one. The non-normal streams leave the sources, but chatMemList keeps them.
        const SourceEntry p = *presenterEntry;
        std::erase_if(entries, [](const SourceEntry& e) { return !isNormalStream(*e.rec); });
        out.shareUpdateType = ShareUpdateType::none();
        largeEntry = p;
        x = p;
    }

    if (x) {
        const ParticipantPtr& xr = x->rec;
        const QString scSource = sourceText(xr->scSourceNumber);
        if (scSource.isEmpty()) {
            // The same record gets a second, new source as companion, so one number fills both
            // places.
            const QString number = sourceText(xr->number);
            if ((number.startsWith(QLatin1Char('6')) || number.startsWith(QLatin1Char('8')))
                && sourceText(xr->stType) != QLatin1String("scCamera"))
                companion = SourceEntry{ConferenceViewModel::make(xr), xr};
        } else {
            companion.reset();
            for (const auto& e : entries)
                if (sourceText(e.rec->number) == scSource) {
                    companion = e;
                    break;
                }
            // The large record takes on its companion's microphone state and role; without a
            // companion it counts as a muted publisher. The record is shared, so chatMemList shows
            // these edits too.
            xr->isCloseMic = companion ? companion->rec->isCloseMic : true;
            xr->idType = companion ? sourceText(companion->rec->idType) : QStringLiteral("publisher");
            out.isScreenSharePuased = companion && (companion->rec->isScreenPausing || xr->isScreenPausing);
        }
        out.relayPushes.push_back(x->vm);
        if (companion)
            out.relayPushes.push_back(companion->vm);
        out.large = largeEntry->vm;
        out.small = companion ? companion->vm : nullptr;
    }

    for (const auto& e : entries) {
        // The number is taken from the record because a reused source may still hold its old
        // member; the next build matches against it.
        out.sources.push_back(e.vm);
        out.numbers.push_back(sourceText(e.rec->number));
    }
    return out;
}
