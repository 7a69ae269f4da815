/*
 * Keeps the full member list and its searched subset in step, and derives row texts, menu items
 * and chat permission from member records. setMembers and setSearch both end in filter(), so a new
 * list keeps the current search and a new search runs over the full list. Entries of members_ are
 * non-null and carry a member, which filter() and speakersLine() rely on when they dereference
 * without a test.
 */
#include "meeting_panels/MemberListModel.h"

#include "core/Settings.h"
#include "core/Tools.h"
#include "l10n/Localizer.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace panels {

namespace {

QString memberListText(const char* key)
{
    return l10n::Localizer::shared().text(QString::fromLatin1(key));
}

} // namespace

QString ownNumber()
{
    return Settings::ownNumber().value_or(QString());
}

ChatAuthority chatAuthority(const XmppJoinRoomItem* room)
{
    // The links are tested from the outside in, because each test dereferences the one before it.
    if (!room || !room->roomInfo || !room->roomInfo->room_status || !room->roomInfo->room_status->chatPermission)
        return ChatAuthority::freedom;
    return fromRaw<ChatAuthority>(*room->roomInfo->room_status->chatPermission).value_or(ChatAuthority::freedom);
}

void MemberListModel::setMembers(const Sources& list, const ConferenceViewModelPtr& scVM)
{
    // A missing source or number reads as no device share, so the list then stays unfiltered by
    // type.
    const bool deviceShare = scVM && scVM->member && scVM->member->number.value_or(QString()).startsWith(QLatin1String("109"));
    // `list` must not be members() itself, since this would empty it before the loop reads it.
    members_.clear();
    for (const auto& vm : list) {
        if (!vm || !vm->member)
            continue;
        // A row without a type compares as "" and is dropped too while a device shares.
        if (deviceShare && vm->member->stType.value_or(QString()) != QLatin1String("normal"))
            continue;
        members_.push_back(vm);
    }
    scVM_ = scVM;
    filter();
}

void MemberListModel::setSearch(const QString& text)
{
    search_ = text;
    filter();
}

void MemberListModel::filter()
{
    if (search_.isEmpty()) {
        dataSource_ = members_;
        return;
    }
    dataSource_.clear();
    const QString lower = search_.toLower();
    for (const auto& vm : members_) {
        const auto& m = *vm->member;
        // The number is matched as a substring against the text as typed: "12" finds "5123". The
        // name is compared in lower case on both sides.
        if (m.nickName.value_or(QString()).toLower().contains(lower) || m.number.value_or(QString()).contains(search_))
            dataSource_.push_back(vm);
    }
}

// Reads members_ rather than dataSource_, so a search does not change the line. With nobody
// speaking only the localised label remains.
QString MemberListModel::speakersLine() const
{
    QStringList names;
    for (const auto& vm : members_) {
        if (names.size() == 3)
            break;
        if (isSpeaking(*vm))
            names << vm->member->nickName.value_or(QString());
    }
    return memberListText("cur_speakers") + names.join(QLatin1Char(','));
}

bool isSpeaking(const ConferenceViewModel& source)
{
    return source.member && !source.member->isCloseMic && source.voiceLevel > 0;
}

ConferenceViewModelPtr loudestSpeaker(const Sources& sources)
{
    ConferenceViewModelPtr loudest;
    // The strict comparison keeps the earlier of equals: for speaking members at levels 3, 5, 5
    // the second entry wins. Null entries are skipped here, so unfiltered lists may be passed.
    for (const auto& vm : sources)
        if (vm && isSpeaking(*vm) && (!loudest || vm->voiceLevel > loudest->voiceLevel))
            loudest = vm;
    return loudest;
}

QString memberDisplayName(const Participants& m)
{
    const QString nick = m.nickName.value_or(QString());
    const QString role = m.idType.value_or(QString());
    QString title;
    if (role == QLatin1String("host"))
        title = memberListText("host_title");
    else if (role == QLatin1String("cohost"))
        title = memberListText("cohost_title");
    // Presence of a title stands for host or co-host here; the presenter text joins it inside the
    // same brackets instead of opening a second pair.
    if (!title.isEmpty())
        return m.isPresenter ? nick + u'(' + title + u',' + memberListText("presenter") + u')' : nick + u'(' + title + u')';
    if (m.isPresenter)
        return nick + u'(' + memberListText("presenter") + u')';
    return nick;
}

int privateButtonWidth(const QString& title)
{
    QFont font(QStringLiteral("PingFangSC-Regular"));
    font.setPixelSize(12);
    // The rectangle has no width, but without a wrap flag the text simply overflows it and the
    // result is its full width. A title 48.3 wide gives 68.3, rounded up to 69; one 35 wide gives
    // 55 and is raised to 60.
    const QRectF r = QFontMetricsF(font).boundingRect(QRectF(0, 0, 0, 30), Qt::AlignLeft, title);
    return std::max(60, int(std::ceil(20 + r.width())));
}

// Items are returned in display order, and the viewer's role is not consulted. An ordinary member
// with an open camera gets chat_private, req_mute_video, set_presenter, set_cohost and
// kickout_meeting, provided the number is no device number and the member is not screen-only. The
// share row of a host gets nothing, so callers must cope with an empty result.
std::vector<MemberMenuItem> buildOprMenuItems(const Participants& m, const QString& own)
{
    const QString role = m.idType.value_or(QString());
    const bool host = role == QLatin1String("host");
    const bool cohost = role == QLatin1String("cohost");
    const bool shareRow = m.stType.value_or(QString()) == QLatin1String("scSHARE");
    const auto presenterKey = m.isPresenter ? QStringLiteral("cancel_presenter") : QStringLiteral("set_presenter");
    std::vector<MemberMenuItem> items;
    // Without the second test, a member lacking a number would pass for the own row whenever no
    // own number is stored.
    if (m.number.value_or(QString()) == own && !own.isEmpty()) {
        items.push_back({QStringLiteral("modify_tempNickname"), MemberAction::rename});
        if (host || cohost)
            items.push_back({presenterKey, MemberAction::presenter});
        return items;
    }
    if (!shareRow && !Tools::isDeviceNumber(m.number))
        items.push_back({QStringLiteral("chat_private"), MemberAction::chatPrivate});
    if (!shareRow && !m.isScreenOnly) {
        items.push_back({m.isCloseVideo ? QStringLiteral("req_open_video") : QStringLiteral("req_mute_video"),
                         MemberAction::video});
        items.push_back({presenterKey, MemberAction::presenter});
        if (!host)
            items.push_back({cohost ? QStringLiteral("cancel_cohost") : QStringLiteral("set_cohost"), MemberAction::cohost});
    }
    // A co-host has to lose that role before this item appears.
    if (!host && !cohost)
        items.push_back({QStringLiteral("kickout_meeting"), MemberAction::kickout});
    return items;
}

QString chatPrivateRefusal(ChatAuthority authority, bool targetIsLeader, bool viewerIsLeader)
{
    switch (authority) {
    case ChatAuthority::freedom:
        return {};
    case ChatAuthority::publicOnly:
        // One leader on either side is enough here and in the next case; under forbidden only the
        // viewer's role counts, so an ordinary member cannot write to the host either.
        return targetIsLeader || viewerIsLeader ? QString() : QStringLiteral("publish_only");
    case ChatAuthority::privateToHost:
        return targetIsLeader || viewerIsLeader ? QString() : QStringLiteral("private_toHost");
    case ChatAuthority::forbidden:
        return viewerIsLeader ? QString() : QStringLiteral("forbidden");
    }
    return {};
}

QRect memberCardRect(const QRect& list, int rowTop, int availWidth)
{
    // Uses x + width because QRect::right() is one less. For a list at x 1000, 300 wide, the card
    // needs 1590: with 1600 available it sits at 1305, with 1500 at 710, where it ends 10 before
    // the list.
    const int right = list.x() + list.width();
    const int x = right + 290 <= availWidth ? right + 5 : list.x() - 290;
    return QRect(x, list.y() + rowTop, 280, 80);
}

} // namespace panels
