/*
 * Lists rooms with their booking state and lets the user add free ones. reloadData() builds a
 * model row and a cell for each entry of `groups`, working out from selDevices and the period
 * whether the room is added or booked. Hovering goes from the row view to updateAddButton(), which
 * decides whether the button shows. A click goes from the cell's addDevice() to the picker's,
 * which records the room and then tells selCallback. Set the period and selDevices before the rows
 * are built, since changing them later does not redraw the tags.
 */
#include "booking/DeviceSelContent.h"

#include "booking/BookingLooks.h"

#include "core/DateTool.h"
#include "data/DeviceSchedule.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* pickerLabel(QWidget* parent, const char* name, int size)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Room names come from the service.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), size));
    // A long name gives way to the row's width instead of widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Black text at `alpha`.
void paintBlack(QLabel* label, qreal alpha)
{
    QPalette p = label->palette();
    QColor black(Qt::black);
    black.setAlphaF(float(alpha));
    p.setColor(QPalette::WindowText, black);
    label->setPalette(p);
    // The style sheet takes alpha from 0 to 255: 1 gives 255, and 0.5 gives 127, as int() drops
    // the half.
    label->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, %1); background: transparent;").arg(int(alpha * 255)));
}

} // namespace

DeviceSelCellView::DeviceSelCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("deviceSelCellViewID"));
    lblName = pickerLabel(this, "lblName", 14);
    lblAddTag = pickerLabel(this, "lblAddTag", 12);
    // Unlike the other labels, the tag asks for the width of its text, so it stays readable while
    // the name beside it shrinks.
    lblAddTag->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    lblNum = pickerLabel(this, "lblNum", 12);
    QPalette grey = lblNum->palette();
    grey.setColor(QPalette::WindowText, Palette::fromRGB(0x999999));
    lblNum->setPalette(grey);
    btnAdd = new FlatButton(this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setFixedSize(28, 28);
    btnAdd->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnAdd->setButtonColor(Qt::transparent);
    btnAdd->setActiveButtonColor(Qt::transparent);
    btnAdd->setImage(svgPixmap(QStringLiteral(":/images/booking/icon_add1.svg"), QSize(20, 20)));
    btnAdd->hide();
    connect(btnAdd, &QAbstractButton::clicked, this, [this] { addDevice(); });

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(lblName, 1);
    nameRow->addWidget(lblAddTag);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addLayout(nameRow);
    texts->addWidget(lblNum);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(8);
    row->addLayout(texts, 1);
    row->addWidget(btnAdd);
}

// Used both by configure() and by a click, so a room just added looks the same as after a rebuild.
void DeviceSelCellView::showAddedTag()
{
    lblAddTag->setText(l10n::text(QStringLiteral("added_tips")));
    paintBlack(lblAddTag, 1);
    lblAddTag->show();
}

// Being added wins over being booked: with both flags true the row gets the added tag and
// isOrdered ends as false. Each branch sets the name's colour and the tag's visibility, so a cell
// can be configured again. The button starts hidden in all cases and waits for the pointer.
void DeviceSelCellView::configure(const std::shared_ptr<DeviceSchedule>& room, bool isAdded, bool ordered,
                                  AddCallback callback)
{
    device = room;
    addCallback = std::move(callback);
    isOrdered = ordered;
    lblName->setText(room ? room->deviceName : QString());
    lblNum->setText(room ? room->deviceId : QString());
    btnAdd->hide();
    if (isAdded) {
        showAddedTag();
        isOrdered = false;
        paintBlack(lblName, 1);
    } else if (ordered) {
        paintBlack(lblName, 0.5);
        lblAddTag->setText(QStringLiteral("(") + l10n::text(QStringLiteral("ordered_tips")) + QStringLiteral(")"));
        paintBlack(lblAddTag, 0.5);
        lblAddTag->show();
    } else {
        lblAddTag->hide();
        paintBlack(lblName, 1);
    }
}

// The row is tagged before the callback runs, so it already shows its new state when the room is
// reported.
void DeviceSelCellView::addDevice()
{
    if (!device)
        return;
    showAddedTag();
    btnAdd->hide();
    if (addCallback)
        addCallback(device);
}

DeviceSelContent::DeviceSelContent(QWidget* parent)
    : QWidget(parent), tableView(new HomeTableView(this)), model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("DeviceSelContent"));
    // A placeholder period of no length; isOrdered() compares with it until the host sets the real
    // one.
    startDate = endDate = QDateTime::currentDateTime();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    booking::usePlainList(tableView);
    tableView->setModel(model_);
    tableView->rowViewForRow = [this](int row) { return makeRowView(row); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView);
}

// Compares pointers: two records with the same deviceId count as different rooms, so `groups` and
// selDevices must share the same objects.
bool DeviceSelContent::isSelected(const std::shared_ptr<DeviceSchedule>& device) const
{
    return std::find(selDevices.begin(), selDevices.end(), device) != selDevices.end();
}

bool DeviceSelContent::isOrdered(const DeviceSchedule& device) const
{
    // Schedule times are texts of twelve digits, exact to the minute.
    const QString format = QStringLiteral("yyyyMMddHHmm");
    for (const auto& schedule : device.timeZones) {
        if (!schedule)
            continue;
        const auto s = DateTool::date(schedule->startTime, format);
        const auto e = DateTool::date(schedule->endTime, format);
        // One bad entry must not hide a real booking behind it.
        if (!s || !e)
            continue;
        // The three cases are a start before, at, or after the period's start. For a period from
        // 10:00 to 11:00, a schedule from 09:00 to 10:00 meets the first case, since ends that
        // touch count, and one starting at 10:00 the second. One from 11:00 to 12:00 meets the
        // third, while a start at 11:01 is free. Seconds in startDate matter: with 10:00:30, a
        // schedule ending at 10:00 no longer meets it.
        if ((*s < startDate && *e >= startDate) || *s == startDate || (startDate < *s && *s <= endDate))
            return true;
    }
    return false;
}

// `rows` is the caller's copy, so it can be extended and moved into `groups`. Two rows with
// sections of three and one give six rows in that order.
void DeviceSelContent::applySortedGroups(Rooms rows, const QList<QList<std::shared_ptr<DeviceSchedule>>>& sections)
{
    for (const auto& section : sections)
        rows.insert(rows.end(), section.begin(), section.end());
    groups = std::move(rows);
    reloadData();
}

// Clearing the model resets the view, which drops the former cells, so each row gets a new one.
// Row n of the model stands for groups[n].
void DeviceSelContent::reloadData()
{
    model_->clear();
    QPointer<DeviceSelContent> weak(this);
    for (int row = 0; row < int(groups.size()); ++row) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        item->setSizeHint(QSize(0, rowHeight));
        model_->appendRow(item);
        const auto& device = groups[std::size_t(row)];
        auto* cell = new DeviceSelCellView;
        // A null entry still gets a row, with empty texts; the check before isOrdered() keeps it
        // from being dereferenced.
        cell->configure(device, isSelected(device), device && isOrdered(*device),
                        [weak](const std::shared_ptr<DeviceSchedule>& added) {
                            if (weak)
                                weak->addDevice(added);
                        });
        // The view takes ownership of the cell. The item must already be in the model, as a widget
        // cannot be set on an invalid index.
        tableView->setIndexWidget(model_->index(row, 0), cell);
    }
}

// Returns null for a row outside the model or one without a cell.
DeviceSelCellView* DeviceSelContent::cellAt(int row) const
{
    if (row < 0 || row >= model_->rowCount())
        return nullptr;
    return qobject_cast<DeviceSelCellView*>(tableView->indexWidget(model_->index(row, 0)));
}

// `row` was fixed when the row view was made, so it is checked against the present rows; cellAt()
// turns away negative ones. The selection is read at each call, so the button stays hidden on a
// room added a moment ago.
void DeviceSelContent::updateAddButton(int row, bool show)
{
    if (row >= int(groups.size()))
        return;
    DeviceSelCellView* cell = cellAt(row);
    if (!cell)
        return;
    cell->btnAdd->setVisible(show && !isSelected(cell->device) && !cell->isOrdered);
}

// A null room or one already selected is dropped, so selCallback hears of a room once. The room is
// recorded first, so the callback finds it in selDevices. Calling this directly does not tag the
// row; that takes the cell's addDevice() or reloadData().
void DeviceSelContent::addDevice(const std::shared_ptr<DeviceSchedule>& device)
{
    if (!device || isSelected(device))
        return;
    selDevices.push_back(device);
    if (selCallback)
        selCallback(device);
}

std::unique_ptr<HomeRowView> DeviceSelContent::makeRowView(int row)
{
    // The hover function belongs to the row view and may run while the picker is going away.
    QPointer<DeviceSelContent> weak(this);
    return booking::hoverRowView(row, [weak](int hovered, bool show) {
        if (weak)
            weak->updateAddButton(hovered, show);
    });
}
