#pragma once

// The meeting-history list: past meetings grouped by local day, newest
// first, with a search field, the detail of one meeting and the manage mode
// (check by meeting, day or all; delete on the service, then locally).
// With synchronisation on the service's list is merged into the local table.

#include "home/HomeServices.h"

#include "data/HistoryMeetingItem.h"
#include "data/MeetingDateItem.h"
#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FlatButton;
class HistoryDetailController;
class HomeRowView;
class HomeTableView;
class QCheckBox;
class QLabel;
class QStandardItemModel;
class SearchTextField;

struct HistoryRow {
    // Exactly one is set.
    std::optional<MeetingDateItem> date;
    std::optional<HistoryMeetingItem> meeting;

    bool isDate() const { return date.has_value(); }
    bool isChecked() const { return date ? date->isChecked : meeting->isChecked; }
    void setChecked(bool on) { (date ? date->isChecked : meeting->isChecked) = on; }
};

class HistoryListController : public QWidget {
    Q_OBJECT
public:
    static constexpr int dateRowHeight = 46;
    static constexpr int meetingRowHeight = 83;

    explicit HistoryListController(HomeServicesPtr services, QWidget* parent = nullptr);
    ~HistoryListController() override;

    SearchTextField* txtSearch = nullptr;
    HomeTableView* tableView = nullptr;
    FlatButton* btnManage = nullptr;
    QLabel* lblCheckAll = nullptr;
    QCheckBox* cbkCheck = nullptr;
    FlatButton* btnCheckAll = nullptr;
    FlatButton* btnCancel = nullptr;
    FlatButton* btnDelete = nullptr;
    QLabel* lblNoData = nullptr;

    bool isShowManaged = false;
    bool isCheckedAll = false;
    std::vector<HistoryMeetingItem> oriDatas;
    std::vector<HistoryRow> dataSource;
    int selRow = -1;
    QPointer<HistoryDetailController> detailVC;
    // Short notices over the page (the localised text of the key).
    std::function<void(QWidget* view, const QString& key)> toast;
    // The detail came up: the window hides its operations button.
    std::function<void()> detailShown;

    void loadHistory();
    void loadLocalHistory();
    // Regroups on the next turn of the event loop.
    void groupByDay(std::vector<HistoryMeetingItem> items);
    void filterHistory(const std::optional<QString>& text);
    void selectRow(int row, bool selected);
    void toRecordDetail(const HistoryMeetingItem& item);
    void refreshTexts();

    // Manage mode.
    void manageNotified(const QVariant& object);
    void updateCheck(std::optional<bool> all, const std::optional<HistoryRow>& item);
    void deleteChecked(const QStringList& sessionIds);
    void checkAllClicked();
    void cancelClicked();
    void deleteClicked();

    // The local rows followed by the service's rows of a list reply that
    // are not there yet; nothing when the reply has the wrong shape.
    static std::optional<std::vector<HistoryMeetingItem>> mergeReply(std::vector<HistoryMeetingItem> local,
                                                                     const nlohmann::json& reply,
                                                                     const QString& service);
    // Newest first, a header before each local day.
    static std::vector<HistoryRow> groupRows(std::vector<HistoryMeetingItem> items);
    // The header texts: date and year.
    static std::pair<QString, QString> headerTexts(const MeetingDateItem& date);
    // Now in whole seconds, held to the 32-bit range of the request.
    static std::int32_t requestJoinTime();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void applyGroups(std::vector<HistoryMeetingItem> items);
    void reloadRows();
    void fillRow(int row);
    std::unique_ptr<HomeRowView> makeRowView(int row);
    void showServerError();
    void setManageControlsVisible(bool visible);

    HomeServicesPtr services_;
    QStandardItemModel* model_ = nullptr;
    QWidget* emptyView_ = nullptr;
    rx::DisposeBag bag_;
};
