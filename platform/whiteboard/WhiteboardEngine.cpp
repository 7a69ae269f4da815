/*
 * Acts on the commands that arrive through the channel and answers them with callbacks on the same
 * channel. handleNative() unpacks a command, handleCommand() records it and changes the tool, join
 * or stroke state, and report() sends the outcome back. The engine only counts strokes, while the
 * view holds their points, so undo, redo and clear must change both together. After
 * shutDownEngine(), commands are ignored and reports are dropped.
 */
#include "whiteboard/WhiteboardEngine.h"

#include "runtime/Clock.h"
#include "whiteboard/WhiteboardView.h"

#include <QJsonDocument>
#include <QJsonObject>

WhiteboardEngine::WhiteboardEngine(QString name) : name_(std::move(name)), life_(std::make_shared<QObject>()) {}

WhiteboardEngine::~WhiteboardEngine()
{
    // The QPointer is null if the view was already deleted, for instance by a parent widget, and
    // deleting null does nothing.
    delete view_.data();
}

QStringList WhiteboardEngine::receivedTypes() const
{
    QStringList out;
    for (const auto& [type, message] : received_)
        out << type;
    return out;
}

WhiteboardView* WhiteboardEngine::view()
{
    // Also true after an earlier view was deleted, since the QPointer clears itself; a new one is
    // then made.
    if (!view_)
        view_ = new WhiteboardView(this);
    return view_;
}

void WhiteboardEngine::shutDownEngine()
{
    shutDown_ = true;
    joined_ = false;
}

void WhiteboardEngine::report(const QString& method, const QVariant& message)
{
    // Checked at the time of sending, so a delayed shutdown report is dropped too if the channel
    // has gone or the engine was shut down meanwhile.
    if (!channel_ || shutDown_)
        return;
    QVariantMap args;
    args.insert(QStringLiteral("message"), message);
    channel_->deliverFromEngine(MethodCall{method, args}, [this](const MethodResponse& r) {
        lastAnswer = r;
        ++answers;
    });
}

void WhiteboardEngine::handleNative(const QString& method, const QVariant& arguments)
{
    if (shutDown_ || method != QLatin1String("callbackHandler"))
        return;
    const QVariantMap map = arguments.toMap();
    handleCommand(map.value(QStringLiteral("type")).toString(), map.value(QStringLiteral("message")).toString());
}

void WhiteboardEngine::handleCommand(const QString& type, const QString& message)
{
    // Recorded before the type is looked at, so received() also holds commands that nothing below
    // handles.
    received_.emplace_back(type, message);
    if (type == QLatin1String("JoinWhiteBoard")) {
        joined_ = true;
        report(QStringLiteral("dealDataSucCallback"), true);
        report(QStringLiteral("bgColorChangeCallback"), false);
        return;
    }
    if (type == QLatin1String("LeaveWhiteBoard")) {
        joined_ = false;
        if (!shutdownDelay)
            return; // a module that never answers
        std::weak_ptr<WhiteboardEngine> weak = weak_from_this();
        // The timer holds only a weak reference: it does not prolong the engine's life, and does
        // nothing if the engine has gone.
        rt::after(*shutdownDelay, life_.get(), [weak] {
            if (auto self = weak.lock())
                self->report(QStringLiteral("shutdownCompleteCallback"), QStringLiteral("engine left"));
        });
        return;
    }
    // The strokes belong to the shared source: another one starts blank.
    if (type == QLatin1String("ChangeScreenSource")) {
        strokes_ = 0;
        undone_ = 0;
        if (view_)
            view_->clearStrokes();
        reportHistory();
        return;
    }
    if (type.startsWith(QLatin1String("tool_"))) {
        if (type == QLatin1String("tool_laserpen")) {
            const auto doc = QJsonDocument::fromJson(message.toUtf8());
            // Malformed JSON or a missing "enable" reads as false, so the laser goes off. The
            // current tool stays as it was.
            laser_ = doc.object().value(QStringLiteral("enable")).toBool();
            report(QStringLiteral("laserActiveCallback"), laser_);
        } else if (type == QLatin1String("tool_undo")) {
            // The counts decide, and they move even without a view. With 2 strokes and none
            // undone, one undo leaves 1 and 1; at 0 strokes nothing moves, but the state is still
            // reported.
            if (strokes_ > 0) {
                if (view_)
                    view_->removeLastStroke();
                --strokes_;
                ++undone_;
            }
            reportHistory();
        } else if (type == QLatin1String("tool_redo")) {
            if (undone_ > 0) {
                if (view_)
                    view_->restoreStroke();
                --undone_;
                ++strokes_;
            }
            reportHistory();
        } else if (type == QLatin1String("tool_clear")) {
            strokes_ = 0;
            undone_ = 0;
            if (view_)
                view_->clearStrokes();
            reportHistory();
        } else if (type != QLatin1String("tool_setting") && type != QLatin1String("tool_save")) {
            // Only commands that choose a tool get here; the laser, undo, redo, clear, setting and
            // save commands leave the choice alone.
            tool_ = type;
            takeToolSettings(type, message);
            // The mouse draws nothing: no choice to show (also once the tool bar went).
            if (type == QLatin1String("tool_mouse"))
                status_.clear();
        }
        if (view_)
            view_->interactive = tool_ != QLatin1String("tool_mouse") && tool_ != QLatin1String("tool_select");
    }
}

void WhiteboardEngine::takeToolSettings(const QString& type, const QString& message)
{
    static const QStringList drawing{"tool_pen", "tool_highlightpen", "tool_shape", "tool_text"};
    if (!drawing.contains(type))
        return;
    const QJsonObject settings = QJsonDocument::fromJson(message.toUtf8()).object();
    // Without usable settings the tool still changes, but the previous style and status line stay.
    if (settings.isEmpty())
        return;
    StrokeStyle next;
    // Drops the "tool_" prefix: "tool_pen" becomes "pen".
    next.tool = type.mid(5);
    // "#RRGGBB" or "#AARRGGBB", alpha first.
    const QString text = settings.value(QStringLiteral("color")).toString();
    const QColor color(text);
    // A missing or unreadable colour keeps the one in use.
    next.color = color.isValid() ? color : style_.color;
    // The highlighter lets what lies below show through: an opaque colour ends up at alpha 0.5.
    if (next.tool == QLatin1String("highlightpen"))
        next.color.setAlphaF(next.color.alphaF() * 0.5f);
    static const QStringList sizes{"s", "sm", "m", "ml", "l"};
    const QString size = settings.value(QStringLiteral("size")).toString();
    const auto index = sizes.indexOf(size);
    // The width follows from the place in the list: "sm" is at 1 and gives 4, "l" at 4 gives 10.
    // An unknown size gives 6, the same as "m".
    next.width = index < 0 ? 6 : 2 + 2 * index;
    next.shape = settings.value(QStringLiteral("shape")).toString();
    next.fill = settings.value(QStringLiteral("style")).toString();
    next.brush = settings.value(QStringLiteral("brush")).toString();
    style_ = next;
    // Uses the colour and size texts as they were sent, not the values derived from them.
    QStringList words{next.tool, text, size};
    for (const QString& extra : {next.brush, next.shape, next.fill})
        if (!extra.isEmpty())
            words << extra;
    status_ = words.join(QLatin1Char(' '));
}

void WhiteboardEngine::strokeAdded()
{
    ++strokes_;
    // A new stroke ends the redo chain; the view empties its own undone list when the stroke
    // begins.
    undone_ = 0;
    reportHistory();
}

void WhiteboardEngine::reportHistory()
{
    // Clear follows the same condition as undo. After one stroke is drawn and undone, undo and
    // clear are reported false and redo true.
    report(QStringLiteral("undoEnableCompleteCallback"), strokes_ > 0);
    report(QStringLiteral("redoEnableCompleteCallback"), undone_ > 0);
    report(QStringLiteral("clearEnableCompleteCallback"), strokes_ > 0);
}
