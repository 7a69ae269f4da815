// The share picker offscreen, over the real desktop window service on a
// scripted window server (the snapshot path) or a fake screen recorder (the
// recorder path), with a manual clock.

#include "SharingFakes.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/ShareCollectionView.h"
#include "sharing/ShareListController.h"
#include "sharing/ShareListWinController.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>

using namespace sharingtest;

namespace {

// What the picker passed to its share callback, one entry for each accepted share, so the length
// of the list tells whether a tap was refused or ignored.
struct Started {
    ShareWindowViewModelPtr vm;
    bool shareVoice = false;
    bool fluency = false;
};

class PickerFixture : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    // The desktop service shares this object, so a test can change the displays and windows while
    // the picker is open; the picker sees the change at its next refresh.
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    DesktopWindowService desktop{server, 1};
    FakeContentSource recorder;
    FakeDesktopChanges changes;
    testsupport::FakeAlertPresenter alerts;
    bool recorderPath = false;
    // Declared after the fakes because its controller holds plain pointers to them: members are
    // destroyed in reverse, so the window goes first.
    std::unique_ptr<ShareListWinController> window;
    std::vector<Started> started;

    // Each call builds a new window and destroys the one before, so a reference returned by an
    // earlier call must not be used afterwards. Set recorderPath and the server's content first.
    ShareListController& open(ShareWindowViewModelPtr selVM = nullptr, bool fluency = false, bool shareVoice = false,
                               bool offline = false)
    {
        ShareListController::Services s;
        s.desktop = &desktop;
        s.recorder = &recorder;
        s.desktopChanges = &changes;
        s.alerts = &alerts;
        s.usesRecorderPath = [this] { return recorderPath; };
        window = std::make_unique<ShareListWinController>(s);
        // Mind the order of the two flags: the callback gives sound before fluency, as Started
        // stores them, while present() takes fluency before sound. Both are bool, so a swap would
        // compile.
        window->present(
            std::move(selVM),
            [this](const ShareWindowViewModelPtr& vm, bool voice, bool fluent) { started.push_back({vm, voice, fluent}); },
            fluency, shareVoice, offline);
        window->show();
        QCoreApplication::processEvents();
        return *window->controller();
    }
    ShareListController& picker() { return *window->controller(); }

    QModelIndex indexOf(std::int32_t winID)
    {
        // Rows without a view model are skipped. An id that isn't listed gives an invalid index,
        // which click() and listed() pass on as it is, so tests use ids they expect to be there.
        ShareSourceModel* m = picker().sourceModel();
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->viewModelAt(m->index(row)) && m->viewModelAt(m->index(row))->winID == winID)
                return m->index(row);
        return {};
    }
    ShareWindowViewModelPtr listed(std::int32_t winID) { return picker().sourceModel()->viewModelAt(indexOf(winID)); }
    void click(std::int32_t winID) { picker().collectionView->handleClick(indexOf(winID)); }
    void tapShare()
    {
        // Goes through the button with a real mouse click, unlike click(), which calls the view's
        // handler directly.
        QTest::mouseClick(picker().btnShare, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // The ids carrying the selected mark.
    std::vector<std::int32_t> selected()
    {
        // Reads the marks on the listed models and not selVM, so it shows what the cards display.
        // Screens come before windows, and a second mark left by mistake would show up as an extra
        // id.
        std::vector<std::int32_t> ids;
        for (const auto* list : {&picker().screenList, &picker().windowList})
            for (const auto& vm : *list)
                if (vm->isSelected)
                    ids.push_back(vm->winID);
        return ids;
    }
};

} // namespace

TEST_F(PickerFixture, FirstScreenIsTheDefaultAndTheSelectionSurvivesRefreshes)
{
    server->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}, {2, 1280, 1024, QRectF(1920, 0, 1280, 1024)}};
    server->displayImages = {{1, picture(1920, 1080)}, {2, picture(1280, 1024)}};
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    server->add(11, 6, QStringLiteral("Viewer"), QStringLiteral("b.png"), QRectF(0, 0, 900, 700));
    ShareListController& p = open();

    const QString desktopName = l10n::text(QStringLiteral("desktop"));
    ASSERT_EQ(p.screenList.size(), 2u);
    EXPECT_EQ(p.screenList[0]->winName, desktopName + QStringLiteral("1"));
    EXPECT_EQ(p.screenList[1]->winName, desktopName + QStringLiteral("2"));
    ASSERT_EQ(p.windowList.size(), 2u);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{1});
    ASSERT_TRUE(p.selVM);
    EXPECT_EQ(p.selVM->winID, 1);

    click(11);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{11});
    p.collectionView->mouseEntered(indexOf(10));
    EXPECT_EQ(p.prepareSelID, 10);

    // A refresh makes new models; the marks follow the ids.
    clock.advance(rt::Millis(2000));
    // The list now holds a new object for window 11, while selVM is still the one clicked.
    // Comparing pointers would therefore lose the selection at each refresh; the ids are what
    // carries over.
    EXPECT_NE(listed(11), p.selVM);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{11});
    EXPECT_TRUE(listed(10)->isPreSelected);
    p.collectionView->mouseExited(indexOf(10));
    EXPECT_EQ(p.prepareSelID, ShareListController::kNoHover);
    EXPECT_FALSE(listed(10)->isPreSelected);

    // The chosen window closes: nothing is marked, and sharing it is refused.
    server->windows.pop_back();
    clock.advance(rt::Millis(2000));
    // The selection doesn't fall back to the first screen when its window is gone; otherwise the
    // next tap would share a whole desktop that the user hadn't chosen.
    EXPECT_TRUE(selected().empty());
    tapShare();
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].info, l10n::text(QStringLiteral("share_nowindow_tips")));
    EXPECT_EQ(alerts.tips()[0].confirm, l10n::text(QStringLiteral("know_title")));
    EXPECT_FALSE(alerts.tips()[0].title);
    // A refusal leaves the picker refreshing, so the user can choose again from a current list. An
    // accepted share stops it.
    EXPECT_TRUE(p.isRefreshing());
}

TEST_F(PickerFixture, OneScreenIsNamedPlainlyAndTheOpenersSourceStaysSelected)
{
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    // Just the id is filled in, which is enough to find the card.
    auto shared = std::make_shared<ShareWindowViewModel>();
    shared->winID = 10;
    ShareListController& p = open(shared);
    ASSERT_EQ(p.screenList.size(), 1u);
    EXPECT_EQ(p.screenList[0]->winName, l10n::text(QStringLiteral("desktop")));
    EXPECT_EQ(selected(), std::vector<std::int32_t>{10});
    // The opener's own object is kept as the selection, not replaced by the listed model with the
    // same id.
    EXPECT_EQ(p.selVM, shared);
}

TEST_F(PickerFixture, HoveringTheSelectedCardChangesNothing)
{
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    ShareListController& p = open();
    click(10);
    // A second click on the selected card must not clear it.
    click(10);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{10});
    p.collectionView->mouseEntered(indexOf(10));
    // Hovering the selected card isn't recorded at all, so no hover mark can appear on it after a
    // later refresh.
    EXPECT_EQ(p.prepareSelID, ShareListController::kNoHover);
    EXPECT_FALSE(listed(10)->isPreSelected);
}

TEST_F(PickerFixture, ConfirmingAWindowSharesItsTallestMatchingSibling)
{
    struct Win {
        std::int32_t id, pid;
        const char* title;
        int height;
    };
    struct Case {
        const char* what;
        std::vector<Win> windows;
        std::int32_t pick;
        std::int32_t shared;
    };
    // Candidates need the chosen window's pid and either a matching title or none; the tallest
    // wins, the choice included. In the first case 23 is the tallest at 1050 but has pid 6, so 21
    // at 1000 beats 22 at 700. In the second, the untitled 22 at 700 beats 21 at 650. For the
    // untitled 30, the titled 31 at 1000 is out, and 32 at 900 wins.
    const std::vector<Case> cases = {
        {"a taller window of the same program showing the document",
         {{20, 5, "Deck", 600}, {21, 5, "Deck - Presenting", 1000}, {22, 5, "", 700}, {23, 6, "Deck", 1050}},
         20,
         21},
        {"an untitled sibling when it is the tallest",
         {{20, 5, "Deck", 600}, {21, 5, "Deck - Presenting", 650}, {22, 5, "", 700}},
         20,
         22},
        {"titles compare with letter case", {{20, 5, "Deck", 600}, {21, 5, "deck - presenting", 1000}}, 20, 20},
        {"no sibling", {{20, 5, "Deck", 600}, {21, 6, "Deck", 1000}}, 20, 20},
        {"an untitled choice admits untitled siblings only",
         {{30, 7, "", 400}, {31, 7, "Other", 1000}, {32, 7, "", 900}, {33, 7, "", 500}},
         30,
         32},
        {"a screen is shared as it is", {{20, 5, "Deck", 600}}, 1, 1},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the windows and the recorded shares of the previous case
        // are cleared first.
        server->windows.clear();
        for (const Win& w : c.windows) {
            // Titled windows of at least 200 get thumbnails; keep untitled ones listed.
            server->add(w.id, w.pid, QStringLiteral("Slides"), QString::fromLatin1(w.title),
                        QRectF(0, 0, 800, w.height));
        }
        started.clear();
        // A new picker for each case matters: the clock stands still in this loop, and a second
        // tap on the same picker would be ignored as a double tap.
        open();
        // Untitled windows get no thumbnail on this path: list them as the recorder would.
        std::vector<ShareWindowViewModelPtr> all;
        for (const Win& w : c.windows) {
            auto vm = std::make_shared<ShareWindowViewModel>();
            vm->winID = w.id;
            vm->pid = w.pid;
            vm->title = QString::fromLatin1(w.title);
            vm->winFrame = QRectF(0, 0, 800, w.height);
            all.push_back(vm);
        }
        // The list is replaced behind the model's back, so reload() must follow before click()
        // looks for a row. The clock isn't advanced until the tap, so no timed refresh overwrites
        // the list.
        picker().windowList = all;
        picker().sourceModel()->reload();
        click(c.pick);
        tapShare();
        ASSERT_EQ(started.size(), 1u) << c.what;
        EXPECT_EQ(started[0].vm->winID, c.shared) << c.what;
        EXPECT_FALSE(picker().isRefreshing()) << c.what;
    }
}

TEST_F(PickerFixture, TheKeyboardAloneChoosesAWindowCardAndSharesIt)
{
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    server->add(11, 6, QStringLiteral("Viewer"), QStringLiteral("b.png"), QRectF(0, 0, 800, 600));
    ShareListController& p = open();
    // Key focus needs an active window; without one, focusWidget() may stay null.
    window->activateWindow();
    ASSERT_EQ(selected(), std::vector<std::int32_t>{1});
    // Tab reaches the cards; the arrows choose, as a click does.
    QWidget* focused = QApplication::focusWidget();
    // The focus is read again after each Tab, since the next key has to go to the widget that now
    // has it. The limit of five turns a broken tab order into a failure and not an endless loop.
    for (int i = 0; i < 5 && focused != p.collectionView; ++i) {
        QTest::keyClick(focused ? focused : window.get(), Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    ASSERT_EQ(focused, p.collectionView) << "Tab never reaches the cards";
    // Right moves from the screen's card to the first window's, so the arrows cross from one group
    // of cards to the other.
    QTest::keyClick(p.collectionView, Qt::Key_Right);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{10});
    QTest::keyClick(p.collectionView, Qt::Key_Right);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{11});
    QTest::keyClick(p.collectionView, Qt::Key_Left);
    EXPECT_EQ(selected(), std::vector<std::int32_t>{10});
    // Tab on to Share; Space shares the chosen window.
    for (int i = 0; i < 5 && QApplication::focusWidget() != p.btnShare; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Checked before the Space, which is sent to the button directly and would press it even if
    // Tab had never got there.
    ASSERT_EQ(QApplication::focusWidget(), p.btnShare);
    QTest::keyClick(p.btnShare, Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].vm->winID, 10);
}

TEST_F(PickerFixture, TwoTapsWithinHalfASecondShareOnce)
{
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    open(nullptr, true, true);
    tapShare();
    // At 300 ms the second tap falls within the half second and is ignored.
    clock.advance(rt::Millis(300));
    tapShare();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].vm->winID, 1);
    EXPECT_TRUE(started[0].fluency);
    EXPECT_TRUE(started[0].shareVoice) << "the hidden sound option still reports the opener's state";
    EXPECT_FALSE(picker().isRefreshing());
    // Now 600 ms have passed since the accepted tap but just 300 since the ignored one. The third
    // tap shares, so an ignored tap doesn't start the half second again.
    clock.advance(rt::Millis(300));
    tapShare();
    ASSERT_EQ(started.size(), 2u);
    // The first share stopped the refresh, so no new models were made and the same object is
    // shared again.
    EXPECT_EQ(started[1].vm, started[0].vm);
}

TEST_F(PickerFixture, DesktopChangesRefreshAtOnceUntilHidden)
{
    ShareListController& p = open();
    EXPECT_TRUE(p.windowList.empty());
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    // The clock isn't moved, so the new window can be listed through the change notice alone.
    changes.fire();
    EXPECT_EQ(p.windowList.size(), 1u);
    // Still one watcher after the refresh: refreshing must not register another each time.
    EXPECT_EQ(changes.watchers.size(), 1u);

    window->hide();
    EXPECT_TRUE(changes.watchers.empty());
    EXPECT_FALSE(p.isRefreshing());
    EXPECT_TRUE(p.screenList.empty() && p.windowList.empty() && !p.selVM);
    EXPECT_EQ(p.sourceModel()->rowCount(), 0);
    // Counted after hiding, as the baseline. The 4000 ms that follow are more than the 2000 after
    // which an open picker refreshes, so a timer left running would raise the count.
    const int reads = server->listReads;
    clock.advance(rt::Millis(4000));
    EXPECT_EQ(server->listReads, reads);
}

TEST_F(PickerFixture, RecorderPathMonitorsUntilConfirmedOrHidden)
{
    // Must be set before open(), which builds the controller and shows it on the path this
    // returns.
    recorderPath = true;
    ShareListController& p = open();
    EXPECT_TRUE(p.usesRecorderPath());
    EXPECT_EQ(recorder.monitors, 1);
    EXPECT_TRUE(changes.watchers.empty());
    clock.advance(rt::Millis(4000));
    EXPECT_EQ(server->listReads, 0) << "no snapshot refresh on this path";

    recorder.displays.accept({{7, 1920, 1080, QRectF(0, 0, 1920, 1080)}, {8, 1280, 1024, QRectF(1920, 0, 1280, 1024)}});
    ShareableWindow w;
    w.windowID = 40;
    w.frame = QRectF(10, 10, 640, 480);
    w.title = QStringLiteral("Deck");
    w.owningApplication = ShareableApplication{QStringLiteral("slides"), QStringLiteral("Slides"), 55};
    recorder.windows.accept({w});
    QCoreApplication::processEvents();
    ASSERT_EQ(p.screenList.size(), 2u);
    // The number in the name is the screen's position in the list, not its id: display 8 is the
    // second, so it becomes 2.
    EXPECT_EQ(p.screenList[1]->winName, l10n::text(QStringLiteral("desktop")) + QStringLiteral("2"));
    EXPECT_EQ(selected(), std::vector<std::int32_t>{7});
    ASSERT_EQ(p.windowList.size(), 1u);
    // The card's name is the application's, not the window's title, which is "Deck" here.
    EXPECT_EQ(p.windowList[0]->winName, QStringLiteral("Slides"));
    EXPECT_EQ(p.windowList[0]->pid, 55);
    EXPECT_EQ(p.windowList[0]->winImage.size(), QSize(640, 480));

    // A new display list reads every window's frame again.
    server->add(40, 55, QStringLiteral("Slides"), QStringLiteral("Deck"), QRectF(30, 30, 700, 500));
    // The same displays are sent again, and the window list isn't. The frame still changes from
    // 640x480 to the server's 700x500, so it's read from the window server and not kept from the
    // recorder.
    recorder.displays.accept(recorder.displays.value());
    EXPECT_EQ(p.windowList[0]->winFrame, QRectF(30, 30, 700, 500));

    click(40);
    tapShare();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].vm->winID, 40);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(recorder.monitoring);
    // An empty list would clear the cards if the picker still listened, so the one window left
    // below proves that confirming ended the subscription.
    recorder.windows.accept({});
    QCoreApplication::processEvents();
    EXPECT_EQ(p.windowList.size(), 1u) << "no longer listening";

    // A new showing monitors again; hiding it stops.
    open();
    EXPECT_EQ(recorder.monitors, 2);
    window->hide();
    EXPECT_FALSE(recorder.monitoring);
}

TEST_F(PickerFixture, CardBordersShowSelectionAndHover)
{
    server->add(10, 5, QStringLiteral("Editor"), QStringLiteral("a.txt"), QRectF(0, 0, 800, 600));
    server->add(11, 5, QStringLiteral("Editor"), QStringLiteral("b.txt"), QRectF(0, 0, 800, 600));
    ShareListController& p = open();
    p.collectionView->mouseEntered(indexOf(10));
    QCoreApplication::processEvents();
    // The viewport is grabbed and not the whole view, because visualRect() gives viewport
    // coordinates, which index the image directly.
    const QImage shot = p.collectionView->viewport()->grab().toImage();
    const QRgb blue = 0xFF017AFF;
    struct Case {
        const char* what;
        std::int32_t id;
        int width;
    };
    // Widths are in pixels. Four columns are read from the left edge, one more than the widest
    // border, so a border that is too thick fails as well: for the selected card columns 0 to 2
    // must be blue and column 3 must not.
    for (const Case& c : {Case{"selected", 1, 3}, Case{"hovered", 10, 1}, Case{"plain", 11, 0}}) {
        const QRect r = p.collectionView->visualRect(indexOf(c.id));
        // Halfway down the card, away from its corners, where the side border runs straight.
        const int y = r.top() + r.height() / 2;
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(shot.pixel(r.left() + x, y) == blue, x < c.width) << c.what << " column " << x;
        EXPECT_EQ(shot.pixel(r.left() + r.width() / 2, r.top()) == blue, c.width > 0) << c.what << " top";
    }
}

TEST_F(PickerFixture, OfflineShareHidesFluencyAndLanguageChangesRetitle)
{
    open(nullptr, false, false, true);
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents, so
    // the check doesn't depend on the window being on screen.
    EXPECT_TRUE(picker().ckbFluency->isHidden());
    EXPECT_TRUE(picker().btnExpFluency->isHidden());
    EXPECT_TRUE(picker().ckbShareVoice->isHidden());
    open();
    EXPECT_FALSE(picker().ckbFluency->isHidden());

    auto& localizer = l10n::Localizer::shared();
    // The localizer is shared by the whole process, so the language is put back at the end. The
    // loop uses EXPECT, which goes on after a failure; an ASSERT would return before the language
    // is restored.
    const QString before = localizer.language();
    // With two languages at least one pass is a real change, whichever was set before. The picker
    // stays open, so its texts have to follow without a new present().
    for (const char* language : {"zh-Hans", "en"}) {
        localizer.setLanguage(QString::fromLatin1(language));
        const QString share = l10n::text(QStringLiteral("share_confirm"));
        EXPECT_EQ(window->windowTitle(), l10n::text(QStringLiteral("share_choose"))) << language;
        EXPECT_EQ(picker().btnShare->title(), share) << language;
        EXPECT_EQ(picker().ckbFluency->text(), l10n::text(QStringLiteral("fluency_priority"))) << language;
        const qreal text = widthOfString(share, 30, kitFont(QStringLiteral("PingFangSC-Medium"), 15));
        // The button fits its text plus 30, rounded up, but is never narrower than 160. A text 100
        // wide gives 130 and so 160; one of 140.2 gives 170.2 and so 171.
        EXPECT_EQ(picker().btnShare->width(), std::max(160, int(std::ceil(text + 30)))) << language;
    }
    localizer.setLanguage(before);
}
