#pragma once

// State and dispatch of remote touch control: decodes "TouchControl" texts,
// maps their points into the shared area and hands them to the mouse adapter,
// the slide controller or the keys. Lives on the service's control queue.

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KeyboardSender;
class PptSlideController;
class RemoteControlDesktop;
class SlideScriptRunner;
class TouchMouseClickAdapter;

namespace x11 {
class InputInjector;
}

struct TouchControlContent {
    int Action = 0;
    int Seq = 0;
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
};

class TouchControlManager {
public:
    struct Services {
        std::shared_ptr<x11::InputInjector> injector;
        std::shared_ptr<RemoteControlDesktop> desktop;
        std::shared_ptr<SlideScriptRunner> slideScripts;
        std::function<bool()> isTrusted;
        int doubleClickIntervalMs = 400;
    };

    TouchControlManager(const QRectF& targetRect, Services services);
    ~TouchControlManager();
    TouchControlManager(const TouchControlManager&) = delete;
    TouchControlManager& operator=(const TouchControlManager&) = delete;

    // Strict: every key with its type; extra keys are ignored. None with the
    // reason in `error`.
    static std::optional<TouchControlContent> decode(const QByteArray& text, QString* error);

    void updateTargetRect(const QRectF& rect);
    // The shared window (0 for a screen share): keys go only to it.
    void updateSharedWindow(std::uint32_t window);
    void decodeTouchControl(const QString& text);
    void handleTouchContent(const TouchControlContent& content);
    std::optional<QPointF> mapPoint(const TouchControlContent& content) const;

    QRectF targetRect() const { return targetRect_; }
    const std::shared_ptr<TouchMouseClickAdapter>& mouseAdapter() const { return mouseAdapter_; }

private:
    void applyMainScreenRule();
    bool mayPressKeys();

    Services services_;
    std::shared_ptr<TouchMouseClickAdapter> mouseAdapter_;
    std::shared_ptr<KeyboardSender> keys_;
    std::unique_ptr<PptSlideController> pptController_;
    QRectF targetRect_;
    std::uint32_t sharedWindow_ = 0;
};
