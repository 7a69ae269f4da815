#pragma once

// Showing a window by fading its opacity in and hiding it by fading it out,
// and the shared easing curves.

#include <QEasingCurve>

#include <functional>
#include <optional>

class QObject;
class QWidget;

// The five standard curves, each made once and shared.
namespace TimingFunctions {
const QEasingCurve& defaultCurve();
const QEasingCurve& easeIn();
const QEasingCurve& easeOut();
const QEasingCurve& easeInEaseOut();
const QEasingCurve& linear();
} // namespace TimingFunctions

namespace WindowFade {

// How a fading-in window is brought forward.
enum class PresentationFunction { makeKey, makeKeyAndOrderFront, orderFront, orderFrontRegardless };
// How a faded-out window is taken away.
enum class CloseFunction { orderOut, close, performClose };

// makeKey activates; makeKeyAndOrderFront shows, raises and activates;
// orderFront and orderFrontRegardless show and raise.
void run(PresentationFunction function, QWidget* window, QObject* sender = nullptr);
// orderOut hides; close and performClose close the window (its closeEvent may
// refuse).
void run(CloseFunction function, QWidget* window, QObject* sender = nullptr);

// Sets the opacity to `startingAlpha`, presents the window and animates the
// opacity to `targetAlpha`; `completion` runs at the end while the window
// lives. A new fade of the same window replaces one still running.
void fadeIn(QWidget* window, QObject* sender, double duration, std::optional<QEasingCurve> timingFunction,
            double startingAlpha, double targetAlpha, PresentationFunction presentationFunction,
            std::function<void()> completion = {});

// Animates the opacity to `targetAlpha`; at the end, when the window still
// exists, runs the close function, puts the former opacity back when asked,
// then runs `completion`. Nothing of that end runs once the window is gone.
void fadeOut(QWidget* window, QObject* sender, double duration, std::optional<QEasingCurve> timingFunction,
             double targetAlpha, bool resetAlphaAfterAnimation, CloseFunction closeFunction,
             std::function<void()> completion = {});

// Short forms: 0.25 s on the default curve, 0 -> 1 shown, raised and active;
// to 0, hidden, opacity restored.
void fadeIn(QWidget* window, QObject* sender = nullptr);
void fadeOut(QWidget* window, QObject* sender = nullptr);

} // namespace WindowFade
