// The incoming call and invitation alert, the statistics window and the
// invitation panel.

#include "meeting_panels/InviteController.h"
#include "meeting_panels/MediaInfoController.h"
#include "meeting_panels/RecvController.h"

#include "support/ManualClock.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/KeyEquiTextView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

using testsupport::ManualClock;

namespace {

// Looks the text up in the language now set, so expectations follow the localizer. A test that
// switches the language has to set it back for the tests after it.
QString ptr_(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Pictures for a person to look at are saved only when ZT_SCREENSHOT_DIR names a folder.
bool savesPictures()
{
    return !qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR");
}

void savePanelArtifact(QWidget* w, const QString& name)
{
    // Without the variable nothing is grabbed and no folder is made. With it, the folder is
    // created on demand, and the result of the save is not checked, so a picture that can't be
    // written doesn't fail a test.
    if (!savesPictures())
        return;
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The nickname carries markup on purpose: a label that read it as rich text would show a bold Bob
// instead of the literal tags.
std::shared_ptr<XmppUserItem> caller()
{
    auto u = std::make_shared<XmppUserItem>();
    u->qpNum = QStringLiteral("2001");
    u->nickName = QStringLiteral("<b>Bob</b>");
    return u;
}

// With false the item exists but has no room number or name, which is a different input from a
// null pointer and tests how the alert fills its labels from missing fields.
std::shared_ptr<XmppInviteRoomItem> invitation(bool withTexts)
{
    auto i = std::make_shared<XmppInviteRoomItem>();
    if (withTexts) {
        i->roomId = QStringLiteral("123456789");
        i->roomName = QStringLiteral("Weekly <i>sync</i>");
    }
    return i;
}

// The commands capture this, so the recorder must outlive each controller that holds them and must
// not move. The tests declare it before the alert, which makes it be destroyed after it.
struct RecvRecorder {
    QStringList log;
    RecvController::Commands commands()
    {
        // Order matters here, as the pair fills Commands by position: refusing a call first,
        // refusing a room second.
        return {[this] { log << "refuseCall"; }, [this](const QString& room) { log << "refuseJoin " + room; }};
    }
};

} // namespace

// The non-null argument picks the mode: a user gives a call, an invitation gives a meeting. Both
// put foreign text in the labels, so the tags must come back unchanged.
TEST(RecvControllerTest, FillsBothModesAsPlainText)
{
    RecvRecorder r;
    RecvController call(r.commands());
    call.showInvitation(caller(), nullptr, [](RecvController&) {}, {});
    EXPECT_EQ(call.lblName->text(), "<b>Bob</b>");
    EXPECT_EQ(call.lblName->textFormat(), Qt::PlainText);
    EXPECT_EQ(call.lblInvite->text(), ptr_("p2p_invite_desc"));
    EXPECT_FALSE(call.imgHeader->pixmap().isNull());
    EXPECT_EQ(call.imgHeader->size(), QSize(48, 48));

    RecvController empty(r.commands());
    // Neither name nor room number is known here. The labels stay empty, yet a header picture must
    // still be set.
    empty.showInvitation(nullptr, invitation(false), [](RecvController&) {}, {});
    EXPECT_TRUE(empty.lblName->text().isEmpty());
    EXPECT_TRUE(empty.lblInvite->text().isEmpty());
    EXPECT_FALSE(empty.imgHeader->pixmap().isNull());

    RecvController meeting(r.commands());
    meeting.showInvitation(nullptr, invitation(true), [](RecvController&) {}, {});
    EXPECT_EQ(meeting.lblName->text(), "Weekly <i>sync</i>");
    EXPECT_EQ(meeting.lblInvite->text(), "123456789");
    meeting.show();
    call.show();
    if (savesPictures())
        QTest::qWait(1200); // the pictures show the panels once their fades end
    savePanelArtifact(&call, "recv_call");
    savePanelArtifact(&meeting, "recv_invitation");
    // A plain close would count as a refusal and write to the recorder, as the close box rows of
    // the refusal test show; closeSilently ends the alert without that.
    for (RecvController* c : {&call, &empty, &meeting})
        c->closeSilently();
}

// With no accept callback there is nobody to take the call over, so the click must neither hide
// the alert nor send a refusal.
TEST(RecvControllerTest, AcceptWithoutCallbackDoesNothing)
{
    RecvRecorder r;
    RecvController alert(r.commands());
    alert.showInvitation(nullptr, nullptr, {}, {});
    alert.show();
    QTest::mouseClick(alert.btnAccept, Qt::LeftButton);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(r.log.isEmpty());
    alert.closeSilently();
}

// Plays each way an alert can end and compares three records: the commands sent, the refuse
// callback and the closed callback. The alert, recorder and counters are made anew for each row,
// so no row sees the counts of another.
TEST(RecvControllerTest, RefuseOnceCloseBoxBothModesLogout)
{
    struct Case {
        const char* name;
        bool call;
        int how; // 0 refuse button, 1 close box, 2 logout, 3 accept then opener close
        QStringList commands;
        int refuseCallbacks;
        int openerNotices;
    };
    // The refuse button reports through the refuse callback alone, while the close box and logout
    // report through closedCallback alone. Logout sends no command, and accepting followed by the
    // opener's close reports nothing at all.
    const Case cases[]{
        {"refuse call", true, 0, {"refuseCall"}, 1, 0},
        {"refuse invitation", false, 0, {"refuseJoin 123456789"}, 1, 0},
        {"close box call", true, 1, {"refuseCall"}, 0, 1},
        {"close box invitation", false, 1, {"refuseJoin 123456789"}, 0, 1},
        {"logout", true, 2, {}, 0, 1},
        {"accept", false, 3, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecvRecorder r;
        int refuses = 0, notices = 0, accepts = 0;
        RecvController alert(r.commands());
        alert.closedCallback = [&] { ++notices; };
        alert.showInvitation(c.call ? caller() : nullptr, c.call ? nullptr : invitation(true),
                             [&](RecvController&) { ++accepts; }, [&] { ++refuses; });
        alert.show();
        switch (c.how) {
        case 0: QTest::mouseClick(alert.btnRefuse, Qt::LeftButton); break;
        case 1: alert.close(); break;
        // The check that the alert is hidden follows at once with no event loop in between, so the
        // alert has to close within the post itself.
        case 2: rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name); break;
        case 3:
            QTest::mouseClick(alert.btnAccept, Qt::LeftButton);
            EXPECT_EQ(accepts, 1);
            // Accepting only calls back; the opener then closes the alert. This close must raise
            // neither a command nor closedCallback, hence the zeros in the last row.
            alert.closeSilently();
            break;
        }
        EXPECT_FALSE(alert.isVisible());
        // A later close sends nothing more.
        alert.show();
        // The totals are compared only after this second close, so an alert that reported its end
        // twice would fail. For "close box call" the log must still hold one refuseCall and
        // notices must still be 1.
        alert.close();
        EXPECT_EQ(r.log, c.commands);
        EXPECT_EQ(refuses, c.refuseCallbacks);
        EXPECT_EQ(notices, c.openerNotices);
    }
}

// Time moves only through the manual clock, which lets the test stop between two rings.
TEST(RecvControllerTest, RingsStartOneSecondApart)
{
    ManualClock clock;
    RecvRecorder r;
    RecvController alert(r.commands());
    alert.showInvitation(caller(), nullptr, {}, {});
    EXPECT_EQ(RecvController::kRingDelays, (std::array<int, 4>{0, 1000, 2000, 3000}));
    // Advancing by zero runs what is already due, which is the ring with delay 0, so one ring has
    // started. The next three steps of 1000 reach the delays 1000, 2000 and 3000 and give 2, 3 and
    // 4.
    clock.advance(rt::Millis(0));
    EXPECT_EQ(alert.startedRings(), 1);
    // A ring that has just started is at full size with scale 1.0 and opacity 0.3, before the
    // clock has moved on.
    EXPECT_EQ(alert.ringScale(0), 1.0);
    EXPECT_DOUBLE_EQ(alert.ringOpacity(0), 0.3);
    for (int expected = 2; expected <= 4; ++expected) {
        clock.advance(rt::Millis(1000));
        EXPECT_EQ(alert.startedRings(), expected);
    }
    // Waiting longer starts no fifth ring; closing then sets the count back to 0.
    clock.advance(rt::Millis(5000));
    EXPECT_EQ(alert.startedRings(), 4);
    alert.closeSilently();
    EXPECT_EQ(alert.startedRings(), 0);
}

// Here the close box does reach the refuse callback, unlike on a bare RecvController, where only
// closedCallback hears of it. RecvAlert joins the two for its opener.
TEST(RecvAlertTest, OpenerToldOnceForEveryClose)
{
    RecvRecorder r;
    int refuses = 0, accepts = 0;
    {
        RecvAlert alert(caller(), nullptr, r.commands());
        alert.showInvitation([&] { ++accepts; }, [&] { ++refuses; });
        alert.window()->show();
        alert.window()->close(); // the close box
        EXPECT_EQ(refuses, 1);
        EXPECT_EQ(r.log, QStringList{"refuseCall"});
    }
    {
        RecvAlert alert(nullptr, invitation(true), r.commands());
        alert.showInvitation([&] { ++accepts; }, [&] { ++refuses; });
        // The log and counters are shared with the block above, so unchanged values show that a
        // withdrawal by the opener adds neither a refusal nor a command.
        alert.close(); // the opener's withdrawal
        EXPECT_EQ(refuses, 1);
        EXPECT_EQ(r.log, QStringList{"refuseCall"});
    }
}

TEST(MediaInfoControllerTest, CellsAndHeights)
{
    Settings::setOwnNumber(QStringLiteral("100"));
    MediaInfo m(QStringLiteral("LocalAudio"));
    m.nickName = "Me";
    m.type = "2";
    m.roundTripTime = 12;
    m.maxSendDelayMs = 0.5;
    m.maxDecodeTimeMs = 12;
    // A row numbered "LocalAudio" shows the own number passed as the last argument, and an empty
    // one stays empty. Once the record's number is 2001, that number is shown instead.
    EXPECT_EQ(MediaInfoController::cellText(m, 1, "100"), "100");
    EXPECT_EQ(MediaInfoController::cellText(m, 1, ""), "");
    EXPECT_EQ(MediaInfoController::cellText(m, 2, "100"), ptr_("video_send"));
    // Two fields hold 12 but print differently: column 12 keeps a decimal, "12.0", and column 16
    // shows a whole number, "12".
    EXPECT_EQ(MediaInfoController::cellText(m, 12, "100"), "12.0");
    EXPECT_EQ(MediaInfoController::cellText(m, 14, "100"), "0.5");
    EXPECT_EQ(MediaInfoController::cellText(m, 16, "100"), "12");
    m.type = "5";
    // Type "5" has no text, so the cell is empty rather than showing the raw code.
    EXPECT_EQ(MediaInfoController::cellText(m, 2, "100"), "");
    m.number = "2001";
    EXPECT_EQ(MediaInfoController::cellText(m, 1, "100"), "2001");
    EXPECT_EQ(MediaInfoController::doubleText(0.1), "0.1");
    EXPECT_EQ(MediaInfoController::titles().size(), 21);
    EXPECT_EQ(MediaInfoController::titles().last(), "rrOrXrRoundTripTimeMs");
    EXPECT_EQ(MediaInfoController::columnWidth(0), 120);
    EXPECT_EQ(MediaInfoController::columnWidth(1), 120);
    EXPECT_EQ(MediaInfoController::columnWidth(5), 80);
    EXPECT_EQ(MediaInfoController::columnWidth(6), 60);

    // The height is 30 a row plus the last argument: 1 * 30 + 50 = 80 and 20 * 30 + 50 = 650. With
    // 600 available the same 20 rows are held to 152, and no rows leave just the last argument,
    // 80.
    EXPECT_EQ(MediaInfoController::tableHeightFor(1, 1000, 50), 80);
    EXPECT_EQ(MediaInfoController::tableHeightFor(20, 1200, 50), 650);
    EXPECT_EQ(MediaInfoController::tableHeightFor(20, 600, 50), 152);
    EXPECT_EQ(MediaInfoController::tableHeightFor(0, 600, 80), 80);

    MediaInfoController window;
    // A fixed height replaces the real screen's, so the result is the same on each machine.
    window.availableHeight = [] { return std::optional<int>(1000); };
    window.mediaInfos = {m, m, m, m};
    window.updateTableHeight();
    EXPECT_EQ(window.mediaTableView->rowCount(), 4);
    EXPECT_EQ(window.tableHeight(), 4 * 30 + 48 + 2);
    window.mediaInfos.clear();
    // The rows follow mediaInfos only when this is called. Emptying the list removes the cells,
    // but the table keeps the height of four rows, 4 * 30 + 48 + 2 = 170, instead of shrinking.
    window.updateTableHeight();
    EXPECT_EQ(window.mediaTableView->rowCount(), 0); // no cell outlives its record
    EXPECT_EQ(window.tableHeight(), 4 * 30 + 48 + 2);
}

// Every column title has its own text in both languages and fits its column.
TEST(MediaInfoControllerTest, TitlesAreTranslatedAndFit)
{
    for (const char* language : {"en", "zh-Hans"}) {
        // Set before the window is made, so that its header is built in this language.
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        MediaInfoController window;
        const QFontMetrics metrics(window.mediaTableView->horizontalHeader()->font());
        for (int c = 0; c < MediaInfoController::titles().size(); ++c) {
            const QString id = MediaInfoController::titles().at(c);
            const QString title = window.mediaTableView->horizontalHeaderItem(c)->text();
            EXPECT_TRUE(l10n::Localizer::shared().hasText(id, QString::fromLatin1(language))) << id.toStdString();
            // titles() gives the untranslated ids, so a header equal to its id would mean the id
            // itself was shown.
            EXPECT_NE(title, id) << language;
            EXPECT_GE(window.mediaTableView->columnWidth(c), metrics.horizontalAdvance(title) + 8)
                << title.toStdString();
        }
    }
    // The localizer is shared by the whole process; leaving it in Chinese would change the texts
    // later tests see.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

// Values stay on one line in both languages: a column widens to its widest
// value and never narrows again.
TEST(MediaInfoControllerTest, ValuesStayOnOneLine)
{
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        MediaInfoController window;
        window.availableHeight = [] { return std::optional<int>(1000); };
        MediaInfo m(QStringLiteral("2001"));
        m.nickName = QStringLiteral("Maximiliane von Rosenthal-Berg");
        m.type = QStringLiteral("1");
        m.codeName = QStringLiteral("audio/opus");
        m.resolution = QStringLiteral("1920*1080");
        // Larger than a signed 32-bit number can hold (2147483647), and long enough to strain the
        // column width.
        m.targetTotalBitrateBps = 2500000000;
        window.mediaInfos = {m};
        window.updateTableHeight();
        EXPECT_FALSE(window.mediaTableView->wordWrap());
        const QFontMetrics metrics(window.mediaTableView->font());
        for (int c = 0; c < window.mediaTableView->columnCount(); ++c) {
            const QString text = window.mediaTableView->item(0, c)->text();
            // The 8 extra pixels leave room around the text, which is measured in the table's own
            // font.
            EXPECT_GE(window.mediaTableView->columnWidth(c), metrics.horizontalAdvance(text) + 8) << text.toStdString();
        }
        const int widened = window.mediaTableView->columnWidth(11);
        // The new record has almost no values, so a width worked out afresh would be smaller; the
        // column must keep the width it reached.
        window.mediaInfos = {MediaInfo(QStringLiteral("2001"))};
        window.updateTableHeight();
        EXPECT_EQ(window.mediaTableView->columnWidth(11), widened) << "no column narrows while shown";
    }
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(MediaInfoControllerTest, WindowScreen)
{
    MediaInfoOwner owner;
    owner.toggle(QRect(0, 0, 1200, 800));
    std::vector<MediaInfo> rows;
    for (int i = 0; i < 4; ++i) {
        MediaInfo m(QString::number(2001 + i));
        m.nickName = QStringLiteral("Member %1").arg(i + 1);
        m.type = QString::number(i);
        m.bps = "512";
        m.resolution = "1280x720";
        m.codeName = i < 2 ? "opus" : "H264";
        m.roundTripTime = 23 + i;
        rows.push_back(m);
    }
    owner.update(rows);
    // Stops the test here if no window was opened, since the lines below use the controller
    // directly.
    ASSERT_TRUE(owner.controller());
    EXPECT_EQ(owner.controller()->size(), QSize(960, 400));
    if (savesPictures())
        QTest::qWait(50);
    savePanelArtifact(owner.controller(), "statistics");
    owner.close();
}

TEST(InviteControllerTest, CopyWidthAndClose)
{
    ManualClock clock;
    // The button is 40 wider than its text but at least 150: 90 + 40 = 130 is raised to 150, and
    // 130 + 40 = 170 stands.
    EXPECT_EQ(InviteController::copyWidthFor(90), 150);
    EXPECT_EQ(InviteController::copyWidthFor(130), 170);
    EXPECT_EQ(InviteController::copiedText("x"), "x");
    EXPECT_EQ(InviteController::copiedText(""), "");
    // Line breaks at both ends are dropped from what is copied. Leading spaces stay, which the
    // clipboard check below relies on with its four spaces before "Ann".
    EXPECT_EQ(InviteController::copiedText("\nab\n"), "ab");

    const QString text = "\n    Ann invites you to a meeting\n    Subject: Ann's meeting\n    Link:\n    https://m.example/j/1\n\n"
                         "    Meeting number: 123 456 789\n    Password: none\n\n    Download: https://dl.example\n";
    InviteController panel;
    panel.setText(text);
    panel.show();
    clock.advance(rt::Millis(400)); // button fills fade in on the clock
    QTest::qWait(50);
    savePanelArtifact(&panel, "invitation_panel");
    EXPECT_GE(panel.btnCopy->width(), 150);
    const QTextBlock first = panel.txtView->document()->firstBlock();
    EXPECT_EQ(first.blockFormat().lineHeight(), 140);
    QTest::mouseClick(panel.btnCopy, Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("    Ann invites"));
    EXPECT_TRUE(copied.endsWith("https://dl.example"));
    // Copying closes the panel 2000 ms later on the manual clock: at 1999 it is still open, and
    // one more millisecond hides it.
    clock.advance(rt::Millis(1999));
    EXPECT_TRUE(panel.isVisible());
    clock.advance(rt::Millis(1));
    EXPECT_FALSE(panel.isVisible());
}

// For a person to look at: runs only when ZT_SCREENSHOT_DIR names a folder,
// on a real X display (Xvfb + openbox).
TEST(AlertPanelScreens, CallAlertAndInvitationPanel)
{
    if (!savesPictures())
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    RecvRecorder r;
    RecvController call(r.commands());
    call.showInvitation(caller(), nullptr, [](RecvController&) {}, {});
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // Subtracting the alert's own height puts its lower edge 220 below the top of the usable
    // screen, with its left edge 300 in from the right.
    call.move(avail.x() + avail.width() - 300, avail.y() + 220 - call.height());
    call.show();
    InviteController panel;
    panel.setText("\n    Ann invites you to a meeting\n    Meeting number: 123 456 789\n    Password: none\n");
    panel.move(avail.center() - QPoint(320, 225));
    panel.show();
    // No manual clock is installed here, so the fades run in real time and have to be waited out.
    QTest::qWait(1600);
    // Window 0 means the whole screen, so both panels land in one picture, together with their
    // place on it.
    QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("ZT_SCREENSHOT_DIR")
                                                         + "/alerts_x11.png");
    call.closeSilently();
}
