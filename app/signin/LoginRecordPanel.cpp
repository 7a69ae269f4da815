/*
 * Keeps saved logins in records_ and mirrors them as text rows in model_, which the table shows
 * above a clear button. setRecords and clearRecords change records_ first and then rebuild the
 * model through reloadData, so a row number means the same entry in both. A selected row comes
 * back through the row view made by makeRowView, which looks the entry up in records_ and passes
 * it to selCallback. Row texts are fixed when the model is built, so recordType has to be set
 * before setRecords.
 */
#include "signin/LoginRecordPanel.h"

#include "signin/SigninLooks.h"

#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>

void LoginRecordCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for many items, so the font and pen set here are undone at the
    // end. The font must be set before fontMetrics is asked, or the text would be shortened by the
    // measure of another font.
    painter->save();
    painter->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    painter->setPen(Qt::black);
    const QRect area = option.rect.adjusted(12, 0, -12, 0);
    const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           area.width());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

QSize LoginRecordCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(0, LoginRecordPanel::rowHeight);
}

LoginRecordPanel::LoginRecordPanel(QWidget* parent)
    : QWidget(parent), btnClear(new FlatButton(this)), tableView_(new HomeTableView(this)),
      model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("LoginRecordPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    tableView_->setPalette(pal);
    // The rows are drawn on the viewport, a widget of its own inside the table, so it gets the
    // white palette too.
    tableView_->viewport()->setPalette(pal);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setItemDelegate(new LoginRecordCell(tableView_));
    tableView_->setModel(model_);
    tableView_->rowViewForRow = [this](int row) { return makeRowView(row); };

    btnClear->setTextColor(signin_look::blue);
    QColor half = signin_look::blue;
    half.setAlphaF(0.5);
    btnClear->setActiveTextColor(half);
    btnClear->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 14));
    btnClear->setButtonColor(Qt::transparent);
    btnClear->setActiveButtonColor(Qt::transparent);
    btnClear->setTitle(l10n::text(QStringLiteral("empty_record")));
    connect(btnClear, &QAbstractButton::clicked, this, &LoginRecordPanel::clearRecords);
    QPointer<LoginRecordPanel> weak(this);
    // Each branch sets a colour for one mouse state, and applyStateColors then runs after all of
    // them.
    btnClear->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        FlatButton* b = weak->btnClear;
        switch (type) {
        case MouseType::enter: b->setTextColor(signin_look::bluePressed); break;
        case MouseType::down: b->setActiveTextColor(signin_look::blueHover); break;
        case MouseType::up: b->setTextColor(signin_look::bluePressed); break;
        case MouseType::exit: b->setTextColor(signin_look::blue); break;
        }
        b->applyStateColors(false);
    });
    // The title is the panel's one translated text; row texts come from the records, so a language
    // change needs no reload.
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->btnClear->setTitle(
                                                                l10n::text(QStringLiteral("empty_record")));
                                                    });
}

// Grows by one row up to five and then stays: no records give 54 + 10 = 64, five give 54 + 220 +
// 10 = 284, and six or more give 274 + 10 = 284, with the rest reached by scrolling. The fixed
// part must agree with the margins in resizeEvent.
int LoginRecordPanel::heightFor(std::size_t count)
{
    const int rows = count < 6 ? 54 + rowHeight * int(count) : 274;
    return rows + 10;
}

QString LoginRecordPanel::rowText(const LoginRecord& record) const
{
    if (recordType == RecordType::phone)
        return QStringLiteral("+") + record.regionCode + QStringLiteral(" ") + record.phone;
    return record.email;
}

void LoginRecordPanel::setRecords(std::optional<std::vector<LoginRecord>> records)
{
    records_ = std::move(records);
    reloadData();
}

void LoginRecordPanel::reloadData()
{
    // clear deletes the old items, and appendRow hands each new one to the model, so nothing is
    // freed by hand.
    model_->clear();
    if (records_)
        for (const auto& record : *records_) {
            auto* row = new QStandardItem(rowText(record));
            row->setEditable(false);
            row->setSizeHint(QSize(0, rowHeight));
            model_->appendRow(row);
        }
}

void LoginRecordPanel::clearRecords()
{
    // An absent list stays absent and an existing one becomes empty; both show no rows. The
    // callback runs last, when the panel is already empty.
    if (records_)
        records_->clear();
    reloadData();
    if (clearCallback)
        clearCallback();
}

std::unique_ptr<HomeRowView> LoginRecordPanel::makeRowView(int row)
{
    auto view = std::make_unique<HomeRowView>(QColor(0xF8, 0xF8, 0xF8), QColor(Qt::transparent));
    QPointer<LoginRecordPanel> weak(this);
    // The row number is captured when the view is made, and the list may have been cleared or
    // replaced since, hence the range check at the time of selection.
    view->selCallback = [weak, row](bool selected, HomeRowView&) {
        if (!weak || !selected || !weak->records_ || row < 0 || row >= int(weak->records_->size()))
            return;
        // A copy, because the callback may call setRecords or clear the list, which would leave a
        // reference into the vector dangling.
        const LoginRecord record = (*weak->records_)[std::size_t(row)];
        if (weak->selCallback)
            weak->selCallback(record);
    };
    return view;
}

void LoginRecordPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int clearHeight = 44;
    // At the full height of 284 the table gets 284 - 44 - 15 = 225, room for five 44 px rows.
    // Below 59 the subtraction would go negative, so the height stops at 0.
    tableView_->setGeometry(0, 5, width(), std::max(0, height() - clearHeight - 15));
    btnClear->setGeometry(0, height() - clearHeight - 5, width(), clearHeight);
}

void LoginRecordPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A light edge sets the list off from the form beneath it.
    QPainter painter(this);
    painter.setPen(signin_look::pressedFill);
    // A one pixel outline is drawn along the right and bottom edges just outside the given
    // rectangle, so it is shrunk by one to stay visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
