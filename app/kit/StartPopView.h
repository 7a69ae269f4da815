#pragma once

// The pop view of the room schedule once a first slot is picked: its time
// (or the range while the user moves on), a hint, Confirm (books the first
// slot alone) and Cancel. Entering Confirm drops the range back to the slot.

#include "kit/PopViewSupport.h"

#include <QWidget>

#include <functional>

class FlatButton;
class QLabel;

class StartPopView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 165;
    static constexpr int kBubbleHeight = 120;

    explicit StartPopView(QWidget* parent = nullptr);
    ~StartPopView() override;

    std::function<void()> cancelCallback;
    std::function<void(const QDateTime&, const QDateTime&)> confirmCallback;
    std::function<void(int)> resetCallback;
    bool descUpdated = false;
    int firstIdx = -1;
    OptionalDate firstLDate;
    OptionalDate firstRDate;
    OptionalDate endLDate;
    OptionalDate endRDate;

    void setFirst(int index, const QDateTime& left, const QDateTime& right);
    void updateTime();
    void updateTexts();
    // The booking view's next move in the schedule: the hint turns to the
    // confirming text, once.
    void showConfirmTips();

    QLabel* lblTime() const { return lblTime_; }
    QLabel* lblDesc() const { return lblDesc_; }
    FlatButton* btnConfirm() const { return btnConfirm_; }
    FlatButton* btnCancel() const { return btnCancel_; }

private:
    void configureStyle();
    void configureTextsAndActions();
    void confirm();
    void confirmHover(int mouseType);

    QLabel* lblTime_ = nullptr;
    QLabel* lblDesc_ = nullptr;
    FlatButton* btnConfirm_ = nullptr;
    FlatButton* btnCancel_ = nullptr;
};
