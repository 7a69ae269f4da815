#pragma once

// Names of the application-wide notifications posted on
// rt::NotificationCenter::defaultCenter(). A post carries no object and no
// user information unless noted.

#include "l10n/Localizer.h"

#include <QString>

// The localiser's own name, posted by it after every language change.
inline const QString k_Language_Change_Notify_Name = l10n::Localizer::languageChangeNotificationName();
inline const QString k_Login_Notify_Name = QStringLiteral("login_notify");
inline const QString k_Logout_Notify_Name = QStringLiteral("logout_notify");
inline const QString k_LoadContact_Notify_Name = QStringLiteral("k_LoadContact_Notify_Name");
inline const QString k_Phone_Change_Notify_Name = QStringLiteral("phone_change_notify");
inline const QString k_Email_Change_Notify_Name = QStringLiteral("email_change_notify");
inline const QString k_Nickname_Change_Notify_Name = QStringLiteral("nickname_change_notify");
// From the profile view model: object is the new avatar image; else none.
inline const QString k_Avatar_Change_Notify_Name = QStringLiteral("avatar_change_notify");
inline const QString k_App_Terminal_Notify_Name = QStringLiteral("app_terminal_notify");
inline const QString kAddMeetingRecordNotify = QStringLiteral("kAddMeetingRecordNotify");
inline const QString kJoinRoomSuccessNotify = QStringLiteral("kJoinRoomSuccessNotify");
inline const QString kExitRoomSuccessNotify = QStringLiteral("kExitRoomSuccessNotify");
inline const QString kJoinRoomPwdErrorNotify = QStringLiteral("kJoinRoomPwdErrorNotify");
inline const QString kP2PToRoomNotify = QStringLiteral("kP2PToRoomNotify");
inline const QString kCloseMemberPanelNotify = QStringLiteral("kCloseMemberPanelNotify");
inline const QString k_Join_Meeting_Notify_Name = QStringLiteral("k_Join_Meeting_Notify_Name");
inline const QString k_Quick_Meeting_Notify_Name = QStringLiteral("k_Quick_Meeting_Notify_Name");
inline const QString k_Book_Meeting_Notify_Name = QStringLiteral("k_Book_Meeting_Notify_Name");
// userInfo {"bookId": the booking's identifier}.
inline const QString k_Book_Meeting_Success_Notify_Name = QStringLiteral("k_Book_Meeting_Success_Notify_Name");
inline const QString kShowAudioSetupNotifyName = QStringLiteral("kShowAudioSetupNotifyName");
inline const QString k_Setup_Mirror_Effect_Notify_Name = QStringLiteral("k_Setup_Mirror_Effect_Notify_Name");
inline const QString k_JoinPsw_Changed_Notify_Name = QStringLiteral("k_JoinPsw_Changed_Notify_Name");
// object: a map with "oriNumber", "number", "type", "isCloseMic", "isCloseVideo", "isRecvAudio", "inviteMain".
inline const QString k_Contact_ScreenShare_Notify_Name = QStringLiteral("k_Contact_ScreenShare_Notify_Name");
inline const QString k_Sync_Meetings_On_Notify_Name = QStringLiteral("k_Sync_Meetings_On_Notify_Name");
// object: a Boolean.
inline const QString k_Sync_Meetings_Manage_Notify_Name = QStringLiteral("k_Sync_Meetings_Manage_Notify_Name");
inline const QString k_Sync_Book_Changed_Notify_Name = QStringLiteral("k_Sync_Book_Changed_Notify_Name");
// userInfo {"shareEndReason": "windowClosed"}.
inline const QString k_End_Share = QStringLiteral("k_End_Share");
