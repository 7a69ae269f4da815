#pragma once

// A stand-in for the whiteboard engine: takes every command of the catalogue
// on its channel, keeps the tool state, reports back through the channel the
// way the real module does and records what it got.

#include "whiteboard/MethodChannel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class WhiteboardView;

// How the next stroke is drawn: the last settings the tool bar sent.
struct StrokeStyle {
    QString tool;         // "pen", "highlightpen", "shape", "text"
    QColor color{0xE6, 0x22, 0x22};
    qreal width = 4;      // s 2, sm 4, m 6, ml 8, l 10
    QString shape;        // shapes only
    QString fill;         // "stroke", "fill", "translucent", "none"
    QString brush;        // pen only
};

class WhiteboardEngine : public std::enable_shared_from_this<WhiteboardEngine> {
public:
    explicit WhiteboardEngine(QString name);
    ~WhiteboardEngine();

    const QString& name() const { return name_; }

    // How long after "LeaveWhiteBoard" the engine reports its shutdown;
    // nothing means it never does (a hung module).
    std::optional<std::chrono::milliseconds> shutdownDelay = std::chrono::milliseconds(100);

    // Commands received, as (type, message), in order.
    const std::vector<std::pair<QString, QString>>& received() const { return received_; }
    QStringList receivedTypes() const;

    QString currentTool() const { return tool_; }
    const StrokeStyle& strokeStyle() const { return style_; }
    // The choice in words, e.g. "pen #E62222 sm normal" (not drawn: the
    // tool bar shows the choice); none while the mouse is chosen (so also
    // once the tool bar closed).
    QString statusLine() const { return status_; }
    bool laserActive() const { return laser_; }
    bool joined() const { return joined_; }
    bool isShutDown() const { return shutDown_; }

    // The view that shows this engine's board (made on first use).
    WhiteboardView* view();
    void shutDownEngine();

    // Reports `method` with {"message": value} to native code; the answer,
    // if any, is kept in lastAnswer.
    void report(const QString& method, const QVariant& message);
    std::optional<MethodResponse> lastAnswer;
    int answers = 0;

    // Called by the view when a stroke ended.
    void strokeAdded();

private:
    friend class MethodChannel;
    void attach(MethodChannel* channel) { channel_ = channel; }
    void detach(MethodChannel* channel)
    {
        if (channel_ == channel)
            channel_ = nullptr;
    }
    void handleNative(const QString& method, const QVariant& arguments);
    void handleCommand(const QString& type, const QString& message);
    void takeToolSettings(const QString& type, const QString& message);
    // Which of undo, redo and clear have something to act on.
    void reportHistory();

    QString name_;
    MethodChannel* channel_ = nullptr;
    std::vector<std::pair<QString, QString>> received_;
    QString tool_ = QStringLiteral("tool_mouse");
    StrokeStyle style_;
    QString status_;
    bool laser_ = false;
    bool joined_ = false;
    bool shutDown_ = false;
    int strokes_ = 0;
    int undone_ = 0;
    QPointer<WhiteboardView> view_;
    std::shared_ptr<QObject> life_;
};
