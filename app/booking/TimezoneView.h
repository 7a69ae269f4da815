#pragma once

// The time-zone list of the booking pages' zone menu: one 44-pixel row per
// zone in the given order, the chosen zone in blue on a light blue band. A
// click on any row (the chosen one too) marks it and calls selCallback.

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HomeRowView;
class HomeTableView;
class QStandardItemModel;
class TimezoneModel;

class TimezoneView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;

    explicit TimezoneView(QWidget* parent = nullptr);

    HomeTableView* tableView = nullptr;
    std::function<void(const std::shared_ptr<TimezoneModel>&)> selCallback;
    QList<std::shared_ptr<TimezoneModel>> zones;
    std::shared_ptr<TimezoneModel> selItem;

    // A chosen zone that `zones` lacks (under any of its names) is added
    // where its offset sorts it.
    void reload(std::shared_ptr<TimezoneModel> selItem, QList<std::shared_ptr<TimezoneModel>> zones,
                std::function<void(const std::shared_ptr<TimezoneModel>&)> selCallback);
    // Scrolls the chosen zone's row to the top and marks it when its row
    // exists; nothing when the zone is not listed.
    void scrollToSelected();
    // The chosen zone, under the same or another of its names.
    bool isSelected(const TimezoneModel& zone) const;

    // The text colour of a row's name.
    QColor nameColor(int row) const;

private:
    std::unique_ptr<HomeRowView> makeRowView(int row);
    void refreshMarks();

    QStandardItemModel* model_;
};
