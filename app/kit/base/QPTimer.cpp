#include "kit/base/QPTimer.h"

QPTimerSource::QPTimerSource(int seconds, std::function<void()> handler)
    : seconds_(seconds), handler_(std::move(handler))
{
}

QPTimerSource::~QPTimerSource() { cancel(); }

void QPTimerSource::resume()
{
    if (resumed_ || cancelled_)
        return;
    resumed_ = true;
    auto handler = handler_;
    handle_ = rt::every(rt::Millis(qint64(seconds_) * 1000), nullptr, [handler] {
        if (handler)
            handler();
    });
}

void QPTimerSource::cancel()
{
    cancelled_ = true;
    handle_.cancel();
}

QPTimer& QPTimer::shared()
{
    static QPTimer timer;
    return timer;
}

std::shared_ptr<QPTimerSource> QPTimer::repeatingTimer(int seconds, std::function<void()> handler) const
{
    return std::make_shared<QPTimerSource>(seconds, std::move(handler));
}

void QPTimer::cancelTimer(std::shared_ptr<QPTimerSource>& timer) const
{
    if (timer)
        timer->cancel();
    timer.reset();
}
