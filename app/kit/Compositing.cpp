/*
 * Keeps one state object that answers whether translucent windows blend and signals changes of
 * that answer. A set override comes first, then the platform, then the X11 watch. The object is
 * built on first use once an application exists, and a post routine deletes it when the
 * application ends.
 */
#include "kit/Compositing.h"

#include "x11/CompositorWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>

#include <memory>

namespace {

class CompositingState final : public QObject {
    Q_OBJECT
public:
    CompositingState()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            watch_ = x11::CompositorWatch::create();
            // active() is sent instead of the reported value, so a set override still decides what
            // observers hear.
            if (watch_)
                watch_->onChange = [this](bool) { emit changed(active()); };
        }
    }

    bool active() const
    {
        if (override_)
            return *override_;
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return true;
        // On X11 a watch that could not be created counts as no blending.
        return watch_ && watch_->active();
    }

    void setOverride(std::optional<bool> value)
    {
        // Compared before and after, so an override equal to the current answer sends no signal.
        const bool before = active();
        override_ = value;
        if (active() != before)
            emit changed(active());
    }

signals:
    void changed(bool active);

private:
    std::unique_ptr<x11::CompositorWatch> watch_;
    std::optional<bool> override_;
};

CompositingState*& stateSlot()
{
    static CompositingState* state = nullptr;
    return state;
}

CompositingState* state()
{
    CompositingState*& slot = stateSlot();
    if (!slot && QCoreApplication::instance()) {
        slot = new CompositingState;
        // The watch holds a display connection: gone with the application.
        qAddPostRoutine([] {
            delete stateSlot();
            stateSlot() = nullptr;
        });
    }
    return slot;
}

} // namespace

namespace Compositing {

bool active()
{
    CompositingState* s = state();
    // Without an application there is no state object, and blending is assumed.
    return !s || s->active();
}

void observe(QObject* context, std::function<void(bool)> handler)
{
    if (CompositingState* s = state())
        QObject::connect(s, &CompositingState::changed, context, std::move(handler));
}

void setOverride(std::optional<bool> value)
{
    if (CompositingState* s = state())
        s->setOverride(value);
}

} // namespace Compositing

#include "Compositing.moc"
