// Shows the share-to-device window (or, with "input" as the second argument,
// the share-by-number window) on a real display and saves pictures of the
// whole screen into the folder given as the first argument, in English and
// Chinese (for looking at by eye, not a test).

#include "HomeHarness.h"

#include "sharing/ShareInputController.h"
#include "sharing/ShareInputWindowController.h"
#include "sharing/ShareScreenController.h"
#include "sharing/ShareScreenWindowController.h"

#include "data/UserItem.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/TextField.h"
#include "rtc/RTCClientProtocol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

namespace {

// Points at the clock of the harness built for the current language. It is set back to null before
// that harness goes out of scope, so settle must test it before use and never reaches a destroyed
// clock.
testsupport::ManualClock* manualClock = nullptr;

// Lets the display catch up and the harness's clock run the fades.
void settle(int ms)
{
    // Real time ends the loop, while the manual clock moves 20 ms a turn. As a turn sleeps at
    // least 10 ms, settle(700) makes at most about 70 turns and moves the manual clock by up to
    // 1400 ms.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (manualClock)
            manualClock->advance(std::chrono::milliseconds(20));
        QThread::msleep(10);
    }
}

void save(const QString& dir, const QString& name)
{
    // The wait comes before the grab so that windows opened or changed just before are painted and
    // their fades have run. With "/tmp" and "en-list" the picture goes to /tmp/en-list.png.
    settle(700);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The share-by-number window: empty, with records and the panel open, and
// with a failure shown.
void shootInputWindow(const QString& dir)
{
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh-Hans")}) {
        home_test::HomeHarness h;
        // Must follow the building of the harness and come before the first save, or the fades
        // would get no ticks.
        manualClock = &h.clock;
        l10n::Localizer::shared().setLanguage(language);
        UserDefaults::set(QStringLiteral("qpnumKey"), QStringLiteral("8001"));
        // The table has to exist before the records further down are written to it.
        h.db->createCallRecordTableIfNeeded();
        auto user = std::make_shared<UserItem>();
        user->nickName = QStringLiteral("Ann 安");
        h.cache->curUser = user;
        h.start();
        HomeCoordinate* coordinator = h.tabbar->homePage()->coordinate();
        coordinator->toShareInputPage({});
        save(dir, language + QStringLiteral("-input-empty"));
        coordinator->shareInputWinVC->close();

        for (const char* number : {"600100", "13900139000", "87654321", "123456789"})
            saveRoomRecord(QString::fromLatin1(number), QStringLiteral("会议 ") + QString::fromLatin1(number), *h.db, 0);
        manualClock->advance(std::chrono::hours(3));
        coordinator->toShareInputPage({});
        // Fetched only after the second opening, so that the pointer belongs to the page now on
        // show.
        auto* page = qobject_cast<ShareInputController*>(coordinator->shareInputWinVC->content());
        save(dir, language + QStringLiteral("-input-records"));
        page->openRecords();
        save(dir, language + QStringLiteral("-input-panel"));

        page->selectRecord(1);
        save(dir, language + QStringLiteral("-input-picked"));
        page->startShare();
        // The failure is handed to the delegate by hand, straight after the share is started, so
        // the picture needs no real call.
        h.rtc->notify([](RTCClientProtocol& d) { d.didWirelessShareStatus(false, WirelessShareCodeCases::call{}); });
        save(dir, language + QStringLiteral("-input-failure"));
        coordinator->shareInputWinVC->close();
        // The window is let go while its coordinator and the harness are still alive; the next
        // language then starts with a window of its own.
        coordinator->shareInputWinVC.reset();
        UserDefaults::remove(QStringLiteral("qpnumKey"));
        manualClock = nullptr;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Comes after the application object, which Qt needs for fonts, and before the first window,
    // so that all pictures use the same substitutions.
    installKitFontSubstitutions();
    // The folder must be given to reach the other mode, since "input" is looked for only in second
    // place: "/tmp input" works, "input" alone names a folder.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("input")) {
        shootInputWindow(dir);
        return 0;
    }
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh-Hans")}) {
        home_test::HomeHarness h;
        manualClock = &h.clock;
        l10n::Localizer::shared().setLanguage(language);
        UserDefaults::set(QStringLiteral("qpnumKey"), QStringLiteral("8001"));
        h.db->createCallRecordTableIfNeeded();
        for (const char* number : {"600100", "13900139000", "87654321"})
            saveShareRecord(QString::fromLatin1(number), QString::fromLatin1(number), 2, *h.db);
        h.start();
        HomeCoordinate* coordinator = h.tabbar->homePage()->coordinate();
        coordinator->toShareScreenPage();
        auto* page = qobject_cast<ShareScreenController*>(coordinator->shareScreenWinVC->content());
        save(dir, language + QStringLiteral("-searching"));

        // An empty list of sinks takes the page from searching to its state with nothing found.
        h.projection->onMessage(QStringLiteral(R"({"Event":"UpdateSink","Sinks":[]})"));
        save(dir, language + QStringLiteral("-empty"));

        // The two raw literals join into one JSON text; the comma ending the first separates the
        // two sinks. One name is Chinese, so both scripts show in each language.
        h.projection->onMessage(QStringLiteral(
            R"({"Event":"UpdateSink","Sinks":[{"ip":"192.168.1.20","port":"7000","num":"1234567890","nick":"Room A"},)"
            R"({"ip":"192.168.1.21","port":"7001","num":"87654321","nick":"会议室 B"}]})"));
        save(dir, language + QStringLiteral("-list"));

        page->showRecords();
        save(dir, language + QStringLiteral("-records"));
        page->hideRecords();

        page->txtNumber->setFocus();
        // Typed as key events instead of set as text, so the field handles it as a user's input
        // before shareToNumber runs.
        QTest::keyClicks(page->txtNumber, QStringLiteral("5550009"));
        page->shareToNumber();
        h.rtc->notify([](RTCClientProtocol& d) { d.didWirelessShareStatus(false, WirelessShareCodeCases::offline{}); });
        save(dir, language + QStringLiteral("-failure"));

        page->openContactPicker();
        save(dir, language + QStringLiteral("-picker"));
        coordinator->shareScreenWinVC->close();
        coordinator->shareScreenWinVC.reset();
        UserDefaults::remove(QStringLiteral("qpnumKey"));
        manualClock = nullptr;
    }
    return 0;
}
