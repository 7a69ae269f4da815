/*
 * Stands in for the alert windows in tests: show and hide calls are recorded instead of drawn, and
 * the test plays the user through answer() and cancelProgress(), which run the handler kept from
 * the matching show call. One mutex guards the records, so alerts may be raised on one thread and
 * examined on another.
 */
#include "support/FakeAlertPresenter.h"

namespace testsupport {

void FakeAlertPresenter::showProgressAlert(const std::optional<QString>& tips,
                                           const std::optional<QString>& cancelTitle,
                                           AlertClickHandler cancelHandler)
{
    std::lock_guard guard(mutex_);
    // Without tips the entry is just "progress": trimmed() drops the space left by the empty
    // argument.
    calls_ << QStringLiteral("progress %1").arg(tips.value_or(QString())).trimmed();
    (void)cancelTitle;
    progressShowing_ = true;
    progressHandler_ = std::move(cancelHandler);
}

void FakeAlertPresenter::hideProgressAlert()
{
    std::lock_guard guard(mutex_);
    calls_ << QStringLiteral("hideProgress");
    // The handler stays stored, but cancelProgress() does not reach it while the flag is off.
    progressShowing_ = false;
}

void FakeAlertPresenter::showTipsAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                                       const std::optional<QString>& confirm, const std::optional<QString>& cancel,
                                       const std::optional<QString>& third,
                                       const std::optional<QColor>& thirdHoverColor,
                                       const std::optional<QColor>& confirmBG, bool countdown, int remain,
                                       qreal width, AlertClickHandler clickHandler)
{
    std::lock_guard guard(mutex_);
    calls_ << QStringLiteral("tips %1|%2").arg(title.value_or(QString()), info.value_or(QString()));
    tips_.push_back(Tips{title, info, confirm, cancel, third, thirdHoverColor, confirmBG, countdown, remain, width,
                         std::move(clickHandler)});
}

QStringList FakeAlertPresenter::calls() const
{
    std::lock_guard guard(mutex_);
    return calls_;
}

std::vector<FakeAlertPresenter::Tips> FakeAlertPresenter::tips() const
{
    std::lock_guard guard(mutex_);
    // A copy, so the caller can walk through it while further alerts are recorded.
    return tips_;
}

bool FakeAlertPresenter::progressShowing() const
{
    std::lock_guard guard(mutex_);
    return progressShowing_;
}

bool FakeAlertPresenter::answer(AlertClickType type, int index)
{
    AlertClickHandler handler;
    {
        std::lock_guard guard(mutex_);
        if (tips_.empty())
            return false;
        // A negative index means the latest alert: with three recorded, -1 picks entry 2, and 3 is
        // refused below.
        const std::size_t i = index < 0 ? tips_.size() - 1 : std::size_t(index);
        if (i >= tips_.size())
            return false;
        // The alert stays in the list, so later indexes do not shift.
        handler = tips_[i].clickHandler;
    }
    // Outside the lock: the handler may raise the next alert.
    if (handler)
        handler(type);
    return true;
}

bool FakeAlertPresenter::cancelProgress()
{
    AlertClickHandler handler;
    {
        std::lock_guard guard(mutex_);
        if (!progressShowing_)
            return false;
        // Cleared before the handler runs, so a second cancel returns false unless a new progress
        // alert was shown.
        progressShowing_ = false;
        handler = progressHandler_;
    }
    if (handler)
        handler(AlertClickType::cancel);
    return true;
}

} // namespace testsupport
