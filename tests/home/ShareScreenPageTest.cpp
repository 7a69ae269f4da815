// The share-to-device window opened by the home coordinator: discovery and
// the device list, the number field, shares to a number and to a device,
// the results of the real-time layer (raised from a worker thread), the
// records drop-down over a real database, the contact picker and the
// window's life, on the fake facade and projection module and a manual clock.

#include "support/L10nText.h"
#include "HomeHarness.h"

#include "home/HistoryRecordController.h"

#include "sharing/ShareDeviceCell.h"
#include "sharing/ShareScreenController.h"
#include "sharing/ShareScreenWindowController.h"

#include "core/UserDefaults.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "rtc/ShareInputProtocol.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace {

using home_test::HomeHarness;
using C = WirelessShareCodeCases;

using testsupport::tr;

// The home share as the window's delegate: records each hand-over.
class RecordingShareInput final : public ShareInputProtocol {
public:
    // Each hand-over is one line, and its first word tells which of the three methods was called.
    QStringList calls;
    void wirelessForScreenOnly(const QString& roomId, bool inviteMain, const QString& mainNumber) override
    {
        // An empty main number leaves a blank at the end, which is why expected lines such as
        // "screenOnly 9000 0 " end in one.
        calls << QStringLiteral("screenOnly %1 %2 %3").arg(roomId).arg(inviteMain).arg(mainNumber);
    }
    void showShareWindowList(const QString& oriNumber, const QString& number, ShareJoinType type, bool isCloseMic,
                             bool isCloseVideo, bool isRecvAudio) override
    {
        // The texts fill %1 to %3 in one step and the flags follow as 0 or 1, so a p2p hand-over
        // with true, true, false ends in p2p 1 1 0.
        calls << QStringLiteral("list %1 %2 %3 %4 %5 %6")
                     .arg(oriNumber, number, type == ShareJoinType::forP2P ? QStringLiteral("p2p") : QStringLiteral("room"))
                     .arg(isCloseMic)
                     .arg(isCloseVideo)
                     .arg(isRecvAudio);
    }
    void showShareWindowList(const QVariant& device) override
    {
        // value() yields a default device if the variant holds another type; the line would then
        // lack the number and the comparison would fail.
        calls << QStringLiteral("device ") + device.value<ShareScreenDevice>().num;
    }
};

// One number has ten digits and one has eight, since the rows format them differently. The ports
// are texts because a list with a numeric port is dropped.
const char* kTwoDevices = R"({"Event":"UpdateSink","Sinks":[)"
                          R"({"ip":"192.168.1.20","port":"7000","num":"1234567890","nick":"Room A"},)"
                          R"({"ip":"192.168.1.21","port":"7001","num":"87654321","nick":"Room B"}]})";

// Opens the window in its constructor, through the coordinator, with Ann signed in. Tests that
// need records store them afterwards and call open() again. The harness is declared first and so
// outlives the other members.
struct SharePage {
    HomeHarness h;
    // Held here so that the delegate lives as long as the fixture, whatever the coordinator keeps.
    std::shared_ptr<RecordingShareInput> home = std::make_shared<RecordingShareInput>();
    std::shared_ptr<HomeCoordinate> coordinator;
    QPointer<ShareScreenController> page;
    // The facade's listeners before the window (the home page is one).
    std::size_t listenersBefore = 0;

    // The number, the table and the user are in place before start() and open(), so the page can
    // find them when it is built.
    SharePage()
    {
        UserDefaults::set(QStringLiteral("qpnumKey"), QStringLiteral("8001"));
        h.db->createCallRecordTableIfNeeded();
        auto user = std::make_shared<UserItem>();
        user->nickName = QStringLiteral("Ann");
        h.cache->curUser = user;
        h.start();
        coordinator = h.tabbar->homePage()->coordinate()->shared_from_this();
        listenersBefore = h.rtc->delegateCount();
        open();
    }
    // Closes the window before releasing it, removes the stored number that would outlast the
    // fixture, and runs queued events while the harness still exists.
    ~SharePage()
    {
        if (coordinator->shareScreenWinVC)
            coordinator->shareScreenWinVC->close();
        coordinator->shareScreenWinVC.reset();
        UserDefaults::remove(QStringLiteral("qpnumKey"));
        home_test::flushHomeEvents();
    }

    void open()
    {
        coordinator->toShareScreenPage(home);
        // Read again after each open(), so tests look at the page that is now in the window.
        page = qobject_cast<ShareScreenController*>(window()->content());
    }
    ShareScreenWindowController* window() const { return coordinator->shareScreenWinVC.get(); }

    // A projection message from the module's own thread.
    void moduleSays(const QString& text)
    {
        // Copied on the test thread, so the worker calls the handler without touching the harness.
        auto handler = h.projection->onMessage;
        home_test::onWorkerThread([handler, text] { handler(text); });
        // The handler runs on the worker; events it posted to this thread are delivered now,
        // before the assertions.
        QCoreApplication::processEvents();
    }
    // A share result from the signalling thread.
    void layerSays(bool isSuccess, const WirelessShareCode& code)
    {
        // The copied pointer keeps the facade alive for the worker and spares it any access to the
        // fixture.
        auto rtc = h.rtc;
        home_test::onWorkerThread(
            [rtc, isSuccess, code] { rtc->notify([&](RTCClientProtocol& d) { d.didWirelessShareStatus(isSuccess, code); }); });
        QCoreApplication::processEvents();
    }
    // Only whole share requests are kept from the facade's log, oldest first, so size() counts
    // requests and last() is the newest.
    QStringList shares() const
    {
        QStringList out;
        for (const QString& c : h.rtc->calls())
            if (c.startsWith(QLatin1String("startWirelessShare")))
                out << c;
        return out;
    }
    // Key events go through the field's checks one character at a time. Text already in the field
    // stays, so tests call clearNumber() first when they want a new number.
    void type(const QString& keys)
    {
        page->txtNumber->setFocus();
        QTest::keyClicks(page->txtNumber, keys);
    }
    // Counts the toast objects below the page, whether or not they are visible at the moment.
    int toasts() const { return int(page->findChildren<ProgressHUD*>().size()); }
};

TEST(ShareScreenPage, RegistersFindsDevicesAndReleasesTheModuleOnlyWithoutAProjection)
{
    SharePage t;
    ShareScreenController* page = t.page;
    EXPECT_EQ(t.h.rtc->delegateCount(), t.listenersBefore + 1);
    // Comparing the whole log shows that opening starts the module and sends nothing yet.
    EXPECT_EQ(t.h.projectionLog->entries(), QStringList{QStringLiteral("projection.init")});
    EXPECT_EQ(t.window()->size(), QSize(375, 667));
    EXPECT_EQ(t.window()->windowTitle(), tr("share_screen1"));
    const Qt::WindowFlags flags = t.window()->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // Searching until the module's first list, which is asked for 1 s later.
    EXPECT_TRUE(page->lblSearching->isVisibleTo(page));
    EXPECT_FALSE(page->deviceTable->isVisibleTo(page));
    t.h.clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(t.h.projectionLog->matching(QStringLiteral("projection.send")).isEmpty());
    t.h.clock.advance(std::chrono::milliseconds(1));
    // Sent once, when exactly 1000 ms have passed since the opening.
    EXPECT_EQ(t.h.projectionLog->matching(QStringLiteral("projection.send")),
              QStringList{QStringLiteral(R"(projection.send {"Event":"UpdateSink"})")});

    // Lists that are not all text are dropped whole.
    for (const char* bad : {"not json", "[]", "{}", R"({"Event":5})",
                            R"({"Event":"UpdateSink","Sinks":[{"ip":"1.2.3.4","port":7000,"num":"1","nick":"n"}]})",
                            R"({"Event":"UpdateSink","Sinks":[{"ip":"1.2.3.4","port":"7000","num":"1"}]})"}) {
        // The six texts fail in turn as no JSON, no object, no event, an event that is not text, a
        // numeric port and a device without nick. One bad entry is enough to drop a list, and the
        // page goes on searching.
        t.moduleSays(QString::fromLatin1(bad));
        EXPECT_TRUE(page->lblSearching->isVisibleTo(page)) << bad;
        EXPECT_TRUE(page->sinks.empty()) << bad;
    }

    t.moduleSays(QString::fromLatin1(kTwoDevices));
    EXPECT_FALSE(page->lblSearching->isVisibleTo(page));
    EXPECT_TRUE(page->deviceTable->isVisibleTo(page));
    EXPECT_TRUE(page->lblDesc->isVisibleTo(page));
    ASSERT_EQ(page->sinks.size(), 2u);
    ShareDeviceCell* first = page->cellAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lblName->text(), QStringLiteral("Room A"));
    // Ten digits are grouped as 3, 3 and 4, while the eight of Room B below stay in one piece. The
    // number field shows those same eight as 876 543 21, so the two formats are not
    // interchangeable.
    EXPECT_EQ(first->lblNumber->text(), QStringLiteral("(123 456 7890)"));
    EXPECT_EQ(first->lblIp->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(page->cellAt(1)->lblNumber->text(), QStringLiteral("(87654321)"));
    EXPECT_EQ(page->deviceTable->visualRect(page->deviceTable->model()->index(0, 0)).height(),
              ShareScreenController::rowHeight);

    // An empty list is an answer too: the page shows its empty text instead of the table and does
    // not count the list as a bad one.
    t.moduleSays(QStringLiteral(R"({"Event":"UpdateSink","Sinks":[]})"));
    EXPECT_TRUE(page->lblEmpty->isVisibleTo(page));
    EXPECT_FALSE(page->deviceTable->isVisibleTo(page));
    EXPECT_FALSE(page->lblDesc->isVisibleTo(page));

    t.window()->close();
    // The log runs on over later openings, so the same count of 1 at the end of the test means
    // that the second close released nothing.
    EXPECT_EQ(t.h.projectionLog->matching(QStringLiteral("projection.uninit")).size(), 1);
    EXPECT_EQ(t.h.rtc->delegateCount(), t.listenersBefore);

    // Opened again, a running projection keeps the module past the close.
    t.open();
    // Set by hand; the test starts no projection of its own.
    t.page->isSharing = true;
    t.window()->close();
    EXPECT_EQ(t.h.projectionLog->matching(QStringLiteral("projection.uninit")).size(), 1);
}

TEST(ShareScreenPage, NumberFieldTakesUpTo18DigitsAndRegroups)
{
    struct Case {
        const char* typed;
        const char* shown;
        bool shareable;
    };
    // Digits stand in threes, and a single last digit joins the group before it, so 1234 stays
    // whole. Nineteen digits lose the last one. Letters and blanks are refused, so a lone blank
    // leaves the field empty and the button off.
    const Case cases[] = {
        {"12345678", "123 456 78", true},
        {"123456789", "123 456 789", true},
        {"1234", "1234", true},
        {"1234567890123456789", "123 456 789 012 345 678", true},
        {" ", "", false},
        {"12 3", "123", true},
        {"12a", "12", true},
    };
    SharePage t;
    for (const Case& c : cases) {
        t.page->clearNumber();
        t.type(QString::fromLatin1(c.typed));
        EXPECT_EQ(t.page->txtNumber->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(t.page->btnShare->isEnabled(), c.shareable) << c.typed;
        // In these cases the clear button shows under the same condition that enables the share
        // button.
        EXPECT_EQ(t.page->btnClear->isVisibleTo(t.page), c.shareable) << c.typed;
    }
    t.page->clearNumber();
    QGuiApplication::clipboard()->setText(QStringLiteral("12 34"));
    // A paste brings the whole text in one edit, so the blank has to be taken out of the middle
    // and not refused as a key.
    t.page->txtNumber->paste();
    EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("1234"));
    // The clipboard is shared beyond this test, so the text is taken out again.
    QGuiApplication::clipboard()->clear();
}

TEST(ShareScreenPage, SharesToTheTypedNumberOrADeviceRow)
{
    SharePage t;
    t.moduleSays(QString::fromLatin1(kTwoDevices));
    // This is Room B's number typed by hand: the page finds the device that has it and keeps it in
    // shareDevice.
    t.type(QStringLiteral("87654321"));
    t.page->btnShare->click();
    ASSERT_TRUE(t.page->shareDevice);
    EXPECT_EQ(t.page->shareDevice->nick, QStringLiteral("Room B"));
    EXPECT_EQ(t.shares(), QStringList{QStringLiteral(
                              "startWirelessShare 8001 87654321 -1 -1 false false Ann none true true true false false")});

    // A number no device has clears the device; the button throttles taps.
    t.h.clock.advance(std::chrono::milliseconds(500));
    t.page->clearNumber();
    // Begins with Room B's number but has one digit more, so it shows that only a full match
    // selects a device.
    t.type(QStringLiteral("876543210"));
    t.page->btnShare->click();
    // No time passes between the two clicks, so the second starts nothing and the total goes from
    // 1 to 2.
    t.page->btnShare->click();
    EXPECT_FALSE(t.page->shareDevice);
    EXPECT_EQ(t.shares().size(), 2);

    // A row drawn three times and tapped once shares once; after a reuse too.
    ShareDeviceCell* cell = t.page->cellAt(0);
    // grab() paints the cell without needing a screen. If each paint connected the button anew,
    // the one click below would share several times.
    for (int i = 0; i < 3; ++i)
        cell->grab();
    // Taken although the clock has not moved: the limit on the page's button does not hold back
    // the row's.
    cell->btnShare->click();
    EXPECT_EQ(t.shares().size(), 3);
    // The third word of the logged call is the number shared to.
    EXPECT_EQ(t.shares().last().section(QLatin1Char(' '), 2, 2), QStringLiteral("1234567890"));
    EXPECT_EQ(t.page->shareDevice->num, QStringLiteral("1234567890"));
    cell->prepareForReuse();
    // The callbacks are read from the cell after prepareForReuse(), so the share counted below
    // relies on that call leaving them in place.
    cell->setup(t.page->sinks[1], cell->shareCallback, cell->selectCallback);
    cell->grab();
    cell->grab();
    cell->btnShare->click();
    EXPECT_EQ(t.shares().size(), 4);

    // A click on the row fills the field and starts nothing.
    t.page->clearNumber();
    // The cell stands for Room B since the reuse above, hence the number that appears in the
    // field.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("876 543 21"));
    EXPECT_TRUE(t.page->btnShare->isEnabled());
    // The end of 876 543 21, 8 digits and 2 blanks, is reached here without moving the clock.
    EXPECT_EQ(t.page->txtNumber->cursorPosition(), 10);
    EXPECT_EQ(t.shares().size(), 4);

    // A cell without a device or callbacks ignores taps and clicks.
    ShareDeviceCell bare;
    // Painting, a tap and a click must each cope with the empty state.
    bare.grab();
    bare.btnShare->click();
    bare.selectClick();
    EXPECT_EQ(t.shares().size(), 4);
}

TEST(ShareScreenPage, SuccessesGoToTheHomeShareAsTheResultSays)
{
    struct Case {
        const char* name;
        // Typed before the share. 87654321 belongs to Room B and the other numbers to no device,
        // which decides between the device and the list hand-over of a p2p result.
        const char* typed;
        WirelessShareCode code;
        QString call;
        // Stays empty unless a room result sets it.
        std::optional<bool> multiShare;
    };
    // The list calls carry 1 1 0 whatever flags the payload has. In 600300|1 the bar and what
    // follows are cut off, multiShare becomes true and the room goes to the list; 600200 has no
    // bar, sets it to false and goes to the screen-only call.
    const Case cases[] = {
        {"random", "600100", C::random{"600100", "9000", false, false, true}, "screenOnly 9000 0 ", std::nullopt},
        {"p2p to a device", "87654321", C::p2p{"87654321", "87654321", false, false, false}, "device 87654321",
         std::nullopt},
        {"p2p to a number", "5550001", C::p2p{"5550001", "5550001", false, false, false},
         "list 5550001 5550001 p2p 1 1 0", std::nullopt},
        {"room", "5550002", C::room{"5550002", "600200", false, false, true}, "screenOnly 600200 0 ", false},
        {"room to several", "5550003", C::room{"5550003", "600300|1", false, false, true},
         "list 5550003 600300 room 1 1 0", true},
        {"screen-only join", "5550004", C::shareOnlyJoin{"5550004", "5550004", true},
         "screenOnly 5550004 1 5550004", std::nullopt},
    };
    for (const Case& c : cases) {
        SharePage t;
        t.moduleSays(QString::fromLatin1(kTwoDevices));
        t.type(QString::fromLatin1(c.typed));
        // Leaves a request pending whose number equals the first number of the result below.
        t.page->btnShare->click();
        // Another share's connection report is not this window's answer.
        t.layerSays(true, C::connectSuccess{"600100", "demo"});
        EXPECT_TRUE(t.home->calls.isEmpty()) << c.name;
        t.layerSays(true, c.code);
        EXPECT_EQ(t.home->calls, QStringList{c.call}) << c.name;
        // Compares optionals, so a value set where none is expected also fails.
        EXPECT_EQ(t.h.multiShare, c.multiShare) << c.name;
        EXPECT_EQ(t.toasts(), 0) << c.name;
        // Answered once: the same result again is someone else's.
        t.layerSays(true, c.code);
        EXPECT_EQ(t.home->calls.size(), 1) << c.name;
    }
}

TEST(ShareScreenPage, FailuresToastRecordTheFieldAndClearTheDevice)
{
    struct Case {
        const char* name;
        // True for a share from the first device row, false for one from the field's button.
        bool fromRow;
        WirelessShareCode code;
        const char* key;
    };
    // Two results read differently for a device and for a number. call gives share_limit_error
    // from a row and device_busy from the field; wrong gives projection_device_unknown from a row
    // and share_number_error from the field.
    const Case cases[] = {
        {"wrong", false, C::wrong{}, "share_number_error"},
        {"busy device", true, C::call{}, "share_limit_error"},
        {"device the service does not know", true, C::wrong{}, "projection_device_unknown"},
        {"busy number", false, C::call{}, "device_busy"},
        {"offline", false, C::offline{}, "share_offline_error"},
        {"no such number", false, C::noExist{}, "call_fail_error04"},
        {"locked", false, C::lock{}, "share_failure"},
    };
    for (const Case& c : cases) {
        SharePage t;
        t.moduleSays(QString::fromLatin1(kTwoDevices));
        // Typed in both variants. The row shares to 1234567890, so finding 5550009 in the record
        // proves that the field is its source.
        t.type(QStringLiteral("5550009"));
        if (c.fromRow)
            t.page->cellAt(0)->btnShare->click();
        else
            t.page->btnShare->click();
        t.layerSays(false, c.code);
        // Has to be an ASSERT, because the next line uses the toast without checking the pointer.
        ASSERT_EQ(t.toasts(), 1) << c.name;
        EXPECT_EQ(t.page->findChild<ProgressHUD*>()->message(), tr(c.key)) << c.name;
        // Holds after a share from a row too, which had set the device.
        EXPECT_FALSE(t.page->shareDevice) << c.name;
        // The field's number is recorded, also after a share from a row.
        const auto records = t.h.db->queryAllShareRecord();
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].number, QStringLiteral("5550009"));
        // 5550009 does not start with 8 and gets type 2; the 800100 further down gets 0.
        EXPECT_EQ(records[0].shareType, 2);
        EXPECT_EQ(t.page->records.size(), 1u) << "the records reload";
    }

    // A number from "8" is kept as share type 0; an empty field stores nothing.
    SharePage t;
    t.type(QStringLiteral("800100"));
    t.page->btnShare->click();
    t.layerSays(false, C::other{});
    ASSERT_EQ(t.h.db->queryAllShareRecord().size(), 1u);
    EXPECT_EQ(t.h.db->queryAllShareRecord()[0].shareType, 0);
    t.page->clearNumber();
    // The device has the number 777 but the field is empty, so the failure adds no record and the
    // count stays at the 1 from before.
    t.page->shareToDevice(ShareScreenDevice{"1.2.3.4", "1", "777", "x"});
    t.layerSays(false, C::other{});
    EXPECT_EQ(t.h.db->queryAllShareRecord().size(), 1u);
}

TEST(ShareScreenPage, ResultsOfOtherWindowsAreIgnored)
{
    SharePage t;
    // Nothing pending: a failure or success of another window does nothing.
    t.type(QStringLiteral("5550009"));
    // Typing a number makes no request, so neither the failure nor the success may bring a toast,
    // a hand-over or a record.
    t.layerSays(false, C::wrong{});
    t.layerSays(true, C::random{"600100", "9000", false, false, true});
    EXPECT_EQ(t.toasts(), 0);
    EXPECT_TRUE(t.home->calls.isEmpty());
    EXPECT_TRUE(t.h.db->queryAllShareRecord().empty());

    // Pending for 5550009: a result for another number is not the answer.
    t.page->btnShare->click();
    // Leaves the request for 5550009 open, as the acceptance of the next result shows.
    t.layerSays(true, C::random{"600100", "9000", false, false, true});
    EXPECT_TRUE(t.home->calls.isEmpty());
    // The first number is matched against the request; the second, 9001, is the room handed on.
    t.layerSays(true, C::random{"5550009", "9001", false, false, true});
    EXPECT_EQ(t.home->calls, QStringList{QStringLiteral("screenOnly 9001 0 ")});
}

TEST(ShareScreenPage, RecordsDropDownFramesClosesOnAnOutsideClickAndFillsThePick)
{
    struct Case {
        int records;
        // 95 plus 44 per row up to eight rows: 139 for one and 447 for eight. From nine on the
        // height is fixed at 440, where the sum for nine would be 491.
        int height;
    };
    for (const Case c : {Case{0, 95}, Case{1, 139}, Case{8, 447}, Case{9, 440}, Case{20, 440}}) {
        SharePage t;
        // Padding to two digits keeps the numbers at one length, from 5550000 to 5550019 in the
        // longest case.
        for (int i = 0; i < c.records; ++i)
            saveShareRecord(QStringLiteral("55500%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("n"), 2, *t.h.db);
        // The fixture opened the window before these records existed, so it is opened again to
        // load them.
        t.open();
        EXPECT_EQ(int(t.page->records.size()), c.records);
        EXPECT_EQ(t.page->btnRecord->isVisibleTo(t.page), c.records > 0);
        // Called directly, because the records button is hidden in the case without records.
        t.page->showRecords();
        ASSERT_TRUE(t.page->recordWindow);
        // The drop-down is placed from the window's own position: 95 down and 38 in from both
        // sides, which leaves 299 of the width of 375.
        const QRect host = t.window()->geometry();
        EXPECT_EQ(t.page->recordWindow->geometry(), QRect(host.x() + 38, host.y() + 95, host.width() - 76, c.height))
            << c.records;
        EXPECT_TRUE(t.page->isRecordShow);
    }

    SharePage t;
    saveShareRecord(QStringLiteral("5550001"), QStringLiteral("n"), 2, *t.h.db);
    saveShareRecord(QStringLiteral("5550002"), QStringLiteral("n"), 2, *t.h.db);
    t.open();
    // A click on the records button itself toggles; one elsewhere closes.
    t.page->btnRecord->click();
    EXPECT_TRUE(t.page->isRecordShow);
    // This label lies outside both the drop-down and the records button.
    QTest::mouseClick(t.page->lblDesc, Qt::LeftButton);
    EXPECT_FALSE(t.page->isRecordShow);
    EXPECT_FALSE(t.page->recordWindow->isVisible());

    // A pick closes the drop-down, fills the field and leaves it counted open
    // until the next outside click.
    t.h.clock.advance(std::chrono::milliseconds(500));
    // Without the half second before it, this second click could fall under a limit on quick taps.
    t.page->btnRecord->click();
    ASSERT_TRUE(t.page->isRecordShow);
    // static_cast makes no check, so this relies on the page's controller really being a
    // HistoryRecordController. pick(1) stands for choosing the second row.
    static_cast<HistoryRecordController*>(t.page->recordController)->pick(1);
    // The window is hidden while isRecordShow stays true below, so after a pick the flag cannot be
    // used to tell whether the drop-down is visible.
    EXPECT_FALSE(t.page->recordWindow->isVisible());
    // Both records were saved at the same clock time, so the test reads which number row 1 holds
    // instead of assuming it.
    QString picked = t.page->records[1].number;
    EXPECT_EQ(t.page->txtNumber->text(), addInputBlank(picked));
    EXPECT_TRUE(t.page->btnShare->isEnabled());
    EXPECT_TRUE(t.page->isRecordShow);
    QTest::mouseClick(t.page->lblDesc, Qt::LeftButton);
    EXPECT_FALSE(t.page->isRecordShow);
}

TEST(ShareScreenPage, ContactPickerTakesTheCloseButtonAwayUntilBack)
{
    SharePage t;
    t.page->btnContact->click();
    EXPECT_EQ(t.h.pickerOpenings, 1);
    // vcType marks the open picker: 1 now, and 0 again once a contact is chosen below.
    EXPECT_EQ(t.page->vcType, 1);
    EXPECT_TRUE(t.page->btnBack->isVisibleTo(t.page));
    EXPECT_EQ(t.window()->windowTitle(), tr("sel_contact_title"));
    EXPECT_FALSE(t.window()->windowFlags() & Qt::WindowCloseButtonHint);
    // The user's close is refused while the picker shows.
    ASSERT_TRUE(t.window()->windowHandle());
    // An event sent by close() is not spontaneous. Marking this one as spontaneous makes it look
    // as if it came from the window system, as when the user clicks the close button.
    QCloseEvent userClose;
    QSpontaneKeyEvent::setSpontaneous(&userClose);
    QCoreApplication::sendEvent(t.window(), &userClose);
    EXPECT_TRUE(t.window()->isVisible());
    // A language change makes the window set its title again; with the picker open that must be
    // the picker's title and not the usual one.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.window()->windowTitle(), tr("sel_contact_title"));
    // The localizer is shared beyond this test, so the language is set to English for what
    // follows.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    QCoreApplication::processEvents();

    t.h.pickerSelected(QStringLiteral("13900139000"));
    EXPECT_EQ(t.page->txtNumber->text(), QStringLiteral("139 001 390 00"));
    EXPECT_TRUE(t.page->btnShare->isEnabled());
    EXPECT_FALSE(t.page->btnBack->isVisibleTo(t.page));
    EXPECT_EQ(t.page->vcType, 0);
    EXPECT_EQ(t.window()->windowTitle(), tr("share_screen1"));
    // Only close comes back; minimise was off when the window opened and must stay off.
    const Qt::WindowFlags flags = t.window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    // Equal limits mean a fixed size, which has to survive the change of window flags.
    EXPECT_EQ(t.window()->minimumSize(), t.window()->maximumSize());
}

TEST(ShareScreenPage, ClosesWhenAMeetingIsJoinedOrTheUserLogsOut)
{
    for (const QString& name : {kJoinRoomSuccessNotify, k_Logout_Notify_Name}) {
        SharePage t;
        rt::NotificationCenter::defaultCenter().post(name);
        // Lets a close that was queued by the notification happen before the checks.
        QCoreApplication::processEvents();
        EXPECT_FALSE(t.window()->isVisible()) << name.toStdString();
        // Closing by notification also releases the module, and does so once.
        EXPECT_EQ(t.h.projectionLog->matching(QStringLiteral("projection.uninit")).size(), 1);
    }
}

TEST(ShareScreenPage, TheHomeShareButtonOpensTheWindow)
{
    HomeHarness h;
    HomeViewController* home = h.start();
    // Uses the harness alone: this test sets up no user, number or record table before the window
    // opens.
    home->btnScreenShareClicked();
    auto* window = home->coordinate()->shareScreenWinVC.get();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(qobject_cast<ShareScreenController*>(window->content()));
    // Closed and released by hand in the same order as in the SharePage destructor, so the window
    // is gone before the harness.
    window->close();
    home->coordinate()->shareScreenWinVC.reset();
}

} // namespace
