// Screens of the member panels for a person to look at: runs only when
// ZT_SCREENSHOT_DIR names a folder, on a real X display (Xvfb + openbox).

#include "meeting_panels/MeetingMemberController.h"

#include "kit/Menu.h"
#include "kit/Window.h"
#include "meeting_panels/MemberBrefWindow.h"
#include "meeting_panels/NickNameWindow.h"
#include "support/FakeAlertPresenter.h"
#include "PanelsTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void panelScreenSave(const QString& name)
{
    QTest::qWait(400);
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

} // namespace

TEST(PanelScreens, MemberList)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    ptest::OwnNumber own("9000");
    ptest::FakeMemberRoom rtc;
    rtc.roomValue = ptest::room("9000", "host");
    testsupport::FakeAlertPresenter alerts;
    MeetingMemberController list(rtc, alerts);
    list.roomInfo = rtc.roomValue;
    list.setWindowTitle("Members");
    list.setGeometry(120, 60, 320, 520);
    list.show();
    QTest::qWaitForWindowExposed(&list);
    panels::Sources s{ptest::source("9000", "Me (Ann)", "host"), ptest::source("1234567890", "Speaking Bob"),
                      ptest::source("2002", "Muted Carol"), ptest::source("2003", "Presenter Dan"),
                      ptest::source("2004", "Eve", "cohost"), ptest::source("2005", "Eve's screen", {}, QStringLiteral("scSHARE")),
                      ptest::source("8001", "Room device")};
    s[0]->member->isPresenter = false;
    s[1]->voiceLevel = 60;
    s[2]->member->isCloseMic = true;
    s[3]->member->isPresenter = true;
    s[4]->voiceLevel = 20;
    list.reloadMembers();
    list.updateMembers(s, nullptr);
    s[1]->pushVoiceLevel(60);
    QCursor::setPos(list.cellAt(1)->mapToGlobal(QPoint(30, 25)));
    panelScreenSave("members_host_hover");
    list.showOprMenu(list.cellAt(1)->btnMore, list.cellAt(1), s[1]->member);
    panelScreenSave("members_menu");
    list.oprMenu()->dismiss(false, false);
    list.sfSearch->setText("nobody");
    panelScreenSave("members_search_empty");
    list.sfSearch->clear();
    list.showNickNameWindow();
    list.nickNameWindow()->txtName->setFocus();
    QTest::keyClicks(list.nickNameWindow()->txtName, "Ann Lee");
    panelScreenSave("rename");
}
