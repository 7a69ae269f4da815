#pragma once

// The recent share records drop-down over a host window (the share-to-device
// window): a frameless tool window with a white box listing the records,
// closed after a pick, after clearing and at logout.

#include "data/CallRecord.h"
#include "sharing/ShareRecordDropDown.h"

#include <QWidget>

#include <functional>
#include <vector>

class DBProvider;
class FlatButton;
class HomeTableView;
class QLabel;
class QStandardItemModel;

class HistoryRecordController : public QWidget, public ShareRecordDropDown {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;
    static constexpr int sideInset = 38;
    static constexpr int topOffset = 95;

    HistoryRecordController(DBProvider* db, QWidget* host);

    QLabel* lblHisTitle = nullptr;
    FlatButton* btnClean = nullptr;
    HomeTableView* recordTableView = nullptr;
    std::vector<CallRecord> records;
    std::function<void(const CallRecord&)> selCallback;
    std::function<void()> clearCallback;

    void setData(std::vector<CallRecord> records, std::function<void(const CallRecord&)> selCallback,
                 std::function<void()> clearCallback);
    // Places the drop-down over its host for the current records and shows it.
    void showOverHost();
    // 95 + 44 per record below 9 records, else 440.
    static int dropDownHeight(std::size_t count);
    // The frame over a host of the given geometry.
    static QRect frameOver(const QRect& hostGeometry, std::size_t count);

    // --- ShareRecordDropDown ---
    QWidget* dropDownWindow() override { return this; }
    void reload(std::vector<CallRecord> records, std::function<void(const CallRecord&)> selected,
                std::function<void()> cleared) override
    {
        setData(std::move(records), std::move(selected), std::move(cleared));
    }
    QRect frameOverHost(const QRect& host, std::size_t count) const override { return frameOver(host, count); }

    void pick(int row);
    void clean();

private:
    DBProvider* db_;
    QStandardItemModel* model_;
};
