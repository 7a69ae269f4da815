#pragma once

#include "x11/CursorSource.h"

#include <QString>

#include <memory>

namespace x11 {

class DisplayConnection;

// The cursor of an X display through the XFixes extension: position by
// pointer query, picture changes by cursor-change events.
class XFixesCursorSource final : public CursorSource {
public:
    // `displayName` empty: $DISPLAY.
    explicit XFixesCursorSource(QString displayName = {});
    ~XFixesCursorSource() override;

    bool open() override;
    std::optional<PointerState> pointer() override;
    std::optional<CursorImage> image() override;
    QRect displayRect() override;
    std::optional<QRect> targetRect(const CaptureTarget& target) override;

private:
    QString displayName_;
    std::unique_ptr<DisplayConnection> connection_;
    int eventBase_ = 0;
    std::uint32_t serial_ = 0;
};

} // namespace x11
