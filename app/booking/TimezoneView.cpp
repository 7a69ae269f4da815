/*
 * Lists time zones and keeps one of them marked. reload fills zones and the model in the same
 * order, so a row number is an index into both. The text colour lives in the model's items and the
 * band colour in the row views; refreshMarks brings both in line with selItem after a click. The
 * click handler moves the mark without rebuilding rows, and then calls the owner's callback.
 */
#include "booking/TimezoneView.h"

#include "booking/BookingLooks.h"

#include "kit/HomeRowView.h"
#include "kit/KitFonts.h"
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"
#include "kit/base/Palette.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

const QColor kChosen = Palette::fromRGB(0x017AFF);

class TimezoneCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
        // The pen comes from the item's foreground, so reload and refreshMarks change a name's
        // colour through the model alone.
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        const QRect r = option.rect.adjusted(12, 0, -8, 0);
        const QString text =
            painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // scrollToSelected multiplies row numbers by this same height; a row of another height
        // would put its target off.
        return QSize(0, TimezoneView::rowHeight);
    }
};

} // namespace

TimezoneView::TimezoneView(QWidget* parent)
    : QWidget(parent), tableView(new HomeTableView(this)), model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("TimezoneView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    booking::usePlainList(tableView);
    tableView->setItemDelegate(new TimezoneCell(tableView));
    tableView->setModel(model_);
    tableView->rowViewForRow = [this](int row) { return makeRowView(row); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
}

void TimezoneView::reload(std::shared_ptr<TimezoneModel> item, QList<std::shared_ptr<TimezoneModel>> list,
                          std::function<void(const std::shared_ptr<TimezoneModel>&)> callback)
{
    // Stored first, because both withZone and isSelected below depend on it.
    selItem = std::move(item);
    // The chosen zone is always listed, under whichever of its names.
    zones = TimeUtils::withZone(std::move(list), selItem);
    selCallback = std::move(callback);
    model_->clear();
    for (const auto& zone : zones) {
        // A null zone still gets an empty row, so that row numbers and indexes into zones stay
        // equal.
        auto* row = new QStandardItem(zone ? zone->timezoneString.value_or(QString()) : QString());
        row->setEditable(false);
        row->setForeground(zone && isSelected(*zone) ? kChosen : QColor(Qt::black));
        model_->appendRow(row);
    }
}

void TimezoneView::refreshMarks()
{
    for (int i = 0; i < zones.size(); ++i) {
        const bool chosen = zones[i] && isSelected(*zones[i]);
        if (QStandardItem* item = model_->item(i))
            item->setForeground(chosen ? kChosen : QColor(Qt::black));
        // A row without a view is skipped; makeRowView reads selItem and gives it the right
        // colours when it is made.
        if (HomeRowView* view = tableView->rowView(i, false)) {
            view->selBGColor = chosen ? Palette::fromRGB(0x017AFF, 0.15) : Palette::fromRGB(0xEEEEEE);
            view->defaultBGColor = chosen ? Palette::fromRGB(0x017AFF, 0.15) : QColor(Qt::transparent);
            view->isSel = chosen;
            view->setBackgroundColor(view->defaultBGColor);
        }
    }
}

bool TimezoneView::isSelected(const TimezoneModel& zone) const
{
    return selItem && TimeUtils::isSameZone(zone.timezoneIdString, selItem->timezoneIdString);
}

QColor TimezoneView::nameColor(int row) const
{
    const QStandardItem* item = model_->item(row);
    return item ? item->foreground().color() : QColor();
}

std::unique_ptr<HomeRowView> TimezoneView::makeRowView(int row)
{
    const bool chosen = row >= 0 && row < zones.size() && zones[row] && isSelected(*zones[row]);
    auto view = chosen ? std::make_unique<HomeRowView>(Palette::fromRGB(0x017AFF, 0.15), Palette::fromRGB(0x017AFF, 0.15))
                       : std::make_unique<HomeRowView>(Palette::fromRGB(0xEEEEEE), QColor(Qt::transparent));
    // The callback may run when the list is already gone; the QPointer is null then.
    QPointer<TimezoneView> weak(this);
    view->selCallback = [weak, row](bool, HomeRowView& pressed) {
        pressed.setBackgroundColor(pressed.selBGColor);
        if (!weak || row < 0 || row >= weak->zones.size())
            return;
        // A copy of its own keeps the zone alive if the owner's callback reloads the list and
        // replaces zones.
        const std::shared_ptr<TimezoneModel> zone = weak->zones[row];
        // The rows stay (this row view is running): only their marks move.
        weak->selItem = zone;
        weak->refreshMarks();
        if (weak->selCallback)
            weak->selCallback(zone);
    };
    view->enterCallback = [](HomeRowView& entered) { entered.setBackgroundColor(entered.selBGColor); };
    view->exitCallback = [](HomeRowView& left) { left.setBackgroundColor(left.defaultBGColor); };
    view->isSel = chosen;
    view->setBackgroundColor(chosen ? view->selBGColor : view->defaultBGColor);
    return view;
}

void TimezoneView::scrollToSelected()
{
    if (zones.isEmpty())
        return;
    int index = -1;
    for (int i = 0; i < zones.size(); ++i) {
        const auto id = zones[i] ? zones[i]->timezoneIdString : std::nullopt;
        const auto chosen = selItem ? selItem->timezoneIdString : std::nullopt;
        // The plain comparison also matches when both ids are missing; isSameZone covers a zone
        // listed under another name.
        if (id == chosen || TimeUtils::isSameZone(id, chosen)) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // Rows share one height, so index 5 goes to 5 * 44 = 220. The bar clamps values past its end,
    // so the last rows may stay below the top.
    tableView->verticalScrollBar()->setValue(index * rowHeight);
    if (HomeRowView* view = tableView->rowView(index, false)) {
        view->isSel = true;
        view->setBackgroundColor(view->selBGColor);
    }
}
