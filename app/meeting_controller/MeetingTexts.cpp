/*
 * Builds the meeting's title and its invitation from the room record and localised strings. The
 * invitation takes its subject line from meetingTitle(), so a change to the suffix rule shows in
 * both.
 */
#include "meeting_controller/MeetingTexts.h"

#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

QString meetingTitle(const XmppJoinRoomItem* room)
{
    if (!room || !room->roomInfo)
        return QString();
    // Room information without a status, or a status without a name, gives an empty name, which
    // matches no suffix and is returned as it is.
    const auto& status = room->roomInfo->room_status;
    const QString name = status ? status->roomName.value_or(QString()) : QString();
    static const QStringList suffixes{QStringLiteral("的云会议"), QStringLiteral("的雲會議"),
                                      QStringLiteral("'s meeting")};
    // The first match returns. "Ann's meeting" ends with the third suffix, so chopped() leaves
    // "Ann" and the localised text follows; a name that merely contains a suffix is kept whole.
    for (const auto& suffix : suffixes)
        if (name.endsWith(suffix))
            return name.chopped(suffix.size()) + l10n::text(QStringLiteral("the_meeting"));
    return name;
}

QString invitationText(const XmppJoinRoomItem* room, const QString& ownName, const QString& link)
{
    if (!room || !room->roomInfo || !room->roomInfo->room_status)
        return QString();
    const auto& status = *room->roomInfo->room_status;
    const auto tr = [](const char* key) { return l10n::text(QString::fromLatin1(key)); };
    const QString indent(4, QLatin1Char(' '));
    const QString password = status.password.value_or(QString());
    QString text = QStringLiteral("\n");
    text += indent + ownName + tr("book_invite_title") + QLatin1Char('\n');
    text += indent + tr("book_meeting_subject_title") + QStringLiteral(": ") + meetingTitle(room) + QLatin1Char('\n');
    text += indent + tr("book_meeting_join_link") + QLatin1Char('\n');
    text += indent + link + QStringLiteral("\n\n");
    text += indent + tr("room_numebr") + QStringLiteral(": ") + addBlank(status.roomId.value_or(QString())) +
            QLatin1Char('\n');
    // An absent password and an empty one both print the localised text of the key "none".
    text += indent + tr("book_meeting_join_pwd") + QStringLiteral(": ") + (password.isEmpty() ? tr("none") : password) +
            QStringLiteral("\n\n");
    text += indent + tr("app_download_address") + QStringLiteral(": ") + QLatin1Char('\n');
    text += indent + tr("download_url") + QLatin1Char('\n');
    return text;
}
