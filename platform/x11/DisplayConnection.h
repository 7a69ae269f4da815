#pragma once

#include "x11/CaptureTarget.h"

#include <QRect>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct _XDisplay;

namespace x11 {

// A private connection to an X display. Every call takes the connection's own
// lock. X protocol errors on it are counted instead of ending the process.
class DisplayConnection {
public:
    // `name` empty: the display named by $DISPLAY. nullptr when it cannot be opened.
    static std::unique_ptr<DisplayConnection> open(const QString& name);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // The display's name as Xlib resolved it (for handing to other clients).
    QString name() const { return name_; }

    QRect rootRect();
    // The monitors in RandR order; the whole root when RandR reports none.
    std::vector<QRect> monitors();
    // The inside of a shown window, in root coordinates.
    std::optional<QRect> windowRect(std::int64_t window);
    std::optional<QRect> targetRect(const CaptureTarget& target);

    // For calls not wrapped here: the raw display, to be used under lock().
    _XDisplay* display() const { return display_; }
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    // Waits for the server, then returns (and clears) the errors seen since
    // the last call. Call under lock().
    int syncAndTakeErrors();

private:
    DisplayConnection() = default;

    std::mutex mutex_;
    _XDisplay* display_ = nullptr;
    QString name_;
    bool hasMonitors_ = false;
};

} // namespace x11
