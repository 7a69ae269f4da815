#pragma once

#include "x11/InputInjector.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace testsupport {

// Records every posted event with the process clock's time. Keys can be made
// to fail a number of times.
class RecordingInputInjector final : public x11::InputInjector {
public:
    struct Event {
        enum class Kind { moved, leftDown, leftUp, leftDragged, keyDown, keyUp } kind;
        QPointF point;             // mouse events
        std::uint32_t keysym = 0;  // key events
        long long timeMs = 0;      // since the recorder was made
        QString text() const;      // "down 10,20 @80", "keydown ff51 @3"
    };

    RecordingInputInjector();

    bool postMouse(x11::MouseEventType type, QPointF point) override;
    bool postKey(std::uint32_t keysym, bool press) override;

    void failNextKeys(int count);
    std::vector<Event> events() const;
    // text() of each event, with or without its time.
    QStringList lines(bool withTime = true) const;
    void clear();

private:
    long long nowMs() const;

    mutable std::mutex mutex_;
    std::vector<Event> events_;
    int failKeys_ = 0;
    long long originMs_ = 0;
};

} // namespace testsupport
