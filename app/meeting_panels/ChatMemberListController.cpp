/*
 * Shows the recipients as clickable rows, with a search field or a line of text above them. The
 * visible rows come from dataSource_, a filtered copy of list; searchTyped rebuilds it while the
 * user types and refreshList on request, and both end in reloadData. A click travels from the
 * cell's track view through clickHandler to selNum, and a reload then moves the check mark.
 * Assigning list, isHost or permission redraws nothing by itself: refreshList has to follow a new
 * list, and updatePermissionUI a new role or rule.
 */
#include "meeting_panels/ChatMemberListController.h"

#include "kit/KitFonts.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"
#include "meeting_panels/PanelImages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

ChatMemberCell::ChatMemberCell(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackground(Qt::white);
    lblName = new QLabel(this);
    lblName->setTextFormat(Qt::PlainText);
    lblName->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    QPalette pal = lblName->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    lblName->setPalette(pal);
    imgIcon = new QLabel(this);
    imgIcon->setPixmap(panelImage(QStringLiteral("icon_check1"), QSize(20, 20)));
    imgIcon->hide();
    trackView = new TrackView(this);
    // Lies over the icon and the label, and resizeEvent stretches it over the cell, so hover and
    // clicks work anywhere on the row.
    trackView->raise();
    QPointer<ChatMemberCell> self(this);
    trackView->mouseEnterHandler = [self](QEvent*) {
        if (self)
            self->setBackground(QColor(0xee, 0xee, 0xee));
    };
    trackView->mouseExitHandler = [self](QEvent*) {
        if (self)
            self->setBackground(Qt::white);
    };
    // Reads number at the time of the click, so a reused cell reports the recipient it shows now.
    trackView->mouseDownHandler = [self](QMouseEvent*) {
        if (self && self->clickHandler)
            self->clickHandler(self->number);
    };
}

void ChatMemberCell::setBackground(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

void ChatMemberCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    imgIcon->setGeometry(10, (height() - 20) / 2, 20, 20);
    const int left = 10 + 20 + 4;
    lblName->setGeometry(left, 0, std::max(0, width() - 20 - left), height());
    // Cuts the name afresh from the stored full name, because the label's own text may already be
    // shortened and could not grow back. In a cell 200 wide the name gets 200 - 20 - 34 = 146
    // pixels.
    lblName->setText(lblName->fontMetrics().elidedText(lblName->property("fullName").toString(), Qt::ElideRight,
                                                       lblName->width()));
    trackView->setGeometry(rect());
}

ChatMemberListController::ChatMemberListController(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 4);
    // Adds one pixel to the layout's own margins, which keeps the children off the edge drawn in
    // paintEvent.
    setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(6);
    lblTitle = new QLabel(this);
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblTitle->setFixedHeight(30);
    QPalette titlePal = lblTitle->palette();
    titlePal.setColor(QPalette::WindowText, QColor(0x9c, 0x9c, 0x9c));
    lblTitle->setPalette(titlePal);
    lblTitle->hide();
    layout->addWidget(lblTitle);
    sfSearch = new QLineEdit(this);
    sfSearch->setFixedHeight(30);
    sfSearch->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #cbcbcb;padding:0 6px;background:white;}"));
    sfSearch->setPlaceholderText(l10n::text(QStringLiteral("search_placeholder")));
    sfSearch->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(sfSearch);

    tableView = new QScrollArea(this);
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setWidgetResizable(true);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_ = new QWidget(tableView);
    rows_->setAutoFillBackground(true);
    rows_->setPalette(pal);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The stretch stays last and takes the spare height, so a short list sits at the top instead
    // of spreading out.
    rowsLayout_->addStretch(1);
    tableView->setWidget(rows_);
    layout->addWidget(tableView, 1);

    QPointer<ChatMemberListController> self(this);
    connect(sfSearch, &QLineEdit::textChanged, this, [self](const QString& text) {
        if (self)
            self->searchTyped(text);
    });
}

// Ignores case, unlike refreshList: typing "AN" finds "Hannah" here. A repeated text returns
// early, so this is no way to show a changed list. lastTyped_ starts without a value, which keeps
// "nothing typed yet" apart from an empty text.
void ChatMemberListController::searchTyped(const QString& text)
{
    if (lastTyped_ && *lastTyped_ == text)
        return;
    lastTyped_ = text;
    if (text.isEmpty()) {
        dataSource_ = list;
    } else {
        dataSource_.clear();
        const QString needle = text.toLower();
        for (const auto& r : list)
            if (r.second.toLower().contains(needle))
                dataSource_.push_back(r);
    }
    reloadData();
}

// Does not look at lastTyped_, so new contents of list appear even though the search text stayed
// the same.
void ChatMemberListController::refreshList()
{
    const QString text = sfSearch->text();
    if (text.isEmpty()) {
        dataSource_ = list;
    } else {
        dataSource_.clear();
        for (const auto& r : list)
            if (r.second.contains(text, Qt::CaseSensitive))
                dataSource_.push_back(r);
    }
    reloadData();
}

// The title and the search field replace each other. A host keeps the search field whatever the
// permission is.
void ChatMemberListController::updatePermissionUI()
{
    if (permission == ChatAuthority::freedom || isHost) {
        lblTitle->hide();
        sfSearch->show();
    } else if (permission == ChatAuthority::publicOnly) {
        lblTitle->setText(l10n::text(QStringLiteral("publish_only")));
        lblTitle->show();
        sfSearch->hide();
    } else if (permission == ChatAuthority::privateToHost) {
        lblTitle->setText(l10n::text(QStringLiteral("private_toHost")));
        lblTitle->show();
        sfSearch->hide();
    }
}

// Cell i shows dataSource_[i]. Existing cells are refilled rather than rebuilt: going from five
// recipients to three deletes the last two cells and rewrites the others, so every property that
// depends on the recipient must be set again in the loop.
void ChatMemberListController::reloadData()
{
    while (cells_.size() > dataSource_.size()) {
        delete cells_.back();
        cells_.pop_back();
    }
    QPointer<ChatMemberListController> self(this);
    for (size_t row = 0; row < dataSource_.size(); ++row) {
        if (row == cells_.size()) {
            auto* cell = new ChatMemberCell(rows_);
            cell->setFixedHeight(32);
            // Index row is just before the stretch, since the cells already there fill the places
            // below it.
            rowsLayout_->insertWidget(int(row), cell);
            cell->show();
            cells_.push_back(cell);
        }
        ChatMemberCell* cell = cells_[row];
        const auto& [number, name] = dataSource_[row];
        cell->lblName->setProperty("fullName", name);
        // A new cell has not been laid out, so this width is provisional; the cell's resizeEvent
        // cuts the name again from fullName, which is why the property is set first.
        cell->lblName->setText(cell->lblName->fontMetrics().elidedText(name, Qt::ElideRight,
                                                                       std::max(1, cell->lblName->width())));
        // Compares numbers, not names, so two recipients with the same name are told apart.
        cell->isSel = selNum.value() == number;
        cell->imgIcon->setVisible(cell->isSel);
        cell->number = number;
        // Clears a hover colour left from the cell's previous use.
        cell->setBackground(Qt::white);
        cell->clickHandler = [self](const QString& n) {
            if (!self)
                return;
            // Publishes before the reload, which reads selNum to place the check mark.
            self->selNum.accept(n);
            self->reloadData();
        };
    }
}

ChatMemberCell* ChatMemberListController::cellAt(int row) const
{
    return row >= 0 && row < int(cells_.size()) ? cells_[size_t(row)] : nullptr;
}

void ChatMemberListController::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!isWindow())
        return;
    // A popover's edge.
    QPainter painter(this);
    painter.setPen(QColor(0xdd, 0xdd, 0xdd));
    // A one-pixel outline covers one pixel more than the rectangle's size, so a 200 wide widget
    // needs a 199 wide rectangle to keep its right edge visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
