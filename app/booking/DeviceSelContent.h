#pragma once

// The room-device picker of the room booking confirmation: one 60-pixel row
// per room, in the order the caller gives. A room already in the booking is
// tagged as added; a room booked somewhere in the period is greyed and
// tagged as booked; any other room shows an add button while the pointer is
// over its row. Adding reports the room once to selCallback. Rooms are
// compared by record, not by number.

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class DeviceSchedule;
class FlatButton;
class HomeRowView;
class HomeTableView;
class QLabel;
class QStandardItemModel;

class DeviceSelCellView : public QWidget {
    Q_OBJECT
public:
    using AddCallback = std::function<void(const std::shared_ptr<DeviceSchedule>&)>;

    explicit DeviceSelCellView(QWidget* parent = nullptr);

    QLabel* lblName = nullptr;
    QLabel* lblAddTag = nullptr;
    FlatButton* btnAdd = nullptr;
    QLabel* lblNum = nullptr;
    // Booked in the period; never for an added room.
    bool isOrdered = false;
    std::shared_ptr<DeviceSchedule> device;
    AddCallback addCallback;

    void configure(const std::shared_ptr<DeviceSchedule>& device, bool isAdded, bool isOrdered,
                   AddCallback addCallback);
    // Tags the row as added, hides the button and reports the room.
    void addDevice();

private:
    void showAddedTag();
};

class DeviceSelContent : public QWidget {
    Q_OBJECT
public:
    using Rooms = std::vector<std::shared_ptr<DeviceSchedule>>;

    static constexpr int rowHeight = 60;

    explicit DeviceSelContent(QWidget* parent = nullptr);

    HomeTableView* tableView = nullptr;
    QDateTime startDate;
    QDateTime endDate;
    Rooms groups;
    Rooms selDevices;
    std::function<void(const std::shared_ptr<DeviceSchedule>&)> selCallback;

    // Rebuilds the rows from groups.
    void reloadData();
    // The sorter's sections appended in order to `rows`, which become the
    // rows.
    void applySortedGroups(Rooms rows, const QList<QList<std::shared_ptr<DeviceSchedule>>>& sections);

    // Any schedule of the room meets [startDate, endDate], ends included. A
    // schedule whose times do not parse is left out.
    bool isOrdered(const DeviceSchedule& device) const;
    bool isSelected(const std::shared_ptr<DeviceSchedule>& device) const;
    // Shows a row's add button while hovered, for a room neither added nor booked.
    void updateAddButton(int row, bool show);
    void addDevice(const std::shared_ptr<DeviceSchedule>& device);

    DeviceSelCellView* cellAt(int row) const;

private:
    std::unique_ptr<HomeRowView> makeRowView(int row);

    QStandardItemModel* model_ = nullptr;
};
