/*
 * Shows a drop-down list of call records over its host window, reports the row picked, and can
 * empty the stored list. The constructor builds the view once. setData then fills the model and
 * stores both callbacks, and must run before showOverHost, because the window's height is computed
 * from the number of records. A click in a row view leads to pick, and the clear button leads to
 * clean; both finish on a timer that closes the window.
 */
#include "home/HistoryRecordController.h"

#include "home/HomeLooks.h"

#include "core/Tools.h"
#include "data/DBProvider.h"
#include "kit/FlatButton.h"
#include "kit/HistoryRecordCell.h"
#include "kit/HomeRowView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

HistoryRecordController::HistoryRecordController(DBProvider* db, QWidget* host)
    : QWidget(host, Qt::Tool | Qt::FramelessWindowHint), db_(db), model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("HistoryRecordController"));
    // A plain QWidget subclass paints its style sheet background and border only with this
    // attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and background off the child labels and buttons, which
    // would otherwise inherit the rule.
    setStyleSheet(QStringLiteral("#HistoryRecordController { background: white; border: 1px solid #CBCBCB; border-radius: 4px; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 8, 1, 8);
    // The frame over the host decides the height, also below the layout's own.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(14, 0, 14, 0);
    lblHisTitle = new QLabel(this);
    lblHisTitle->setFont(home_look::medium(12));
    lblHisTitle->setStyleSheet(QStringLiteral("color: #B0B6C3;"));
    lblHisTitle->setText(l10n::text(QStringLiteral("history_record")));
    btnClean = new FlatButton(this);
    btnClean->setObjectName(QStringLiteral("btnClean"));
    btnClean->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnClean->setFont(home_look::medium(12));
    btnClean->setTextColor(home_look::blue);
    QColor pressed = home_look::blue;
    pressed.setAlphaF(0.5);
    btnClean->setActiveTextColor(pressed);
    btnClean->setButtonColor(Qt::transparent);
    btnClean->setActiveButtonColor(Qt::transparent);
    btnClean->setBorderWidth_cus(0);
    btnClean->applyStateColors(false);
    btnClean->setTitle(l10n::text(QStringLiteral("empty_record")));
    btnClean->setFixedSize(80, 28);
    header->addWidget(lblHisTitle, 1);
    header->addWidget(btnClean);
    root->addLayout(header);
    recordTableView = new HomeTableView(this);
    recordTableView->header()->hide();
    recordTableView->setRootIsDecorated(false);
    recordTableView->setFrameShape(QFrame::NoFrame);
    recordTableView->setSelectionMode(QAbstractItemView::NoSelection);
    recordTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordTableView->setModel(model_);
    QPointer<HistoryRecordController> weak(this);
    // The row number is fixed when the view is made, so a click on an older view may carry a stale
    // one; pick checks the range again.
    recordTableView->rowViewForRow = [weak](int row) {
        auto view = std::make_unique<HomeRowView>(QColor(0xF8, 0xF8, 0xF8), QColor(Qt::transparent));
        view->enterCallback = [](HomeRowView& v) { v.setBackgroundColor(v.selBGColor); };
        view->exitCallback = [](HomeRowView& v) { v.setBackgroundColor(v.defaultBGColor); };
        view->selCallback = [weak, row](bool selected, HomeRowView& v) {
            v.setBackgroundColor(v.selBGColor);
            if (weak && selected)
                weak->pick(row);
        };
        return view;
    };
    root->addWidget(recordTableView, 1);
    connect(btnClean, &QAbstractButton::clicked, this, &HistoryRecordController::clean);
    rt::NotificationCenter::defaultCenter().observe(k_Logout_Notify_Name, this, [weak](const auto&) {
        // The close goes through the main thread because widgets may be touched only there, and
        // the pointer is tested when the task runs, since the window may be gone by then.
        Tools::runOnMain([weak] {
            if (weak)
                weak->close();
        });
    });
}

// Grows with the list up to 8 records (topOffset + 8 * rowHeight) and stays at 440 from the 9th
// on, leaving the rest to scrolling. An empty list still gets topOffset.
int HistoryRecordController::dropDownHeight(std::size_t count)
{
    return count < 9 ? topOffset + int(count) * rowHeight : 440;
}

QRect HistoryRecordController::frameOver(const QRect& host, std::size_t count)
{
    return QRect(host.x() + sideInset, host.y() + topOffset, host.width() - 2 * sideInset, dropDownHeight(count));
}

// Replaces the previous list and both callbacks; either callback may be empty.
void HistoryRecordController::setData(std::vector<CallRecord> newRecords,
                                      std::function<void(const CallRecord&)> onSelect, std::function<void()> onClear)
{
    records = std::move(newRecords);
    selCallback = std::move(onSelect);
    clearCallback = std::move(onClear);
    model_->clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto* item = new QStandardItem();
        item->setSizeHint(QSize(0, rowHeight));
        item->setEditable(false);
        model_->appendRow(item);
    }
    for (int row = 0; row < int(records.size()); ++row) {
        auto* cell = new HistoryRecordCell();
        cell->configure(records[std::size_t(row)]);
        // The cell covers its row, so it lets mouse events through to the view beneath, where the
        // row callbacks react.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The view takes ownership of the cell, and the index must already exist in the model.
        recordTableView->setIndexWidget(model_->index(row, 0), cell);
    }
}

void HistoryRecordController::showOverHost()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    // A tool window is placed in screen coordinates, which frameGeometry gives only for a host
    // that is itself a window.
    setGeometry(frameOver(host->frameGeometry(), records.size()));
    show();
    raise();
}

void HistoryRecordController::pick(int row)
{
    if (row < 0 || row >= int(records.size()))
        return;
    if (selCallback)
        selCallback(records[std::size_t(row)]);
    QPointer<HistoryRecordController> weak(this);
    // The callback has already run; the window stays up 200 ms more before closing.
    rt::after(rt::Millis(200), this, [weak] {
        if (weak)
            weak->close();
    });
}

void HistoryRecordController::clean()
{
    QPointer<HistoryRecordController> weak(this);
    // Nothing is deleted until a second after the click. Only destroying the object stops it, so
    // db_ must stay valid that long or be null. The store is emptied before clearCallback, so the
    // callback can reread it; records keeps its old rows until the next setData.
    rt::after(rt::Millis(1000), this, [weak] {
        if (!weak)
            return;
        if (weak->db_)
            weak->db_->clearAllShareRecord();
        if (weak->clearCallback)
            weak->clearCallback();
        weak->close();
    });
}
