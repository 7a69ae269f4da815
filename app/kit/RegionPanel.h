#pragma once

// The drop-down list of countries and regions on the phone-number pages:
// each 32 px row shows the region's name in the interface language and its
// dialling code. Rows light up under the pointer (one at a time); a click
// hands the region to `selCallback`. The list never keeps a selection.

#include "data/CountryItem.h"
#include "kit/HomeRowView.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QStandardItemModel;

// The name of `item` shown in `language` ("zh-Hans", "el", ...); English for
// a language without names of its own.
QString regionName(const CountryItem& item, const QString& language);
// The regions as a list shows them in `language`: by `cn_pinyin` when the
// language begins with "zh", else by `en`; plain code-point order.
std::vector<CountryItem> sortedRegions(std::vector<CountryItem> regions, const QString& language);
// The dialling code without one leading "+".
QString bareRegionCode(const CountryItem& item);
// The first region whose country code is "CN".
std::optional<CountryItem> defaultRegion(const std::vector<CountryItem>& regions);
// The first region whose `phone_code` is `code` or "+" followed by it.
std::optional<CountryItem> regionForPhoneCode(const std::vector<CountryItem>& regions, const QString& code);

// Draws a region row: the name on the left, the dialling code on the right,
// both as plain text.
class RegionPanelCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RegionRole = Qt::UserRole + 0x110;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class RegionPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;

    explicit RegionPanel(QWidget* parent = nullptr);

    std::function<void(const CountryItem&)> selCallback;

    // The rows; call reloadData() after changing them.
    std::optional<std::vector<CountryItem>> regions = std::vector<CountryItem>{};
    void reloadData();

    // The panel's width (the owner sets it).
    void setPanelWidth(int width);

    // The row the pointer entered last, -1 for none.
    int selRow() const { return selRow_; }

    HomeTableView* tableView() const { return tableView_; }

private:
    std::unique_ptr<HomeRowView> makeRowView(int row);

    HomeTableView* tableView_;
    QStandardItemModel* model_;
    int selRow_ = -1;
};
