#pragma once

// The rules of the member list, free of widgets: which sources are listed,
// the search, the speakers line, the role suffix of a row, the operation menu
// of a row and the private-chat permission.

#include "meeting_window/ConferenceViewModel.h"
#include "media/RoomCodes.h"

#include <QRect>
#include <QString>

#include <vector>

class XmppJoinRoomItem;

namespace panels {

using Sources = std::vector<ConferenceViewModelPtr>;

// The own account number ("" when none is stored).
QString ownNumber();

// The room's chat permission; freedom without a record or for an unknown text.
ChatAuthority chatAuthority(const XmppJoinRoomItem* room);

class MemberListModel {
public:
    // A share source numbered "109..." keeps only camera ("normal") rows.
    void setMembers(const Sources& list, const ConferenceViewModelPtr& scVM);
    // Name ignoring case, number exact; an empty text lists every member.
    void setSearch(const QString& text);

    const Sources& members() const { return members_; }
    const Sources& dataSource() const { return dataSource_; }
    const ConferenceViewModelPtr& scVM() const { return scVM_; }
    const QString& search() const { return search_; }
    bool searching() const { return !search_.isEmpty(); }

    // The nicknames after the localised "cur_speakers": up to 3 members with
    // an open microphone and a level above 0, in list order, ","-joined.
    QString speakersLine() const;

private:
    void filter();

    Sources members_;
    Sources dataSource_;
    ConferenceViewModelPtr scVM_;
    QString search_;
};

// A member speaks while its microphone is open and its level is above 0.
bool isSpeaking(const ConferenceViewModel& source);
// The loudest of the speaking members (the first of equals), or none.
ConferenceViewModelPtr loudestSpeaker(const Sources& sources);

// Nickname with the localised role suffix: "(host_title,presenter)" and the like.
QString memberDisplayName(const Participants& member);
// The width of the private-chat button for its title.
int privateButtonWidth(const QString& title);

// One item of a row's operation menu.
enum class MemberAction { rename, presenter, chatPrivate, video, cohost, kickout };
struct MemberMenuItem {
    QString titleKey;
    MemberAction action;
    friend bool operator==(const MemberMenuItem&, const MemberMenuItem&) = default;
};
// The items for `member`, whose own row it is when its number is `own`.
std::vector<MemberMenuItem> buildOprMenuItems(const Participants& member, const QString& own);

// Empty when the private chat may open, else the key of the refusal toast.
QString chatPrivateRefusal(ChatAuthority authority, bool targetIsLeader, bool viewerIsLeader);

// The member card beside the list window `list` (top-left geometry): right of
// it when 290 points fit before `availWidth`, else left; top level with `rowTop`.
QRect memberCardRect(const QRect& list, int rowTop, int availWidth);

} // namespace panels
