#include "support/RecordingInputInjector.h"

#include "runtime/Clock.h"

namespace testsupport {

QString RecordingInputInjector::Event::text() const
{
    static const char* const names[] = {"moved", "down", "up", "dragged", "keydown", "keyup"};
    const QString name = QLatin1String(names[int(kind)]);
    if (kind == Kind::keyDown || kind == Kind::keyUp)
        return QStringLiteral("%1 %2 @%3").arg(name).arg(keysym, 0, 16).arg(timeMs);
    return QStringLiteral("%1 %2,%3 @%4").arg(name).arg(point.x()).arg(point.y()).arg(timeMs);
}

RecordingInputInjector::RecordingInputInjector() : originMs_(nowMs()) {}

long long RecordingInputInjector::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(rt::monotonicNow().time_since_epoch()).count();
}

bool RecordingInputInjector::postMouse(x11::MouseEventType type, QPointF point)
{
    static const Event::Kind kinds[] = {Event::Kind::moved, Event::Kind::leftDown, Event::Kind::leftUp,
                                        Event::Kind::leftDragged};
    std::lock_guard lock(mutex_);
    events_.push_back({kinds[int(type)], point, 0, nowMs() - originMs_});
    return true;
}

bool RecordingInputInjector::postKey(std::uint32_t keysym, bool press)
{
    std::lock_guard lock(mutex_);
    if (failKeys_ > 0) {
        --failKeys_;
        return false;
    }
    events_.push_back({press ? Event::Kind::keyDown : Event::Kind::keyUp, {}, keysym, nowMs() - originMs_});
    return true;
}

void RecordingInputInjector::failNextKeys(int count)
{
    std::lock_guard lock(mutex_);
    failKeys_ = count;
}

std::vector<RecordingInputInjector::Event> RecordingInputInjector::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

QStringList RecordingInputInjector::lines(bool withTime) const
{
    QStringList out;
    for (const Event& e : events()) {
        QString t = e.text();
        if (!withTime)
            t = t.left(t.lastIndexOf(QLatin1String(" @")));
        out << t;
    }
    return out;
}

void RecordingInputInjector::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

} // namespace testsupport
