/*
 * Runs one scripted session against the annotation overlay. Each step sends XTest pointer events,
 * then polls the tool bar, the view, the engine's strings or root pixels until the expected state
 * shows or a bound passes. The steps build on each other, so the first failure ends the session
 * and its text is the result. Where a click goes is judged from two sides: PointerTargets asks the
 * X server which top-level window holds a point, and the shared application's recorded events tell
 * whether it saw a press.
 */
#include "support/AnnotationDrive.h"

#include "support/WaitBound.h"
#include "support/XTestApp.h"
#include "support/XvfbServer.h"
#include "whiteboard/WhiteboardView.h"
#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/PenPanel.h"
#include "whiteboard_tools/ToolController.h"
#include "x11/CompositorWatch.h"
#include "x11/XTestInputInjector.h"

#include "kit/FlatButton.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {

// The pen's green swatch.
constexpr QRgb kGreen = 0x44D7B6;

// Each channel may be off by up to 39. Against 0x44D7B6 (68, 215, 182) a pixel of (100, 200, 160)
// passes with differences of 32, 15 and 22, while a red of 110 fails with 42.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
           std::abs(qBlue(a) - qBlue(b)) < 40;
}

// The event loop runs between checks, so the widgets of this process go on working while a step
// waits for them.
template <typename F>
bool waitFor(F check, int ms = 5000)
{
    return QTest::qWaitFor(check, waitBound(ms));
}

// The mask drops the alpha byte and the padding keeps six digits: 0xFF44D7B6 gives #44d7b6,
// 0xFF0000FF gives #0000ff.
QString hex(QRgb rgb)
{
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Which top-level window of the display takes the pointer at a root point:
// the topmost viewable child of the root whose bounding and input shapes
// hold it.
class PointerTargets {
public:
    // The null name selects the display in $DISPLAY; the deleter closes this connection together
    // with the object.
    PointerTargets() : connection_(xcb_connect(nullptr, nullptr), xcb_disconnect) {}

    std::uint32_t at(QPoint point) const
    {
        // Translating from the root to itself leaves the point as it is. What counts is the
        // reply's child field: the root's child that holds the point, or 0 when there is none. A
        // failed request gives 0 too.
        xcb_connection_t* c = connection_.get();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* where = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, root, root, std::int16_t(point.x()), std::int16_t(point.y())), nullptr);
        const std::uint32_t child = where ? where->child : 0;
        std::free(where);
        return child;
    }

    // `widget`'s window takes the pointer at `point`.
    bool takes(const QWidget* widget, QPoint point) const
    {
        // internalWinId() is 0 until the native window exists and, unlike winId(), doesn't create
        // it. A window manager may put the window inside a frame, which is then the root's child,
        // so the comparison uses x11TopLevelOf() rather than the id itself.
        return widget && widget->window()->internalWinId() &&
               at(point) == x11TopLevelOf(connection_.get(), std::uint32_t(widget->window()->internalWinId()));
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
};

// The result serves as a root position for both the server query and the injected events, which
// holds at a device pixel ratio of 1.
QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

QImage rootShot()
{
    // Window 0 means the whole screen, so other applications' windows are in the picture too.
    // Without a screen the image is null.
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

void saveShot(const QImage& image, const QString& name)
{
    // The result of save() isn't looked at: a folder that doesn't exist costs the picture, not the
    // test.
    const QString dir = qEnvironmentVariable("ZT_SHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool startCompositor(QProcess& compositor)
{
    // Made before the process starts, so that without a watch nothing is launched.
    const auto watch = x11::CompositorWatch::create();
    if (!watch)
        return false;
    compositor.start(QStringLiteral("xcompmgr"), {});
    // A started process doesn't composite yet, hence the second wait. After a false from here the
    // process may still run, so stopCompositor() is still due.
    return compositor.waitForStarted(waitBound(5000)) && waitFor([&] { return watch->active(); }, 10000);
}

void stopCompositor(QProcess& compositor)
{
    if (compositor.state() != QProcess::NotRunning) {
        compositor.terminate();
        compositor.waitForFinished(3000);
    }
}

QString driveAnnotation(const AnnotationDrive& d)
{
    // The callbacks and `app` must be set, as they are used without a check. tools() and view()
    // may give null, and the helpers below ask for them afresh each time because the tool bar
    // closes and opens again during the session.
    x11::XTestInputInjector pointer;
    const PointerTargets targets;
    const auto shot = [&](const QString& step) {
        if (qEnvironmentVariableIsEmpty("ZT_SHOT_DIR"))
            return;
        // Lets pending painting reach the screen first. Without ZT_SHOT_DIR the return above
        // spares this time.
        QTest::qWait(200);
        saveShot(rootShot(), d.shotName + QLatin1Char('-') + step);
    };
    const auto click = [&](QPoint at) {
        pointer.postMouse(x11::MouseEventType::moved, at);
        pointer.postMouse(x11::MouseEventType::leftDown, at);
        pointer.postMouse(x11::MouseEventType::leftUp, at);
    };
    // Whether the shared window saw a press within a while.
    const auto windowPressed = [&](int ms) {
        // A press ends the wait early, but its absence shows only after the full bound. So the
        // check that expects none passes 300, those that expect one 2000.
        QDeadlineTimer deadline(waitBound(ms));
        bool pressed = false;
        while (!pressed && !deadline.hasExpired()) {
            QTest::qWait(50);
            for (const QString& line : d.app->takeEvents(0, 50))
                pressed = pressed || line.contains(QLatin1String("ButtonPress"));
        }
        return pressed;
    };
    const auto clickReachesWindow = [&](QPoint at) {
        // Takes out what was recorded earlier, so an old press can't pass for this click.
        d.app->takeEvents(0, 50);
        click(at);
        return windowPressed(2000);
    };
    // Clicks `widget` once its window takes the pointer there (what a
    // person sees: the button in front).
    const auto clickOn = [&](QWidget* widget) {
        // A null or hidden widget fails at once, so callers first wait for one that is about to
        // appear. Its centre is taken once, before the wait for the window, so the widget must
        // stay in place.
        if (!widget || !widget->isVisible())
            return false;
        const QPoint at = centreOf(widget);
        if (!waitFor([&] { return targets.takes(widget, at); }))
            return false;
        click(at);
        return true;
    };
    const auto button = [&](ToolButtonClickType type) -> FlatButton* {
        ToolController* tools = d.tools();
        return tools ? tools->button(type) : nullptr;
    };
    const auto selected = [&](ToolButtonClickType type) {
        ToolController* tools = d.tools();
        return tools && tools->currentSelBtn() == tools->button(type);
    };
    // No view reads as no strokes, so a count of 0 proves little alone; the command checks look at
    // the pixels too.
    const auto strokeCount = [&] {
        WhiteboardView* view = d.view();
        return view ? view->strokes().size() : std::size_t(0);
    };
    // A strokeArea of 400 by 200 at (100, 100) gives idle (299, 150), from (200, 199) and to (399,
    // 199). The idle clicks thus stay above the stroke's line.
    const QPoint idle(d.strokeArea.center().x(), d.strokeArea.top() + d.strokeArea.height() / 4);
    const int y = d.strokeArea.center().y();
    const QPoint from(d.strokeArea.left() + d.strokeArea.width() / 4, y);
    const QPoint to(d.strokeArea.right() - d.strokeArea.width() / 4, y);
    // Samples at about a quarter, half and three quarters of the line, here x 250, 300 and 349, so
    // a stroke that shows in part doesn't pass.
    const QList<QPoint> onStroke{from + (to - from) / 4, (from + to) / 2, to - (to - from) / 4};
    const auto strokeShows = [&](QRgb colour) {
        // One screenshot serves all samples, so they show the same moment.
        const QImage root = rootShot();
        for (const QPoint& p : onStroke)
            if (!near(root.pixel(p), colour))
                return false;
        return true;
    };

    // The baseline: if clicks failed to arrive even now, the later checks that they arrive again
    // would say nothing about the tools.
    if (!clickReachesWindow(idle))
        return QStringLiteral("with no tool chosen a click did not reach the window");

    d.showTools();
    if (!waitFor([&] { return button(ToolButtonClickType::pen) && button(ToolButtonClickType::pen)->isVisible(); }))
        return QStringLiteral("no tool bar");
    // clickOn() fixes its point once, so the tool bar gets a little time to settle after its
    // button turns visible.
    QTest::qWait(300);

    // Pen, then green in the pen's bubble.
    if (!clickOn(button(ToolButtonClickType::pen)))
        return QStringLiteral("the Pen button is not in front");
    if (!waitFor([&] { return BubbleMenuController::bubbleWindow() && BubbleMenuController::bubbleWindow()->isVisible(); }))
        return QStringLiteral("the Pen button opened no bubble");
    // Looked up by object name; null when absent, which clickOn() answers with false.
    QWidget* green = d.tools()->penPanel()->findChild<QWidget*>(QStringLiteral("greenB"));
    if (!clickOn(green))
        return QStringLiteral("the pen's bubble is not in front");
    // The drag must wait for the engine itself to report the colour, or the stroke could still be
    // drawn in the previous one.
    if (!waitFor([&] { return d.engineStatus().startsWith(QLatin1String("pen #44D7B6")); }))
        return QStringLiteral("green did not reach the engine: ") + d.engineStatus();
    shot(QStringLiteral("bubble"));

    // A drag over the shared window draws there and never reaches it.
    const QRgb before = rootShot().pixel((from + to) / 2);
    // The overlay is up but nothing is drawn yet, so the middle of the coming stroke must still
    // show the window. This also keeps the later green check from passing on what was there
    // before.
    if (!near(before, d.sharedColour))
        return QStringLiteral("the overlay paints over the window: ") + hex(before);
    d.app->takeEvents(0, 50);
    pointer.postMouse(x11::MouseEventType::moved, from);
    pointer.postMouse(x11::MouseEventType::leftDown, from);
    // Multiplies before dividing, so step 12 lands exactly on `to`. With x from 200 to 399, step 1
    // is at 217.
    for (int step = 1; step <= 12; ++step)
        pointer.postMouse(x11::MouseEventType::leftDragged, from + (to - from) * step / 12);
    pointer.postMouse(x11::MouseEventType::leftUp, to);
    // Exactly one: the drag must not split, and the clicks on the tool bar and bubble must have
    // drawn nothing.
    if (!waitFor([&] { return strokeCount() == 1; }))
        return QStringLiteral("the pen drew nothing");
    if (windowPressed(300))
        return QStringLiteral("the pen's drag reached the window");
    // The view can hold the stroke before the screen shows it, so the pixels get a wait of their
    // own.
    if (!waitFor([&] { return strokeShows(kGreen); }))
        return QStringLiteral("no stroke over the window: ") + hex(rootShot().pixel((from + to) / 2));
    shot(QStringLiteral("stroke"));

    // Marker: the tool changes.
    if (!clickOn(button(ToolButtonClickType::highlightpen)))
        return QStringLiteral("the Marker button is not in front");
    // Both sides must agree: the tool bar's selection and the engine's tool.
    if (!waitFor([&] {
            return selected(ToolButtonClickType::highlightpen) && d.engineTool() == QLatin1String("tool_highlightpen");
        }))
        return QStringLiteral("Marker did not change the tool: ") + d.engineTool();

    // Undo takes the stroke away, Redo brings it back, Clear takes it away,
    // each once the engine said it can.
    const struct {
        ToolButtonClickType type;
        const char* name;
        // The count expected after the command. It also picks the expected colour: green for 1,
        // the shared window's for 0.
        std::size_t strokes;
    } commands[] = {{ToolButtonClickType::undo, "Undo", 0},
                    {ToolButtonClickType::redo, "Redo", 1},
                    {ToolButtonClickType::clear, "Clear", 0}};
    // The order matters, as each command starts from what the previous one left: 1 stroke, then 0,
    // 1 and 0.
    for (const auto& command : commands) {
        const QString name = QString::fromLatin1(command.name);
        if (!waitFor([&] { return button(command.type) && button(command.type)->isEnabled(); }))
            return name + QStringLiteral(" stayed disabled");
        if (!clickOn(button(command.type)))
            return QStringLiteral("the ") + name + QStringLiteral(" button is not in front");
        if (!waitFor([&] {
                return strokeCount() == command.strokes && strokeShows(command.strokes ? kGreen : d.sharedColour);
            }))
            return name + QStringLiteral(" did not act on the stroke: ") + hex(rootShot().pixel((from + to) / 2));
        if (command.type == ToolButtonClickType::undo)
            shot(QStringLiteral("undone"));
    }

    // The mouse tool: clicks reach the window.
    if (!clickOn(button(ToolButtonClickType::mouse)))
        return QStringLiteral("the Mouse button is not in front");
    // Without this wait the next click could arrive while the overlay still takes the pointer.
    if (!waitFor([&] { return selected(ToolButtonClickType::mouse) && d.engineTool() == QLatin1String("tool_mouse"); }))
        return QStringLiteral("Mouse did not change the tool");
    if (!clickReachesWindow(idle))
        return QStringLiteral("with the mouse tool a click did not reach the window");

    // Closed: the tool bar and the engine's label go, clicks reach the window.
    if (!clickOn(button(ToolButtonClickType::close)))
        return QStringLiteral("the Close button is not in front");
    // A null from tools() means closed. The engine's label may go later, so it is waited for
    // separately.
    if (!waitFor([&] { return !d.tools(); }))
        return QStringLiteral("Close left the tool bar");
    if (!waitFor([&] { return d.engineStatus().isEmpty(); }))
        return QStringLiteral("the engine's label stayed: ") + d.engineStatus();
    if (!clickReachesWindow(idle))
        return QStringLiteral("with the tool bar closed a click did not reach the window");
    shot(QStringLiteral("closed"));

    // Opened again: the tool bar answers in front once more.
    d.showTools();
    // The button is looked up at each poll, since the tool bar may be a new object by now.
    if (!waitFor([&] {
            FlatButton* marker = button(ToolButtonClickType::highlightpen);
            return marker && marker->isVisible();
        }))
        return QStringLiteral("no tool bar when opened again");
    if (!clickOn(button(ToolButtonClickType::highlightpen)))
        return QStringLiteral("the Marker button is not in front when opened again");
    if (!waitFor([&] { return d.engineTool() == QLatin1String("tool_highlightpen"); }))
        return QStringLiteral("Marker did not change the tool when opened again: ") + d.engineTool();
    // Leaves no tool bar open for whatever the caller does next.
    if (!clickOn(button(ToolButtonClickType::close)) || !waitFor([&] { return !d.tools(); }))
        return QStringLiteral("Close did not take the tool bar opened again");
    return {};
}

} // namespace testsupport
