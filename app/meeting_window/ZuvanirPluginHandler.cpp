/*
 * Passes messages to the whiteboard engine and turns its calls into callbacks. sendMessage
 * forwards most types directly, but a WindowResized message is normalised, compared with the last
 * one sent, and then sent, dropped or held back by windowResizedDecision. A held size waits in
 * pendingWindowResizedMessage until the timer runs flushPendingWindowResized. In the other
 * direction, the handler installed by create leads to handleWhiteboardMethodCall, which checks the
 * arguments before it runs a callback. Instances must be owned by a shared_ptr, as the timer
 * relies on weak_from_this.
 */
#include "meeting_window/ZuvanirPluginHandler.h"

#include "core/Log.h"
#include "meeting_window/ScreenInfo.h"
#include "whiteboard/MethodChannel.h"

#include <nlohmann/json.hpp>

#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// Reads width and height as doubles; broken JSON, a non-object, or a missing or non-numeric side
// gives nothing, without a throw.
std::optional<std::pair<double, double>> whiteboardSizeOf(const QString& text)
{
    const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto w = json.find("width");
    const auto h = json.find("height");
    if (w == json.end() || h == json.end() || !w->is_number() || !h->is_number())
        return std::nullopt;
    return std::make_pair(w->get<double>(), h->get<double>());
}

} // namespace

std::shared_ptr<ZuvanirPluginHandler> ZuvanirPluginHandler::create(std::shared_ptr<MethodChannel> channel,
                                                                   const ScreenInfo& screens)
{
    // The constructor is private, so std::make_shared cannot reach it.
    auto handler = std::shared_ptr<ZuvanirPluginHandler>(new ZuvanirPluginHandler(channel, screens));
    // This object owns the channel, so a shared_ptr captured in the channel's handler would form a
    // cycle and neither would be freed.
    std::weak_ptr<ZuvanirPluginHandler> weak = handler;
    channel->setMethodCallHandler([weak](const MethodCall& call, const MethodResult& result) {
        // A released handler gives no answer.
        if (auto self = weak.lock())
            self->handleWhiteboardMethodCall(call, result);
    });
    return handler;
}

// Only a reference to the screens is kept, so the ScreenInfo has to outlive this handler.
ZuvanirPluginHandler::ZuvanirPluginHandler(std::shared_ptr<MethodChannel> ch, const ScreenInfo& screens)
    : channel(std::move(ch)), screens_(screens)
{
}

ZuvanirPluginHandler::~ZuvanirPluginHandler()
{
    pendingWindowResizedWorkItem.cancel();
}

void ZuvanirPluginHandler::queueSend(const QString& type, const QString& message)
{
    QVariantMap map;
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("message"), message);
    channel->invokeMethod(QStringLiteral("callbackHandler"), map);
}

void ZuvanirPluginHandler::sendMessage(const QString& type, const QString& message)
{
    // Comes before the message itself goes out: a size still waiting for the previous board is
    // dropped, and the next board gets its size even if it equals the last one sent.
    if (type == QLatin1String("JoinWhiteBoard") || type == QLatin1String("LeaveWhiteBoard"))
        resetWindowResized();
    if (type != QLatin1String("WindowResized")) {
        queueSend(type, message);
        return;
    }
    // One spelling for equal sizes makes the comparison below work: {"height": 600.4, "width":
    // 800} becomes {"width":800,"height":600}. Text without a usable size goes on unchanged.
    const QString text = normalizedWindowResizedMessage(message).value_or(message);
    if (text == lastWindowResizedMessage)
        return;
    switch (windowResizedDecision(text)) {
    case WindowResizedDecision::sendNow:
        // An older size still waiting would otherwise go out after this one and overrule it.
        pendingWindowResizedWorkItem.cancel();
        pendingWindowResizedWorkItem = rt::TimerHandle();
        pendingWindowResizedMessage.clear();
        sendWindowResized(text);
        break;
    case WindowResizedDecision::ignore:
        break;
    case WindowResizedDecision::debounce: {
        pendingWindowResizedMessage = text;
        // Each new size starts the wait again, so only the last of a burst is sent: sizes at 0,
        // 100 and 200 ms lead to one message at about 600 ms.
        pendingWindowResizedWorkItem.cancel();
        std::weak_ptr<ZuvanirPluginHandler> weak = weak_from_this();
        pendingWindowResizedWorkItem =
            rt::clock().schedule(windowResizedDebounceInterval, rt::Millis(0), nullptr, [weak] {
                if (auto self = weak.lock())
                    self->flushPendingWindowResized();
            });
        break;
    }
    }
}

void ZuvanirPluginHandler::sendWindowResized(const QString& message)
{
    if (message == lastWindowResizedMessage)
        return;
    // Recorded before the send, so a repeat of the same text is stopped by the check above.
    lastWindowResizedMessage = message;
    queueSend(QStringLiteral("WindowResized"), message);
}

void ZuvanirPluginHandler::resetWindowResized()
{
    pendingWindowResizedWorkItem.cancel();
    pendingWindowResizedWorkItem = rt::TimerHandle();
    pendingWindowResizedMessage.clear();
    lastWindowResizedMessage.clear();
}

void ZuvanirPluginHandler::flushPendingWindowResized()
{
    if (pendingWindowResizedMessage.isEmpty() || pendingWindowResizedMessage == lastWindowResizedMessage)
        return;
    // A copy is needed, since sendWindowResized takes a reference and the member is cleared before
    // the call.
    const QString text = pendingWindowResizedMessage;
    pendingWindowResizedMessage.clear();
    pendingWindowResizedWorkItem = rt::TimerHandle();
    sendWindowResized(text);
}

std::optional<QString> ZuvanirPluginHandler::normalizedWindowResizedMessage(const QString& text)
{
    const auto size = whiteboardSizeOf(text);
    if (!size)
        return std::nullopt;
    constexpr double limit = 9.2e18; // keeps llround inside 64 bits
    // Outside this range llround has no defined result, so the size is treated like text without
    // one.
    if (!std::isfinite(size->first) || !std::isfinite(size->second) || std::abs(size->first) > limit ||
        std::abs(size->second) > limit)
        return std::nullopt;
    // Written by hand: width first, no spaces (a JSON library would sort the keys).
    return QStringLiteral("{\"width\":%1,\"height\":%2}")
        .arg(static_cast<qlonglong>(std::llround(size->first)))
        .arg(static_cast<qlonglong>(std::llround(size->second)));
}

// On a single 1920 x 1080 screen, 1915 x 1075 is within 8 on both sides and is sent at once. 1850
// x 1030 is not, but reaches 94% of both sides (1804.8 and 1015.2) and is ignored. 1280 x 720
// meets neither test and waits. The close match has to be tested first, because a full-screen size
// passes the 94% test too.
ZuvanirPluginHandler::WindowResizedDecision ZuvanirPluginHandler::windowResizedDecision(const QString& text) const
{
    const auto size = whiteboardSizeOf(text);
    if (!size)
        return WindowResizedDecision::debounce;
    const auto [W, H] = *size;
    for (const QSize& screen : screens_.screenSizes()) {
        const double SW = screen.width();
        const double SH = screen.height();
        if (std::abs(W - SW) <= 8 && std::abs(H - SH) <= 8)
            return WindowResizedDecision::sendNow;
        if (W >= 0.94 * SW && H >= 0.94 * SH)
            return WindowResizedDecision::ignore;
    }
    return WindowResizedDecision::debounce;
}

// A method outside the known set is answered with NotImplemented. Known methods need a map with a
// "message" entry of the right type, and without it the call ends with no callback and no answer.
// Among the known methods, only the shutdown call uses result.
void ZuvanirPluginHandler::handleWhiteboardMethodCall(const MethodCall& call,
                                                      const std::function<void(const MethodResponse&)>& result)
{
    // A name added here needs its own branch below as well: the last branch does not check the
    // name, so the value would go to laserActiveCallback.
    static const QStringList boolMethods = {
        QStringLiteral("clearEnableCompleteCallback"), QStringLiteral("undoEnableCompleteCallback"),
        QStringLiteral("redoEnableCompleteCallback"),  QStringLiteral("bgColorChangeCallback"),
        QStringLiteral("dealDataSucCallback"),         QStringLiteral("laserActiveCallback")};
    const bool isShutdown = call.method == QLatin1String("shutdownCompleteCallback");
    if (!isShutdown && !boolMethods.contains(call.method)) {
        if (result)
            result(MethodResponse::NotImplemented());
        return;
    }
    if (call.arguments.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap args = call.arguments.toMap();
    const auto it = args.find(QStringLiteral("message"));
    if (it == args.end())
        return;
    const QVariant message = *it;
    if (isShutdown) {
        if (message.typeId() != QMetaType::QString)
            return;
        logInfo(QStringLiteral("whiteboard shutdown complete: ") + message.toString());
        // Runs before the answer, so the callback's work is done when the engine gets its
        // acknowledgement. The lock taken in create's handler keeps this object alive even if the
        // callback lets go of the last other reference.
        if (shutdownCallback)
            shutdownCallback();
        if (result)
            result(MethodResponse{false, QString::fromLatin1(shutdownAckPrefix) + message.toString()});
        return;
    }
    // The type has to match exactly; a number or the text "true" is not converted.
    if (message.typeId() != QMetaType::Bool)
        return;
    const bool value = message.toBool();
    if (call.method == QLatin1String("clearEnableCompleteCallback")) {
        if (enableCallback)
            enableCallback(QStringLiteral("clear"), value);
    } else if (call.method == QLatin1String("undoEnableCompleteCallback")) {
        if (enableCallback)
            enableCallback(QStringLiteral("undo"), value);
    } else if (call.method == QLatin1String("redoEnableCompleteCallback")) {
        if (enableCallback)
            enableCallback(QStringLiteral("redo"), value);
    } else if (call.method == QLatin1String("bgColorChangeCallback")) {
        if (bgColorCallback)
            bgColorCallback(value);
    } else if (call.method == QLatin1String("dealDataSucCallback")) {
        if (historyDealCallback)
            historyDealCallback(value);
    } else if (laserActiveCallback) {
        laserActiveCallback(value);
    }
}
