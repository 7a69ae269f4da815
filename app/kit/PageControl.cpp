/*
 * Lays out a centred row of page dots, paints them and fades their colours when the page changes.
 * A new page count or size only marks the layout dirty, and the next paint rebuilds dots_. A page
 * change instead animates the two dots concerned, if they exist by then, so the dot accessors
 * describe the last painted layout.
 */
#include "kit/PageControl.h"

#include "core/Log.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

std::vector<QRectF> pageDotRects(const QSizeF& size, int pages, qreal dotLength, qreal dotMargin)
{
    std::vector<QRectF> rects;
    if (pages <= 0)
        return rects;
    // Three dots of 8 with margins of 4 need 32; in a width of 100 they start at x 34, 46 and 58.
    const qreal required = dotLength * pages + dotMargin * (pages - 1);
    const qreal y = (size.height() - dotLength) * 0.5 + dotLength * 0.5;
    for (int i = 0; i < pages; ++i) {
        const qreal x = (size.width() - required) * 0.5 + (dotLength + dotMargin) * i;
        rects.emplace_back(x, y, dotLength, dotLength);
    }
    return rects;
}

int clampPage(int page, int pages)
{
    if (page < 0)
        page = 0;
    // This test comes second so that zero pages give -1, meaning no page; with three pages, -2
    // gives 0 and 5 gives 2.
    if (page > pages - 1)
        page = pages - 1;
    return page;
}

PageControl::PageControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void PageControl::setNumberOfPages(int pages)
{
    numberOfPages_ = pages;
    dirty_ = true;
    update();
}

void PageControl::setCurrentPage(int page)
{
    const int old = currentPage_;
    // The clamp uses the present count, so set the number of pages before the page.
    currentPage_ = clampPage(page, numberOfPages_);
    if (currentPage_ < dotCount())
        animateDots(old, currentPage_);
}

QRectF PageControl::dotRect(int index) const
{
    return index >= 0 && index < dotCount() ? dots_[size_t(index)].rect : QRectF();
}

QColor PageControl::dotColor(int index) const
{
    return index >= 0 && index < dotCount() ? dots_[size_t(index)].color : QColor();
}

void PageControl::animateDots(int from, int to)
{
    if (from == to)
        return;
    // Pages without a dot (a shrunk count, or -1 without pages) are skipped.
    animateDot(from, pageIndicatorTintColor);
    animateDot(to, currentPageIndicatorTintColor);
}

void PageControl::animateDot(int index, const QColor& to)
{
    if (index < 0 || index >= dotCount())
        return;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(int(animationDuration * 1000));
    // Starting from the dot's present colour avoids a jump when it is still changing.
    animation->setStartValue(dots_[size_t(index)].color);
    animation->setEndValue(to);
    // Only the number of dots is compared, so a rebuild to the same number relies on rebuildDots
    // stopping the running animations.
    const size_t generation = dots_.size();
    connect(animation, &QVariantAnimation::valueChanged, this, [this, index, generation](const QVariant& v) {
        // Dots rebuilt since then are not this animation's.
        if (dotCount() != int(generation) || index >= dotCount())
            return;
        dots_[size_t(index)].color = v.value<QColor>();
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageControl::rebuildDots()
{
    const int n = std::max(0, numberOfPages_);
    const qreal required = dotLength * n + dotMargin * (n - 1);
    // Lack of space is only logged: the dots are still laid out, and a row of 32 in a width of 20
    // starts at x -6.
    if (required > width() || dotLength > height()) {
        Log::console(QStringLiteral("dirtyRect doesn't have enough space to draw all dots"));
        Log::console(QStringLiteral("current Rect :(0, 0, %1, %2)").arg(width()).arg(height()));
        Log::console(QStringLiteral("required Size:(%1, %2)").arg(required).arg(dotLength));
    }
    // Running colour changes belong to the old dots.
    for (auto* animation : findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly))
        animation->stop();
    dots_.clear();
    int i = 0;
    for (const QRectF& rect : pageDotRects(size(), n, dotLength, dotMargin)) {
        // Colours come straight from the current page and tints, so a change cut short by the
        // rebuild lands on its final colour.
        dots_.push_back({rect, i == currentPage_ ? currentPageIndicatorTintColor : pageIndicatorTintColor});
        ++i;
    }
    dirty_ = false;
}

void PageControl::resizeEvent(QResizeEvent* event)
{
    dirty_ = true;
    QWidget::resizeEvent(event);
}

void PageControl::paintEvent(QPaintEvent*)
{
    // Rebuilding here merges several changes made between two paints into one layout, and must
    // come before the loop reads dots_.
    if (dirty_)
        rebuildDots();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Dot& dot : dots_) {
        painter.setBrush(dot.color);
        painter.drawEllipse(dot.rect);
    }
}
