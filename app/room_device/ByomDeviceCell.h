#pragma once

// One room device of the room-device page: its picture, name and number in
// brackets, and a Connect button that shows whether this device is the
// connected one. A click on "connect" hands the device to the page (at most
// one click per 500 ms); the connected row ignores clicks.

#include "room_device/BYOMDiscoveredDevice.h"
#include "runtime/Disposable.h"

#include <QWidget>

#include <functional>
#include <optional>

class FlatButton;
class QLabel;

class ByomDeviceCell : public QWidget {
    Q_OBJECT
public:
    using ConnectCallback = std::function<void(const BYOMDiscoveredDevice&)>;

    static const QColor connectColor;   // #017AFF
    static const QColor connectedColor; // #27C129
    static constexpr int maxConnectWidth = 75;

    explicit ByomDeviceCell(QWidget* parent = nullptr);
    ~ByomDeviceCell() override;

    QLabel* imgIcon = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblNumber = nullptr;
    FlatButton* btnConnect = nullptr;
    // The device the page reported as connected when the row was built.
    std::optional<QString> selId;
    std::optional<BYOMDiscoveredDevice> item;
    ConnectCallback connectCallback;

    // One use of the cell: its device, the connected device's id, the page's handler.
    void configure(const BYOMDiscoveredDevice& device, const std::optional<QString>& selectedId,
                   ConnectCallback callback);
    // Ends the previous use: its device no longer reacts to clicks.
    void prepareForReuse();
    // Title, colours and width from `item` and `selId`.
    void refreshConnectState();
    bool isConnectedRow() const;
    // min(w + 10, 75) for a title w wide in the button's font.
    static int connectWidthFor(const QString& title);

private:
    void connectClicked();

    rx::DisposeBag disposeBag_;
};
