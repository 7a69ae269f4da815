#pragma once

// A plain window of one colour on an X display, for the desktop tests.

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <cstdint>

struct _XDisplay;

namespace mediatest {

class SolidWindow {
public:
    SolidWindow(const QString& display, QRect geometry, QRgb color);
    ~SolidWindow();
    SolidWindow(const SolidWindow&) = delete;
    SolidWindow& operator=(const SolidWindow&) = delete;

    std::int64_t id() const { return std::int64_t(window_); }
    // Waits until the window is shown.
    bool waitShown(int timeoutMs);
    // Moves the pointer to a point in root coordinates.
    void warpPointer(QPoint root);

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace mediatest
