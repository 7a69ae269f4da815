#pragma once

#include "kit/AlertPresenter.h"

#include <QStringList>

#include <mutex>
#include <vector>

namespace testsupport {

// The alert facility for screen tests: records every call and keeps the
// handlers so that the test answers them (answer / answerProgress).
class FakeAlertPresenter final : public AlertPresenter {
public:
    struct Tips {
        std::optional<QString> title, info, confirm, cancel, third;
        std::optional<QColor> thirdHoverColor, confirmBG;
        bool countdown = false;
        int remain = 0;
        qreal width = 0;
        AlertClickHandler clickHandler;
    };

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

    // "progress <tips>", "hideProgress", "tips <title>|<info>" (blank ones
    // are recorded too: the real facility drops them, a screen should not
    // send them).
    QStringList calls() const;
    std::vector<Tips> tips() const;
    bool progressShowing() const;

    // Calls the handler of the latest tips alert (of index `index` when
    // given) with `type`; false when there is none.
    bool answer(AlertClickType type, int index = -1);
    // Calls the progress alert's cancel handler and ends the wait.
    bool cancelProgress();

private:
    mutable std::mutex mutex_;
    QStringList calls_;
    std::vector<Tips> tips_;
    bool progressShowing_ = false;
    AlertClickHandler progressHandler_;
};

} // namespace testsupport
