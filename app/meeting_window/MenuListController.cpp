/*
 * Fills a dark popup menu from DeviceItem rows and reports the pressed row. MenuPopover computes
 * its size from the items, then moves them into its MenuListController, whose setList creates a
 * model row and a MenuCell widget for each. The cells only display; hover and presses are handled
 * by the row views made in rowViewForRow, which look their item up in list_ by row number. So
 * list_, the model rows, cells_ and iconSides_ must keep the same order and length.
 */
#include "meeting_window/MenuListController.h"

#include "l10n/Localizer.h"

#include "kit/HomeRowView.h"
#include "kit/KitFonts.h"
#include "kit/MenuCell.h"

#include <QFontMetricsF>
#include <cmath>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Plain widgets fill themselves with the Window role while an item view's viewport uses Base, so
// both are set.
void paintDark(QWidget* w)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, MenuListController::backgroundColor);
    p.setColor(QPalette::Base, MenuListController::backgroundColor);
    w->setPalette(p);
}

} // namespace

MenuListController::MenuListController(QWidget* parent)
    : QWidget(parent), tableView_(new HomeTableView(this)), model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("MenuListController"));
    paintDark(this);
    paintDark(tableView_);
    paintDark(tableView_->viewport());
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->header()->hide();
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setUniformRowHeights(true);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setModel(model_);
    // A row that is not selectable gets the background colour as its highlight, so the same enter
    // and exit callbacks leave it looking unchanged.
    tableView_->rowViewForRow = [this](int row) {
        const bool selectable = row >= 0 && row < int(list_.size()) && list_[std::size_t(row)].isSelectable;
        auto view = std::make_unique<HomeRowView>(selectable ? highlightColor : backgroundColor, backgroundColor);
        view->setBackgroundColor(backgroundColor);
        view->enterCallback = [](HomeRowView& v) { v.setBackgroundColor(v.selBGColor); };
        view->exitCallback = [](HomeRowView& v) { v.setBackgroundColor(v.defaultBGColor); };
        QPointer<MenuListController> weak(this);
        view->selCallback = [weak](bool, HomeRowView& v) {
            v.setBackgroundColor(v.selBGColor);
            if (!weak || v.row() < 0 || v.row() >= int(weak->list_.size()) || !weak->selCallback)
                return;
            // Copied, because the callback may call setList or delete the menu, either of which
            // would destroy the element in list_.
            const DeviceItem item = weak->list_[std::size_t(v.row())];
            weak->selCallback(item);
        };
        return view;
    };
}

void MenuListController::setList(std::vector<DeviceItem> list)
{
    // Replaced before the model changes, so that a row view requested while rows are being added
    // finds its own item.
    list_ = std::move(list);
    model_->clear();
    cells_.clear();
    iconSides_.clear();
    const QFont font = kitFont(QStringLiteral("PingFangSC-Regular"), 14);
    for (const DeviceItem& item : list_) {
        auto* row = new QStandardItem;
        row->setEditable(false);
        row->setSizeHint(QSize(0, rowHeight));
        // The full name as the row's tool tip, for device rows only.
        if (item.device.has_value())
            row->setToolTip(item.name);
        model_->appendRow(row);
    }
    // A second pass, since setIndexWidget needs a valid index. The view takes ownership of each
    // cell, which is why cells_ holds QPointers.
    for (int i = 0; i < int(list_.size()); ++i) {
        const DeviceItem& item = list_[std::size_t(i)];
        auto* cell = new MenuCell;
        cell->setObjectName(cellId);
        // Lets hover and presses through to the view beneath the cell.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->setFont(font);
        cell->setTitle(item.name);
        cell->setLineVisible(item.showSep);
        int iconSide = 0;
        // For ordinary rows the cell's icon serves as the selection mark, shown only when isSel is
        // set; item.icon is used by title rows alone.
        if (!item.isTitle) {
            cell->setTitleColor(Qt::white);
            cell->isSel = item.isSel;
            cell->setIconVisible(item.isSel);
        } else {
            cell->setTitleColor(titleColor);
            // Speaker and microphone titles show no icon even when the item carries one.
            const bool hidden = item.type == PopoverType::voice || item.type == PopoverType::mic || !item.icon;
            if (hidden) {
                cell->setIconVisible(false);
            } else {
                // A 16 x 16 icon centred in the cell's icon area.
                QImage framed(MenuCell::iconSide, MenuCell::iconSide, QImage::Format_ARGB32_Premultiplied);
                // A newly made QImage has undefined pixels, so the margin around the icon must be
                // cleared.
                framed.fill(Qt::transparent);
                QPainter painter(&framed);
                const int offset = (MenuCell::iconSide - 16) / 2;
                painter.drawImage(QRect(offset, offset, 16, 16), *item.icon);
                painter.end();
                cell->setIcon(framed);
                cell->setIconVisible(true);
                iconSide = 16;
            }
        }
        tableView_->setIndexWidget(model_->index(i, 0), cell);
        cells_.emplace_back(cell);
        iconSides_.push_back(iconSide);
    }
}

MenuCell* MenuListController::cell(int row) const
{
    // Null for a row out of range, and also once the view has deleted the cell.
    return row >= 0 && row < int(cells_.size()) ? cells_[std::size_t(row)].data() : nullptr;
}

int MenuListController::titleIconSide(int row) const
{
    return row >= 0 && row < int(iconSides_.size()) ? iconSides_[std::size_t(row)] : 0;
}

QSize MenuListController::popoverSize(const std::vector<DeviceItem>& items)
{
    QString longest;
    for (const DeviceItem& item : items)
        if (item.name.size() > longest.size())
            longest = item.name;
    const QFontMetricsF metrics(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    // The very wide rectangle keeps the text from being limited while it is measured.
    const qreal measured =
        metrics.boundingRect(QRectF(0, 0, 1e6, 20), Qt::AlignLeft | Qt::TextSingleLine, longest).width();
    // A name 130.2 wide gives 181, raised to 210. Twelve rows give 24 * 12 + 20 = 308, while 25
    // rows would need 620 and are held at 600. An empty list gives 210 x 20.
    const int width = std::clamp(int(std::ceil(measured + 50)), 210, 400);
    const int height = std::min(rowHeight * int(items.size()) + 20, 600);
    return {width, height};
}

void MenuListController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // These two margins of 10 are the extra 20 in popoverSize; change them together.
    tableView_->setGeometry(rect().adjusted(0, 10, 0, -10));
}

std::vector<DeviceItem> MenuListController::audioMenuItems(std::vector<DeviceItem> speakers,
                                                          std::vector<DeviceItem> microphones, bool stopReceive)
{
    const auto row = [](const char* key, PopoverType type, bool title, bool selectable, bool sep) {
        DeviceItem item;
        item.name = l10n::text(QString::fromLatin1(key));
        item.isTitle = title;
        item.isSelectable = selectable;
        item.type = type;
        item.showSep = sep;
        return item;
    };
    std::vector<DeviceItem> rows;
    rows.push_back(row("sel_speaker_title", PopoverType::voice, true, false, false));
    if (speakers.empty())
        rows.push_back(row("no_speaker_device", PopoverType::voice, false, false, false));
    for (auto& item : speakers)
        rows.push_back(std::move(item));
    rows.push_back(row("sel_mic_title", PopoverType::mic, true, false, true));
    // An empty microphone list gets no placeholder, so the title is then followed directly by the
    // stop row.
    for (auto& item : microphones)
        rows.push_back(std::move(item));
    DeviceItem stop = row("stop_receive_audio", PopoverType::stopReceive, false, true, true);
    // The stop row acts as a toggle display: its mark shows the state passed in.
    stop.isSel = stopReceive;
    rows.push_back(stop);
    rows.push_back(row("audio_setup", PopoverType::audioSetup, false, true, false));
    return rows;
}

MenuPopover::MenuPopover(std::vector<DeviceItem> items, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), content_(new MenuListController(this))
{
    // The popup deletes itself when closed, so a pointer kept to it must be a QPointer or be
    // dropped by then.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MenuPopover"));
    paintDark(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // Measured before the next line moves the items away.
    const QSize size = MenuListController::popoverSize(items);
    content_->setList(std::move(items));
    setFixedSize(size);
}

void MenuPopover::showAbove(const QRect& anchor)
{
    // With the anchor's top at 700 and a height of 308, y is 392 and the popup's last pixel row is
    // 699, just above the button.
    QPoint topLeft(anchor.center().x() - width() / 2, anchor.top() - height());
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect avail = screen->availableGeometry();
        // right() is the last pixel inside the screen, hence the + 1: on a 1920 wide screen
        // starting at 0, a popup 210 wide goes no further than x = 1710. The inner max keeps the
        // upper bound from falling below the lower one, which std::clamp does not allow, when the
        // popup is wider than the screen.
        topLeft.setX(std::clamp(topLeft.x(), avail.left(), std::max(avail.left(), avail.right() - width() + 1)));
        // No room above: open below the button.
        if (topLeft.y() < avail.top())
            topLeft.setY(anchor.bottom() + 1);
    }
    move(topLeft);
    show();
}
