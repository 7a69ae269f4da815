#pragma once

#include "x11/DesktopCaptureSource.h"

#include <QString>

#include <memory>

namespace x11 {

// Screen and window capture of an X display through the ximagesrc element:
// a window by its id, a screen by its monitor rectangle. The pointer is left
// out of the picture; it travels separately.
class XImageDesktopSource final : public DesktopCaptureSource {
public:
    // Frame rates and the size bound of the two modes.
    static constexpr int kDetailFps = 15;
    static constexpr int kFluencyFps = 30;
    static constexpr int kFluencyMaxWidth = 1280;
    static constexpr int kFluencyMaxHeight = 720;

    // `displayName` empty: $DISPLAY.
    explicit XImageDesktopSource(QString displayName = {});
    ~XImageDesktopSource() override;

    void setFrameHandler(FrameHandler handler) override;
    int start(const CaptureTarget& target) override;
    int select(const CaptureTarget& target) override;
    int stop() override;
    void setFluencyPreferred(bool fluency) override;
    bool isCapturing() const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace x11
