// Runs on an X display (xcb): opens the pen's bubble over the tool bar, lets
// another client's window take a real click (xdotool, through the server)
// and exits 0 when the bubble closed through the press monitor with its
// close handler run once.

#include "support/WaitBound.h"
#include "support/XTestApp.h"

#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/ToolController.h"
#include "x11/GlobalPointerMonitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The close must come from XInput 2, not from the application losing the focus.
    if (!x11::GlobalPointerMonitor::create()) {
        std::puts("no XInput 2 on the display");
        return 2;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    testsupport::XTestApp other(display);
    if (!other.createWindow(QRect(900, 100, 200, 200), 0x3366AA, QStringLiteral("other"), QStringLiteral("other"))) {
        std::puts("no other client window");
        return 3;
    }
    auto* tools = new ToolController;
    tools->setupTools(1, false, false);
    int closes = 0;
    tools->overlayCloseCallback = [&closes] { ++closes; };
    DraggableWindow window;
    tools->setParent(&window);
    window.resize(tools->size());
    window.move(100, 500);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, testsupport::waitBound(20000))) {
        std::puts("tool window not shown");
        return 4;
    }
    tools->showPenPanel();
    const auto bubbleShown = [] {
        QWidget* b = BubbleMenuController::bubbleWindow();
        return b && b->isVisible() && b->windowHandle() && b->windowHandle()->isExposed();
    };
    if (!QTest::qWaitFor(bubbleShown, testsupport::waitBound(10000))) {
        std::puts("bubble not shown");
        return 4;
    }
    const auto click = [&display](int x, int y) {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                                  QStringLiteral("click"), QStringLiteral("1")});
        xdotool.waitForFinished(5000);
    };
    // A click on the bubble's own body keeps it.
    const QRect bubble = BubbleMenuController::bubbleWindow()->frameGeometry();
    click(bubble.center().x(), bubble.top() + 20);
    QTest::qWait(500); // nothing closes it meanwhile
    if (!BubbleMenuController::bubbleWindow()) {
        std::puts("closed by a click inside");
        return 5;
    }
    click(1000, 200);
    QElapsedTimer waited;
    waited.start();
    while (BubbleMenuController::bubbleWindow() && waited.elapsed() < testsupport::waitBound(5000))
        QTest::qWait(50);
    const bool closed = !BubbleMenuController::bubbleWindow();
    std::printf("closed=%d closes=%d\n", int(closed), closes);
    tools->setParent(nullptr);
    delete tools;
    return closed && closes == 1 ? 0 : 1;
}
