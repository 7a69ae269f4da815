#include "meeting_window/VoiceView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

// The one tick of all moving bars (GUI thread only); it runs only while a bar moves.
class VoiceViewTicker {
public:
    static void add(VoiceView* view)
    {
        auto& views = moving();
        if (std::find(views.begin(), views.end(), view) == views.end())
            views.push_back(view);
        if (!handle().isActive())
            handle() = rt::every(VoiceView::kStep, nullptr, tick, VoiceView::kStep);
    }

    static void remove(VoiceView* view)
    {
        auto& views = moving();
        views.erase(std::remove(views.begin(), views.end(), view), views.end());
        if (views.empty())
            handle().cancel();
    }

private:
    static std::vector<VoiceView*>& moving()
    {
        static std::vector<VoiceView*> views;
        return views;
    }
    static rt::TimerHandle& handle()
    {
        static rt::TimerHandle h;
        return h;
    }

    static void tick()
    {
        const rt::SteadyTime now = rt::monotonicNow();
        // A bar that arrives leaves the list; copy, as leaving edits it.
        const std::vector<VoiceView*> views = moving();
        for (VoiceView* v : views)
            if (v->step(now))
                v->stop();
    }
};

VoiceView::VoiceView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

VoiceView::~VoiceView() { stop(); }

QRectF VoiceView::barRect(const QSizeF& size, int level, bool bottomIcon)
{
    const qreal l = std::clamp(level, 0, 100);
    // Base line 14 (small) or 19 (large) from the top; the bar grows upwards.
    const qreal width = bottomIcon ? 5.0 : 4.0;
    const qreal x = size.width() / 2 - (bottomIcon ? 2.5 : 2.0);
    const qreal base = bottomIcon ? 19.0 : 14.0;
    const qreal height = bottomIcon ? l / 100 * 11 * 1.39 : l / 100 * 11;
    return {x, base - height, width, height};
}

QRectF VoiceView::currentBar() const
{
    QRectF bar = target_;
    bar.setTop(bar.bottom() - height_);
    return bar;
}

void VoiceView::levelPath(int level, const QRectF& inRect)
{
    target_ = barRect(inRect.size(), level, isBottomIcon);
    from_ = height_;
    start_ = rt::monotonicNow();
    if (moving_)
        return; // the shared tick takes the next step
    if (step(start_))
        return;
    moving_ = true;
    VoiceViewTicker::add(this);
}

bool VoiceView::step(rt::SteadyTime now)
{
    // Each step shows where the bar is one step later, so the first moves at
    // once and the last reaches the level when the duration ends.
    using Seconds = std::chrono::duration<double>;
    const double share = std::min(1.0, Seconds(now - start_ + kStep) / Seconds(kDuration));
    const qreal height = share >= 1.0 ? target_.height() : from_ + (target_.height() - from_) * share;
    if (height != height_) {
        height_ = height;
        update();
    }
    return height_ == target_.height();
}

void VoiceView::stop()
{
    if (!moving_)
        return;
    moving_ = false;
    VoiceViewTicker::remove(this);
}

void VoiceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size empties the bar until the next level.
    stop();
    height_ = 0;
    target_ = barRect(size(), 0, isBottomIcon);
}

void VoiceView::paintEvent(QPaintEvent*)
{
    rect = QRectF(QWidget::rect());
    if (target_.isNull() && height_ == 0)
        target_ = barRect(size(), 0, isBottomIcon);
    if (height_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal r = std::min(cornerRadius(), std::min(currentBar().width(), currentBar().height()) / 2);
    path.addRoundedRect(currentBar(), r, r);
    painter.fillPath(path, QColor(0x34, 0xC7, 0x59));
}
