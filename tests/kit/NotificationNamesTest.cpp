#include "kit/base/NotificationNames.h"

#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QWidget>

TEST(NotificationNames, CarryTheirExactNames)
{
    // Other windows and the settings store rely on these exact texts.
    const struct {
        const QString& name;
        const char* text;
    } cases[] = {
        {k_Language_Change_Notify_Name, "k_Language_Change_Notify_Name"},
        {k_Login_Notify_Name, "login_notify"},
        {k_Logout_Notify_Name, "logout_notify"},
        {k_LoadContact_Notify_Name, "k_LoadContact_Notify_Name"},
        {k_Phone_Change_Notify_Name, "phone_change_notify"},
        {k_Email_Change_Notify_Name, "email_change_notify"},
        {k_Nickname_Change_Notify_Name, "nickname_change_notify"},
        {k_Avatar_Change_Notify_Name, "avatar_change_notify"},
        {k_App_Terminal_Notify_Name, "app_terminal_notify"},
        {kAddMeetingRecordNotify, "kAddMeetingRecordNotify"},
        {kJoinRoomSuccessNotify, "kJoinRoomSuccessNotify"},
        {kExitRoomSuccessNotify, "kExitRoomSuccessNotify"},
        {kJoinRoomPwdErrorNotify, "kJoinRoomPwdErrorNotify"},
        {kP2PToRoomNotify, "kP2PToRoomNotify"},
        {kCloseMemberPanelNotify, "kCloseMemberPanelNotify"},
        {k_Join_Meeting_Notify_Name, "k_Join_Meeting_Notify_Name"},
        {k_Quick_Meeting_Notify_Name, "k_Quick_Meeting_Notify_Name"},
        {k_Book_Meeting_Notify_Name, "k_Book_Meeting_Notify_Name"},
        {k_Book_Meeting_Success_Notify_Name, "k_Book_Meeting_Success_Notify_Name"},
        {kShowAudioSetupNotifyName, "kShowAudioSetupNotifyName"},
        {k_Setup_Mirror_Effect_Notify_Name, "k_Setup_Mirror_Effect_Notify_Name"},
        {k_JoinPsw_Changed_Notify_Name, "k_JoinPsw_Changed_Notify_Name"},
        {k_Contact_ScreenShare_Notify_Name, "k_Contact_ScreenShare_Notify_Name"},
        {k_Sync_Meetings_On_Notify_Name, "k_Sync_Meetings_On_Notify_Name"},
        {k_Sync_Meetings_Manage_Notify_Name, "k_Sync_Meetings_Manage_Notify_Name"},
        {k_Sync_Book_Changed_Notify_Name, "k_Sync_Book_Changed_Notify_Name"},
        {k_End_Share, "k_End_Share"},
    };
    QSet<QString> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, QLatin1String(c.text));
        seen.insert(c.name);
    }
    EXPECT_EQ(seen.size(), qsizetype(std::size(cases)));
    // The localiser keeps the chosen language under the settings key that
    // the language functions read.
    EXPECT_STREQ(l10n::Localizer::languageSettingKey, "K_CURRENT_LANGUAGE_KEY");
}

// A widget that re-applies its texts on every language change, for as long as it lives.
TEST(NotificationNames, LanguageChangeObservedFromAWidgetEndsWithTheWidget)
{
    auto& center = rt::NotificationCenter::defaultCenter();
    auto& localizer = l10n::Localizer::shared();
    const QString before = localizer.language();
    const auto observersBefore = center.observerCount(k_Language_Change_Notify_Name);

    int reapplied = 0;
    auto* widget = new QWidget;
    center.observe(k_Language_Change_Notify_Name, widget, [&](const rt::Notification&) { ++reapplied; });

    localizer.setLanguage(before == QStringLiteral("en") ? QStringLiteral("zh-Hans") : QStringLiteral("en"));
    EXPECT_EQ(reapplied, 1);

    delete widget;
    EXPECT_EQ(center.observerCount(k_Language_Change_Notify_Name), observersBefore);
    localizer.setLanguage(before);
    EXPECT_EQ(reapplied, 1);
}
