#pragma once

// The one alert window of the application: a frameless veil over the parent
// window (10 % black) with the tips or the progress content centred in it.
// shared() may be read on any thread; the window and its contents are made
// on the main thread at the first alert, and every operation moves its work
// there first.

#include "kit/AlertPresenter.h"

#include <memory>

class ProgressAlertVC;
class QWidget;
class TipsAlertVC;

class AlertWC final : public AlertPresenter {
public:
    static AlertWC& shared();

    // A separate facility (tests); the application uses shared(). Destroy it
    // on the main thread.
    AlertWC();
    ~AlertWC() override;
    AlertWC(const AlertWC&) = delete;
    AlertWC& operator=(const AlertWC&) = delete;

    void showProgressAlert(const std::optional<QString>& tips = std::nullopt,
                           const std::optional<QString>& cancelTitle = std::nullopt,
                           AlertClickHandler cancelHandler = {}) override;
    void hideProgressAlert() override;
    void showTipsAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                       const std::optional<QString>& confirm = std::nullopt,
                       const std::optional<QString>& cancel = std::nullopt,
                       const std::optional<QString>& third = std::nullopt,
                       const std::optional<QColor>& thirdHoverColor = std::nullopt,
                       const std::optional<QColor>& confirmBG = std::nullopt, bool countdown = false, int remain = 3,
                       qreal width = 400, AlertClickHandler clickHandler = {}) override;

    // Main thread only; made on first use.
    QWidget* window();
    TipsAlertVC* tipsVC();
    ProgressAlertVC* progressVC();

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};
