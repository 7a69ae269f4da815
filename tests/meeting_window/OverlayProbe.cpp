// Run on a real X server: opens the viewer overlay over a share tile and
// clicks it through XTest (xdotool). Prints where each click landed and exits
// 0 when the overlay lets the first click through and takes the second.

#include "MeetingWindowTestSupport.h"

#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "support/FakeRtcClient.h"
#include "whiteboard/WhiteboardView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

class PressRecorder : public QObject {
public:
    QStringList presses;
    QWidget* overlayWindow = nullptr;
    QWidget* meetingWindow = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            QWidget* top = static_cast<QWidget*>(watched)->window();
            presses << (top == overlayWindow ? "overlay" : top == meetingWindow ? "meeting" : "other");
        }
        return false;
    }
};

bool overlayProbeClick(const QPoint& global)
{
    const int rc = QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                                 "click", "1"});
    QTest::qWait(300);
    return rc == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testsupport::FakeRtcClient rtc;
    QWidget meeting;
    meeting.setGeometry(100, 100, 800, 500);
    auto* container = new ContainerController(rtc, {}, &meeting);
    container->setGeometry(0, 0, 800, 500);
    auto large = ConferenceViewModel::make(mwtest::member("100_sc", "A", false, "scSHARE"));
    container->setupViewStyle(RoomViewStyles::shareScreen{large, nullptr});
    meeting.show();
    if (!QTest::qWaitForWindowExposed(&meeting)) {
        std::puts("meeting window not exposed");
        return 2;
    }
    QTest::qWait(300);
    container->recvShareOpenWB("{}");
    if (!container->overlayWindow) {
        std::puts("no overlay");
        return 2;
    }
    QTest::qWaitForWindowExposed(container->overlayWindow);
    QTest::qWait(500);

    PressRecorder recorder;
    recorder.overlayWindow = container->overlayWindow;
    recorder.meetingWindow = &meeting;
    app.installEventFilter(&recorder);

    // A loaded X server may drop a click while windows settle: click until one lands.
    const QPoint target = container->shareView->mapToGlobal(QPoint(400, 250));
    for (int i = 0; i < 5 && recorder.presses.isEmpty(); ++i)
        if (!overlayProbeClick(target + QPoint(i, 0))) {
            std::puts("xdotool failed");
            return 2;
        }
    const QStringList passed = recorder.presses;
    recorder.presses.clear();
    container->attachWhiteboardView(true);
    QTest::qWait(300);
    for (int i = 0; i < 5 && !recorder.presses.contains("overlay"); ++i)
        overlayProbeClick(target + QPoint(5 + i, 5));
    if (qEnvironmentVariableIsSet("ZT_PROBE_DEBUG")) {
        QProcess loc;
        loc.start("xdotool", {"getmouselocation"});
        loc.waitForFinished();
        std::printf("meeting %llu overlay %llu pointer %s\n", (unsigned long long)meeting.winId(),
                    (unsigned long long)container->overlayWindow->winId(), loc.readAll().constData());
    }
    std::printf("before attach: %s; after: %s\n", qPrintable(passed.join(",")),
                qPrintable(recorder.presses.join(",")));
    bool ok = !passed.isEmpty() && !passed.contains("overlay") && recorder.presses.contains("overlay");

    // It goes with the meeting window: minimised and back, hidden and back.
    QWidget* overlay = container->overlayWindow;
    meeting.showMinimized();
    const bool goneMinimised = QTest::qWaitFor([&] { return !overlay->isVisible(); }, 3000);
    meeting.showNormal();
    const bool backFromMinimised = QTest::qWaitFor([&] { return overlay->isVisible(); }, 3000);
    meeting.hide();
    const bool goneHidden = QTest::qWaitFor([&] { return !overlay->isVisible(); }, 3000);
    meeting.show();
    const bool backFromHidden = QTest::qWaitFor([&] { return overlay->isVisible(); }, 3000);
    std::printf("follows minimise %d/%d, hide %d/%d\n", goneMinimised, backFromMinimised, goneHidden,
                backFromHidden);
    ok = ok && goneMinimised && backFromMinimised && goneHidden && backFromHidden;
    return ok ? 0 : 1;
}
