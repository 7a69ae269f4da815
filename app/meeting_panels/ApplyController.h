#pragma once

// The host's request to turn the own camera (10) or microphone (11) on: a
// small floating window with the request and "agree" / "cancel", which
// declines by itself after 10 seconds. Exactly one outcome per alert; any
// close stops the count-down and is reported through closedCallback.

#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class FlatButton;
class QLabel;

class ApplyController : public QWidget {
    Q_OBJECT
public:
    using TypeCallback = std::function<void(std::uint8_t)>;

    explicit ApplyController(QWidget* parent = nullptr);
    ~ApplyController() override;

    QLabel* lblTips = nullptr;
    FlatButton* btnCancel = nullptr;
    FlatButton* btnAgree = nullptr;

    std::uint8_t typeTag() const { return typeTag_; }
    // Stores the type, then updates the request text.
    void setTypeTag(std::uint8_t type);

    TypeCallback cancelCallback;
    TypeCallback agreeCallback;
    // Every close, with or without an outcome (once).
    std::function<void()> closedCallback;

    // Seconds left of the count-down; 0 once it has stopped.
    int remaining() const { return remaining_; }
    bool countdownRunning() const { return closeTimer_.isActive(); }

    // The window closes without an outcome (logout).
    void closeWithoutAnswer();

    static constexpr int kWidth = 280;
    static constexpr int kHeight = 120;

protected:
    virtual void bindEvent();
    virtual void updateTips();
    virtual void startCloseTimer();
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setTitles();
    // The first outcome wins; the window closes after it.
    void finish(const TypeCallback& callback);
    void stopTimer();

    std::uint8_t typeTag_ = 0;
    int remaining_ = 0;
    bool answered_ = false;
    bool closedReported_ = false;
    rt::TimerHandle closeTimer_;
    rx::DisposeBag bag_;
};
