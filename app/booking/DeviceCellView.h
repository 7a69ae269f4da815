#pragma once

// One room of a room booking in the confirmation page's list: its icon, name
// and number, and a delete button that the list shows while the pointer is
// over the row. A delete click reports the cell's room to delCallback.

#include <QWidget>

#include <functional>
#include <memory>

class DeviceSchedule;
class FlatButton;
class QLabel;

class DeviceCellView : public QWidget {
    Q_OBJECT
public:
    using DelCallback = std::function<void(const std::shared_ptr<DeviceSchedule>&)>;

    explicit DeviceCellView(QWidget* parent = nullptr);

    QLabel* imgHeader = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblNumber = nullptr;
    FlatButton* btnDel = nullptr;

    std::shared_ptr<DeviceSchedule> device;
    DelCallback delCallback;

    // Replaces the room and the callback.
    void configure(const std::shared_ptr<DeviceSchedule>& device, DelCallback delCallback);
    // The delete button's action: nothing until both are set.
    void delClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
};
