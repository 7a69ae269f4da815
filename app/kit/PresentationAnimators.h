#pragma once

// Presenting one page inside another: the page covers the host, pinned to its
// edges, until it is dismissed. SlideUpAnimator slides it in from the right
// edge and out again; FadeAnimator fades it in and out. Each host keeps the
// pages presented on it, in the order of presentation.

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class PresentationAnimator {
public:
    virtual ~PresentationAnimator();
    // `page` has just been added to `host`, covering it.
    virtual void animatePresentation(QWidget* page, QWidget* host) = 0;
    // Takes `page` away from `host`; `detach` removes it from the host at the end.
    virtual void animateDismissal(QWidget* page, QWidget* host, std::function<void()> detach) = 0;
};

// In: from (W, 0) to (0, 0) in 0.3 s; out: to (W, 0), then detached.
class SlideUpAnimator final : public PresentationAnimator {
public:
    void animatePresentation(QWidget* page, QWidget* host) override;
    void animateDismissal(QWidget* page, QWidget* host, std::function<void()> detach) override;
};

// In: opacity 0 -> 1 in 0.75 s; out: 1 -> 0, then detached.
class FadeAnimator final : public PresentationAnimator {
public:
    void animatePresentation(QWidget* page, QWidget* host) override;
    void animateDismissal(QWidget* page, QWidget* host, std::function<void()> detach) override;
};

namespace Presentation {

// Adds `page` to `host`, covering it and following its size, and animates it
// in. A page already presented somewhere stays where it is.
void present(QWidget* host, QWidget* page, std::shared_ptr<PresentationAnimator> animator);

// Animates a presented page out with the animator it came with; at the end it
// is hidden and has no parent (it is not deleted), then `completion` runs.
// Anything else is left alone.
void dismiss(QWidget* page, std::function<void()> completion = {});

// The pages presented on `host` and not yet dismissed, first presented first.
QList<QWidget*> presentedPages(const QWidget* host);

} // namespace Presentation
