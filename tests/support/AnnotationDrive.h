#pragma once

// The annotation over a share, driven as a person drives it on a real X
// server with a window manager: XTest pointer events on the tool bar's
// buttons, in its bubble and over the shared application window, and root
// screenshots for what shows. Used by the probes of the meeting's and the
// home window's annotation.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class ToolController;
class WhiteboardView;

namespace testsupport {

class XTestApp;

struct AnnotationDrive {
    // The shared application (recording its pointer events) and its window's colour.
    XTestApp* app = nullptr;
    QRgb sharedColour = 0;
    // Where the strokes go, in root coordinates: inside the window, under
    // the overlay and clear of the tool bar.
    QRect strokeArea;
    // Shows the tool bar (the share bar's Annotate button).
    std::function<void()> showTools;
    std::function<ToolController*()> tools;
    std::function<WhiteboardView*()> view;
    // The engine's current tool ("tool_pen") and its status label.
    std::function<QString()> engineTool;
    std::function<QString()> engineStatus;
    // Screenshots, with ZT_SHOT_DIR set, are named "<shotName>-<step>".
    QString shotName;
};

// With no tool chosen a click reaches the window; the tool bar shows; Pen,
// then green in its bubble, then a drag: the stroke shows over the window in
// a root screenshot and the window sees no press; Marker changes the tool;
// Undo takes the stroke away, Redo brings it back, Clear takes it away; with
// the mouse tool, and once Close hid the tool bar (and the engine's label),
// clicks reach the window again; opened again, the tool bar still answers.
// Empty when all of it held, else what failed.
QString driveAnnotation(const AnnotationDrive& drive);

// Starts xcompmgr on the display of $DISPLAY and waits until it composites;
// false when it does not.
bool startCompositor(QProcess& compositor);
// Ends a compositor `startCompositor` started, if it runs.
void stopCompositor(QProcess& compositor);

// The root window's picture now.
QImage rootShot();
// Saves `image` as "<name>.png" in ZT_SHOT_DIR, when set.
void saveShot(const QImage& image, const QString& name);

} // namespace testsupport
