/*
 * Turns a list of object strings into pages of a stack by way of two hooks: one gives an
 * identifier for the object, the other a widget for the identifier. setSelectedIndex shows a page
 * at once; the navigate methods go through slideTo, which shows the page first and then animates
 * its x position to 0.
 */
#include "meeting_window/TilePager.h"

#include <QVariantAnimation>

TilePager::TilePager(QWidget* parent) : QStackedWidget(parent), slide_(new QVariantAnimation(this))
{
    slide_->setDuration(slideDuration);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (auto* w = currentWidget())
            w->move(v.toInt(), 0);
    });
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        if (auto* w = currentWidget())
            w->move(0, 0);
        if (didEndLiveTransition)
            didEndLiveTransition();
    });
}

void TilePager::setArrangedObjects(const QStringList& objects)
{
    arrangedObjects_ = objects;
    // The page on screen stays; only the selection is dropped. From -1, navigateForward leads to
    // index 0 and navigateBack does nothing.
    if (selectedIndex_ >= arrangedObjects_.size())
        selectedIndex_ = -1;
}

void TilePager::setSelectedIndex(int index)
{
    if (index < 0 || index >= arrangedObjects_.size())
        return;
    selectedIndex_ = index;
    showObject(index);
}

void TilePager::showObject(int index)
{
    const QString object = arrangedObjects_.value(index);
    const QString id = identifierForObject ? identifierForObject(object) : object;
    QWidget* page = viewControllerForIdentifier ? viewControllerForIdentifier(id) : nullptr;
    if (!page)
        return;
    if (indexOf(page) < 0)
        addWidget(page);
    QWidget* oldPlaceholder = placeholder_;
    setCurrentWidget(page);
    // A page that an interrupted slide left off to the side starts from x 0 again.
    page->move(0, 0);
    // Pages of the container stay; an empty answer for a stale identifier goes.
    placeholder_ = page->property("tilePage").toBool() ? nullptr : page;
    // The old placeholder goes only after the new page is current, so the stack does not switch to
    // some other page in between.
    if (oldPlaceholder && oldPlaceholder != page) {
        removeWidget(oldPlaceholder);
        oldPlaceholder->deleteLater();
    }
}

void TilePager::slideTo(int index, int direction)
{
    if (index < 0 || index >= arrangedObjects_.size() || index == selectedIndex_)
        return;
    selectedIndex_ = index;
    showObject(index);
    // stop() does not emit finished, so didEndLiveTransition is not called for a slide that
    // another one cuts short.
    slide_->stop();
    slide_->setDuration(slideDuration);
    // Forward in a pager 800 wide runs from 800 to 0, back from -800 to 0.
    slide_->setStartValue(direction * width());
    slide_->setEndValue(0);
    slide_->start();
}

void TilePager::navigateBack() { slideTo(selectedIndex_ - 1, -1); }
void TilePager::navigateForward() { slideTo(selectedIndex_ + 1, 1); }

void TilePager::completeTransition()
{
    if (auto* w = currentWidget())
        w->move(0, 0);
}

bool TilePager::isTransitioning() const
{
    return slide_->state() == QAbstractAnimation::Running;
}
