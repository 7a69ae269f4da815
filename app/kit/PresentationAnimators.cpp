#include "kit/PresentationAnimators.h"

#include "kit/WindowFade.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>

#include <vector>

namespace {

constexpr char kPresentationRecordName[] = "presentationRecord";
constexpr char kPagePinName[] = "presentationPin";
constexpr char kPageAnimationName[] = "presentationAnimation";
constexpr int kSlideMillis = 300;
constexpr int kFadeMillis = 750;

// Per host: the pages presented on it, in order, with their animators.
class PresentationRecord final : public QObject {
public:
    explicit PresentationRecord(QWidget* host) : QObject(host)
    {
        setObjectName(QString::fromLatin1(kPresentationRecordName));
    }

    struct Entry {
        QPointer<QWidget> page;
        std::shared_ptr<PresentationAnimator> animator;
    };
    std::vector<Entry> entries;

    void prune()
    {
        std::erase_if(entries, [](const Entry& e) { return !e.page; });
    }
};

PresentationRecord* presentationRecordOf(const QWidget* host, bool create)
{
    if (!host)
        return nullptr;
    // Only this file makes objects of that name.
    if (auto* found = host->findChild<QObject*>(QString::fromLatin1(kPresentationRecordName),
                                                Qt::FindDirectChildrenOnly))
        return static_cast<PresentationRecord*>(found);
    return create ? new PresentationRecord(const_cast<QWidget*>(host)) : nullptr;
}

QPropertyAnimation* runningPageAnimation(QWidget* page)
{
    for (auto* a : page->findChildren<QPropertyAnimation*>(QString::fromLatin1(kPageAnimationName),
                                                           Qt::FindDirectChildrenOnly))
        if (a->state() == QAbstractAnimation::Running)
            return a;
    return nullptr;
}

// Keeps a presented page over the whole host while the host changes size; a
// slide still running is retargeted instead.
class PresentedPagePin final : public QObject {
public:
    PresentedPagePin(QWidget* page, QWidget* host) : QObject(page), page_(page), host_(host)
    {
        setObjectName(QString::fromLatin1(kPagePinName));
        host->installEventFilter(this);
    }
    ~PresentedPagePin() override
    {
        if (host_)
            host_->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == host_ && event->type() == QEvent::Resize && page_) {
            auto* animation = runningPageAnimation(page_);
            if (animation && animation->propertyName() == "geometry")
                animation->setEndValue(QRect(QPoint(0, 0), host_->size()));
            else
                page_->setGeometry(host_->rect());
        }
        return false;
    }

private:
    QPointer<QWidget> page_;
    QPointer<QWidget> host_;
};

void removePagePin(QWidget* page)
{
    delete page->findChild<QObject*>(QString::fromLatin1(kPagePinName), Qt::FindDirectChildrenOnly);
}

// Stops what a former presentation or dismissal of the page still runs; its
// end no longer happens.
void cancelPageAnimations(QWidget* page)
{
    for (auto* a : page->findChildren<QPropertyAnimation*>(QString::fromLatin1(kPageAnimationName),
                                                           Qt::FindDirectChildrenOnly)) {
        a->disconnect();
        a->stop();
        // Maybe still inside its own finished signal (a completion presenting again).
        a->deleteLater();
    }
}

QPropertyAnimation* pageAnimation(QObject* target, const QByteArray& property, QWidget* page, int millis)
{
    auto* animation = new QPropertyAnimation(target, property, page);
    animation->setObjectName(QString::fromLatin1(kPageAnimationName));
    animation->setDuration(millis);
    animation->setEasingCurve(TimingFunctions::defaultCurve());
    return animation;
}

// Runs `done` once the animation has ended; the animation is then deleted.
void startPageAnimation(QPropertyAnimation* animation, QWidget* page, std::function<void()> done = {})
{
    QObject::connect(animation, &QAbstractAnimation::finished, page, [animation, done] {
        animation->deleteLater();
        if (done)
            done();
    });
    animation->start();
}

QGraphicsOpacityEffect* pageOpacityEffect(QWidget* page, qreal opacity)
{
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(opacity);
    page->setGraphicsEffect(effect);
    return effect;
}

} // namespace

PresentationAnimator::~PresentationAnimator() = default;

void SlideUpAnimator::animatePresentation(QWidget* page, QWidget* host)
{
    const int w = host->width();
    const int h = host->height();
    page->setGeometry(w, 0, w, h);
    auto* animation = pageAnimation(page, "geometry", page, kSlideMillis);
    animation->setStartValue(QRect(w, 0, w, h));
    animation->setEndValue(QRect(0, 0, w, h));
    startPageAnimation(animation, page);
}

void SlideUpAnimator::animateDismissal(QWidget* page, QWidget* host, std::function<void()> detach)
{
    const int w = host->width();
    const int h = host->height();
    auto* animation = pageAnimation(page, "geometry", page, kSlideMillis);
    animation->setEndValue(QRect(w, 0, w, h));
    startPageAnimation(animation, page, std::move(detach));
}

void FadeAnimator::animatePresentation(QWidget* page, QWidget*)
{
    auto* effect = pageOpacityEffect(page, 0.0);
    auto* animation = pageAnimation(effect, "opacity", page, kFadeMillis);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Fully shown: draw without the effect again.
    QPointer<QWidget> held(page);
    startPageAnimation(animation, page, [held] {
        if (held)
            held->setGraphicsEffect(nullptr);
    });
}

void FadeAnimator::animateDismissal(QWidget* page, QWidget*, std::function<void()> detach)
{
    auto* effect = pageOpacityEffect(page, 1.0);
    auto* animation = pageAnimation(effect, "opacity", page, kFadeMillis);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    startPageAnimation(animation, page, std::move(detach));
}

namespace Presentation {

void present(QWidget* host, QWidget* page, std::shared_ptr<PresentationAnimator> animator)
{
    if (!host || !page || !animator || page == host || page->isAncestorOf(host))
        return;
    if (page->parentWidget()) {
        auto* current = presentationRecordOf(page->parentWidget(), false);
        if (current) {
            current->prune();
            for (const auto& e : current->entries)
                if (e.page == page)
                    return;
        }
    }
    cancelPageAnimations(page);
    removePagePin(page);
    page->setGraphicsEffect(nullptr);

    auto* record = presentationRecordOf(host, true);
    record->prune();
    record->entries.push_back({page, animator});

    page->setParent(host);
    page->setGeometry(host->rect());
    new PresentedPagePin(page, host);
    page->raise();
    page->show();
    animator->animatePresentation(page, host);
}

void dismiss(QWidget* page, std::function<void()> completion)
{
    if (!page)
        return;
    QWidget* host = page->parentWidget();
    auto* record = presentationRecordOf(host, false);
    if (!record)
        return;
    record->prune();
    auto it = std::find_if(record->entries.begin(), record->entries.end(),
                           [page](const auto& e) { return e.page == page; });
    if (it == record->entries.end())
        return;
    const auto animator = it->animator;
    record->entries.erase(it);

    cancelPageAnimations(page);
    removePagePin(page);
    QPointer<QWidget> held(page);
    animator->animateDismissal(page, host, [held, completion] {
        if (!held)
            return;
        held->hide();
        held->setGraphicsEffect(nullptr);
        held->setParent(nullptr);
        if (completion)
            completion();
    });
}

QList<QWidget*> presentedPages(const QWidget* host)
{
    QList<QWidget*> pages;
    if (auto* record = presentationRecordOf(host, false))
        for (const auto& e : record->entries)
            if (e.page)
                pages.append(e.page);
    return pages;
}

} // namespace Presentation
