#pragma once

// The content of the general alert: a title, an information text and up to
// three buttons (confirm, cancel, third), optionally counting down on the
// confirm button. One instance lives in the alert window and is set up
// again for every alert; screens never create it.

#include "kit/AlertClickType.h"
#include "kit/TipsAlertLayout.h"
#include "runtime/Clock.h"

#include <QColor>
#include <QWidget>

#include <optional>

class FlatButton;
class QLabel;

class TipsAlertVC : public QWidget {
    Q_OBJECT
public:
    explicit TipsAlertVC(QWidget* parent = nullptr);
    ~TipsAlertVC() override;

    QLabel* lblTitle() const { return lblTitle_; }
    QLabel* lblInfo() const { return lblInfo_; }
    FlatButton* btnCancel() const { return btnCancel_; }
    FlatButton* btnConfirm() const { return btnConfirm_; }
    FlatButton* btnThird() const { return btnThird_; }

    // 700 puts the info at the top (no title shown), 300 under the title.
    int infoTopPriority() const { return infoTopPriority_; }
    qreal infoWidth() const { return layout_.infoWidth; }
    // Width the buttons need; the alert window reads it to size the content.
    qreal fullWidth() const { return layout_.fullWidth; }
    const TipsLayout& buttonLayout() const { return layout_; }

    std::optional<QColor> confirmBG() const { return confirmBG_; }
    void setConfirmBG(const std::optional<QColor>& color);
    int remain() const { return remain_; }
    QString confirmTitle() const { return confirmTitle_; }

    // Configures one showing (see AlertPresenter::showTipsAlert).
    void setupAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                    const std::optional<QString>& confirm, const std::optional<QString>& cancel,
                    const std::optional<QString>& third, const std::optional<QColor>& thirdHoverColor,
                    bool countdown, int remain, AlertClickHandler clickHandler);

    // The confirm text; with `countdown` "text(n)" and the count-down starts.
    void refreshConfirmTitle(bool countdown);
    // (Re)starts the count-down from `remain` (at least 1).
    void startCloseTimer();
    // Stops a running count-down without answering.
    void stopCloseTimer();
    bool isCountingDown() const { return closeTimer_.isActive(); }

    // Answers `type` (once per alert), stops the count-down, closes the window.
    void closeAlert(AlertClickType type);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLookColors();
    void placeViews();
    void closeTick();
    void endAlert();

    QLabel* lblTitle_;
    QLabel* lblInfo_;
    FlatButton* btnCancel_;
    FlatButton* btnConfirm_;
    FlatButton* btnThird_;

    int infoTopPriority_ = 300;
    TipsLayout layout_;
    std::optional<QColor> confirmBG_;
    std::optional<QColor> thirdHoverColor_;
    int remain_ = 3;
    int count_ = 0;
    rt::TimerHandle closeTimer_;
    QString confirmTitle_;
    AlertClickHandler clickHandler_;
    // Each setupAlert starts a new alert; a late click of an earlier one, or
    // a click after the alert already ended, answers nothing.
    quint64 alertId_ = 0;
    bool ended_ = false;
};
