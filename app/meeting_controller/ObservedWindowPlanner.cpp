/*
 * Decides, for one look at the shared window, whether its border shows and where the overlay goes.
 * The steps run in a fixed order and the first that settles the matter returns: not visible,
 * presenting, full screen or changing to or from it, behind, raised. Nothing is drawn here; the
 * answer is the returned plan. Only the memory argument is changed: it carries the content
 * rectangle, the full-screen verdict and two deadlines between ticks, so one instance must follow
 * the whole watch.
 */
#include "meeting_controller/ObservedWindowPlanner.h"

#include "sharing/PresentationRules.h"

#include <chrono>

namespace {

QString plannerBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ObservedWindowPlan planObservedWindow(const ObservedWindowInput& input, const ObservedWindowContext& context,
                                      ObservedWindowMemory& memory)
{
    using Plan = ObservedWindowPlan;
    Plan plan;
    std::optional<ShareWindowViewModel> vm = context.shareWinVM;
    // Points into the local copy, so the mark cleared in step 4 is seen by the later rule calls
    // while the context stays as it was; the caller learns of it through clearPlaySwitchMode.
    const ShareWindowViewModel* shared = vm ? &*vm : nullptr;
    const auto& screens = context.screens;
    QRectF rect = input.rect;
    std::int64_t activeWindowID = input.activeWindowID;
    const bool stableKnown = !WindowGeometry::isZero(memory.lastStableObservedContentRect);

    // 1. A presentation's small control window stands for the content seen last.
    const bool controlLike = PresentationRules::isPresentationControlRect(shared, screens, rect);
    if (controlLike && stableKnown)
        rect = memory.lastStableObservedContentRect;

    // 2. Visibility.
    if (input.visible) {
        if (controlLike && shared)
            activeWindowID = shared->winID;
    } else if (controlLike && stableKnown) {
        // Not visible, yet still treated as showing: the remembered content takes its place, so
        // the tick goes on instead of ending as away.
        if (shared)
            activeWindowID = shared->winID;
    } else {
        // Returns before step 3, so a hidden window's rectangle does not replace the remembered
        // content.
        plan.kind = Plan::Kind::away;
        plan.rect = rect;
        plan.activeWindowID = activeWindowID;
        return plan;
    }
    plan.rect = rect;
    plan.activeWindowID = activeWindowID;

    // 3.
    if (!PresentationRules::isPresentationControlRect(shared, screens, rect))
        memory.lastStableObservedContentRect = WindowGeometry::integral(rect);

    const QString winID = QString::number(shared ? std::int64_t(shared->winID) : -1);
    const QString active = QString::number(activeWindowID);
    const QString rectText = WindowGeometry::rectString(rect);
    const QString integralText = WindowGeometry::rectString(WindowGeometry::integral(rect));
    const auto line = [&](const QString& message, const QString& key) { plan.logs.push_back({message, key}); };

    // 4. Leaving presentation mode.
    if (vm && vm->isPlaySwitchMode && activeWindowID == vm->winID && !ShareGeometry::isFullscreenRect(screens, rect)) {
        // Falls through instead of returning: the same tick goes on to the full-screen and border
        // steps as for an ordinary window.
        vm->isPlaySwitchMode = false;
        plan.clearPlaySwitchMode = true;
        line(QStringLiteral("ConferenceController applyObservedWindow 根据观察窗口退出演示态 currentWinID:") + winID
                 + QStringLiteral(" activeWindowID:") + active + QStringLiteral(" rect:") + rectText,
             QStringLiteral("exitPlaySwitch|") + winID + u'|' + active + u'|' + integralText);
    }

    // 5. A presentation keeps its border hidden; the overlay follows.
    if (vm && vm->isPlaySwitchMode) {
        line(QStringLiteral("ConferenceController applyObservedWindow 命中演示态隐藏边框 currentWinID:") + winID
                 + QStringLiteral(" activeWindowID:") + active + QStringLiteral(" rect:") + rectText,
             QStringLiteral("playSwitchHidden|") + winID + u'|' + active + u'|' + integralText);
        plan.kind = Plan::Kind::presentation;
        plan.overlayRect = rect;
        return plan;
    }

    // 6. Full screen, with a 1.0 s transition after each change of the verdict.
    const bool replacementIsControl =
        PresentationRules::isPresentationControlWindow(shared, screens, input.replacementWindow);
    // The wait starts only when the verdict flips. A window leaving full screen at 10.0 s gets the
    // deadline 11.0 s: at 10.5 s its border is still hidden, at 11.0 s it may show. Both branches
    // below must call this, or a flip would go unrecorded.
    const auto inTransition = [&](bool fullscreen) {
        if (fullscreen != memory.observedWindowFullscreenState) {
            memory.observedWindowFullscreenState = fullscreen;
            memory.observedWindowTransitionDeadline = context.now + std::chrono::milliseconds(1000);
        }
        return context.now < memory.observedWindowTransitionDeadline;
    };
    bool fullscreenLike = false;
    bool transition = false;
    if (input.isFullscreen || replacementIsControl || ShareGeometry::isFullscreenLikeRect(screens, rect)) {
        fullscreenLike = true;
        transition = inTransition(true);
    } else {
        fullscreenLike = ShareGeometry::isNearlyFullscreenRect(screens, rect);
        transition = inTransition(fullscreenLike);
    }
    if (fullscreenLike || transition) {
        line(QStringLiteral("ConferenceController applyObservedWindow 命中过渡/全屏隐藏边框 currentWinID:") + winID
                 + QStringLiteral(" activeWindowID:") + active + QStringLiteral(" fullscreen:")
                 + plannerBool(input.isFullscreen) + QStringLiteral(" fullscreenLike:") + plannerBool(fullscreenLike)
                 + QStringLiteral(" inTransition:") + plannerBool(transition) + QStringLiteral(" rect:") + rectText,
             QStringLiteral("fullscreenHidden|") + winID + u'|' + active + u'|' + plannerBool(input.isFullscreen)
                 + u'|' + plannerBool(fullscreenLike) + u'|' + plannerBool(transition) + u'|' + integralText);
        QRectF overlay = PresentationRules::presentationOverlayRect(shared, screens, replacementIsControl, rect);
        if (overlay == rect && PresentationRules::isPresentationControlRect(shared, screens, rect)
            && !WindowGeometry::isZero(memory.lastStableObservedContentRect)
            && !PresentationRules::isPresentationControlRect(shared, screens, memory.lastStableObservedContentRect))
            overlay = memory.lastStableObservedContentRect;
        plan.kind = Plan::Kind::fullscreen;
        plan.overlayRect = overlay;
        return plan;
    }

    // 7. The border is shown.
    line(QStringLiteral("ConferenceController applyObservedWindow 准备显示边框 currentWinID:") + winID
             + QStringLiteral(" activeWindowID:") + active + QStringLiteral(" isOnScreen:true rect:") + rectText,
         QStringLiteral("showBorder|") + winID + u'|' + active + QStringLiteral("|true|") + integralText);

    // 8. Front test with its grace.
    const bool front = context.isFrontmost && context.isFrontmost(activeWindowID);
    // Only a front tick renews the 200 ms. Front at 5.00 s gives the deadline 5.20 s: a tick at
    // 5.15 s without the front stays raised, one at 5.20 s ends as behind. An empty isFrontmost
    // callback counts as not in front.
    const bool inGrace = context.now < memory.observedWindowFrontmostGraceDeadline;
    if (front)
        memory.observedWindowFrontmostGraceDeadline = context.now + std::chrono::milliseconds(200);
    if (!front && !inGrace) {
        plan.kind = Plan::Kind::behind;
        return plan;
    }

    // 9. Raised.
    plan.kind = Plan::Kind::raised;
    plan.activateApp = context.drawingToolSelected;
    // Without a screen the plan is still raised, but overlayRect stays empty; hasMainScreen tells
    // the caller whether it was filled.
    if (screens.empty())
        return plan;
    plan.hasMainScreen = true;
    const QRectF main = screens.front();
    QRectF overlay = rect;
    // A window spanning the main screen's width and reaching its bottom gets the whole screen,
    // whatever is free above it. On 1920 × 1080, a window at (0, 100) of 1920 × 980 fits, as 100 +
    // 980 = 1080, so the overlay becomes the full screen and borderBelow is true.
    if (overlay.x() == 0 && overlay.width() == main.width() && overlay.y() + overlay.height() == main.height())
        overlay = main;
    plan.borderBelow = overlay == main;
    plan.overlayRect = overlay;
    return plan;
}
