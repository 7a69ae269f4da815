#pragma once

// What screens use of the one alert window: tips (notices and questions, with
// an optional count-down) and the progress wait. AlertWC implements it; tests
// of screens use testsupport::FakeAlertPresenter. Every call may come from
// any thread and returns at once; the answer arrives through the handler, on
// the main thread.
//
// Other names in use for the same arguments: `thirdBG` is `thirdHoverColor`,
// `fullWidth` is `width` (the least width of the content).

#include "kit/AlertClickType.h"

#include <QColor>
#include <QString>

#include <optional>

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // A wait of 240 x 160 over the active window; absent texts read the
    // localised "requesting" and "cancel". The handler gets `cancel` when
    // the user gives up.
    virtual void showProgressAlert(const std::optional<QString>& tips = std::nullopt,
                                   const std::optional<QString>& cancelTitle = std::nullopt,
                                   AlertClickHandler cancelHandler = {}) = 0;

    // Ends the progress wait when it shows; a tips alert stays.
    virtual void hideProgressAlert() = 0;

    // A notice or question 0.2 s later. Blank title and info: nothing, and
    // the handler is never called. Which of confirm, cancel and third are
    // blank decides the buttons; an absent confirm reads "know_title", an
    // absent cancel "cancel". `countdown` shows "confirm(n)" from `remain`
    // down to 1 and then confirms by itself.
    virtual void showTipsAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                               const std::optional<QString>& confirm = std::nullopt,
                               const std::optional<QString>& cancel = std::nullopt,
                               const std::optional<QString>& third = std::nullopt,
                               const std::optional<QColor>& thirdHoverColor = std::nullopt,
                               const std::optional<QColor>& confirmBG = std::nullopt, bool countdown = false,
                               int remain = 3, qreal width = 400, AlertClickHandler clickHandler = {}) = 0;
};
