#pragma once

// The pop view of the room schedule once a range of slots is marked: the
// range with its length, Confirm (reports start and end) and Cancel.

#include "kit/PopViewSupport.h"

#include <QWidget>

#include <functional>

class FlatButton;
class QLabel;

class ConfirmPopView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 165;
    static constexpr int kBubbleHeight = 89;

    explicit ConfirmPopView(QWidget* parent = nullptr);
    ~ConfirmPopView() override;

    std::function<void()> cancelCallback;
    std::function<void(const QDateTime&, const QDateTime&)> confirmCallback;
    OptionalDate firstLDate;
    OptionalDate firstRDate;
    OptionalDate endLDate;
    OptionalDate endRDate;

    void updateTime();

    QLabel* lblTime() const { return lblTime_; }
    FlatButton* btnConfirm() const { return btnConfirm_; }
    FlatButton* btnCancel() const { return btnCancel_; }

private:
    void configureStyle();
    void configureTextsAndActions();
    void confirm();

    QLabel* lblTime_ = nullptr;
    FlatButton* btnConfirm_ = nullptr;
    FlatButton* btnCancel_ = nullptr;
};
