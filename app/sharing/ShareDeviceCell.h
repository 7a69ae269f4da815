#pragma once

// One room device of the share-to-device list: its icon, name, number in
// brackets and address, and a share button. The button is bound at the
// first paint of each use (set-up to reuse), so one tap is one call however
// often the cell is painted; a click elsewhere on the cell selects it.

#include "data/ShareScreenDevice.h"

#include "runtime/Disposable.h"

#include <QWidget>

#include <functional>
#include <optional>

class FlatButton;
class QLabel;

class ShareDeviceCell : public QWidget {
    Q_OBJECT
public:
    using DeviceCallback = std::function<void(const ShareScreenDevice&)>;

    explicit ShareDeviceCell(QWidget* parent = nullptr);
    ~ShareDeviceCell() override;

    QLabel* imgIcon = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblNumber = nullptr;
    QLabel* lblIp = nullptr;
    FlatButton* btnShare = nullptr;
    std::optional<ShareScreenDevice> item;
    DeviceCallback shareCallback;
    DeviceCallback selectCallback;

    void setup(const ShareScreenDevice& device, DeviceCallback share, DeviceCallback select);
    // Ends the share button's binding of the previous use.
    void prepareForReuse();
    void selectClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void reloadTitle();

    rx::DisposeBag disposeBag_;
    bool tapBound_ = false;
};
