/*
 * Draws one room's day as a strip of half-hour slots and turns clicks on them into a booking span.
 * setup sets the day and the past limit, then configure attaches the room and paints its bookings;
 * refresh does the same work for a row already in use. The chooser holds the past limit, the
 * booked slots and the chosen ends, while the slot widgets hold just a colour, so a change in the
 * chooser needs a matching repaint. A first click opens a start bubble, a second a confirm bubble,
 * and confirming in either reaches the host through delegate.
 */
#include "booking/BookRoomView.h"

#include "data/DeviceSchedule.h"
#include "kit/BubbleView.h"
#include "kit/ConfirmPopView.h"
#include "kit/KitFonts.h"
#include "kit/StartPopView.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <functional>

namespace {

// The hour captions are 40 wide and centred on slot edges, so they overhang the strip by 20 at
// both ends; the margin has to leave room for that.
constexpr int kStripMargin = 40; // left and right of the slot strip
constexpr int kStripTop = 86;
constexpr int kStripHeight = 30;
constexpr int kTipGap = 4;

// A slot of the day: a TrackView filled with its colour.
class SlotView : public TrackView {
public:
    using TrackView::TrackView;
    QColor fill = Qt::white;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // White goes down first because fill may be translucent during a preview; without it the
        // grey strip behind would show through.
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(rect(), fill);
    }
};

// The framed box of the row; the row paints into it.
class RowBox : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> painter;

protected:
    // The drawing code stays in the row, which knows the border colour and slot positions; an
    // empty painter leaves the box blank.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (painter)
            painter(p);
    }
};

QLabel* rowLabel(QWidget* parent, const char* name, const QFont& font, const char* color)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Room and group names come from the service.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
    return label;
}

} // namespace

const QColor BookRoomView::kPastColor(0xE9, 0xE9, 0xE9);
const QColor BookRoomView::kBookedColor(0xFF, 0x95, 0x7B);

BookRoomView::BookRoomView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BookRoomView"));
    auto* box = new RowBox(this);
    box->setObjectName(QStringLiteral("trackV"));
    // The box covers the whole row. It is created before the labels and slots so that it stacks
    // beneath them, and it lets the mouse through to the row.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->painter = [this](QPainter& p) { paintBox(p); };
    trackV = box;

    lblName = rowLabel(this, "lblName", kitFont(QStringLiteral("PingFangSC-Medium"), 15), "#333333");
    lblNum = rowLabel(this, "lblNum", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#999999");
    lblGroup = rowLabel(this, "lblGroup", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#666666");
    lblGroup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Two slots make an hour: k = 5 gives 07 + 5 / 2 = 09 and an odd remainder, so its name is
    // "09:30".
    for (int k = 0; k < room_slots::kSlotCount; ++k) {
        auto* slot = new SlotView(this);
        slot->setObjectName(QStringLiteral("view%1").arg(k + 1));
        // Named by its start for assistive tools: "07:00", "07:30", ...
        slot->setAccessibleName(QStringLiteral("%1:%2")
                                    .arg(room_slots::kFirstHour + k / 2, 2, 10, QLatin1Char('0'))
                                    .arg(k % 2 ? 30 : 0, 2, 10, QLatin1Char('0')));
        // The handlers hold a weak pointer, so a late mouse event does nothing once the row is
        // gone.
        QPointer<BookRoomView> weak(this);
        slot->mouseEnterHandler = [weak, k](QEvent*) {
            if (weak)
                weak->slotEntered(k);
        };
        slot->mouseExitHandler = [weak, k](QEvent*) {
            if (weak)
                weak->slotExited(k);
        };
        slot->mouseDownHandler = [weak, k](QMouseEvent*) {
            if (weak)
                weak->slotClicked(k);
        };
        slotViews_.push_back(slot);
    }

    lblTips = new QLabel(this);
    lblTips->setObjectName(QStringLiteral("lblTips"));
    lblTips->setTextFormat(Qt::PlainText);
    lblTips->setAlignment(Qt::AlignCenter);
    lblTips->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    lblTips->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblTips->setStyleSheet(QStringLiteral(
        "QLabel { color: black; background: white; border: 0.5px solid #CBCBCB; border-radius: 5px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(lblTips);
    shadow->setColor(QColor(0xCB, 0xCB, 0xCB));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(2);
    lblTips->setGraphicsEffect(shadow);
    lblTips->hide();

    // The strip ends at 86 + 30 = 116 and the hour captions take 118 to 132, so a smaller height
    // would cut into them or the frame.
    setMinimumHeight(137);
    // Has to follow the slot loop, since painting skips indexes that have no widget yet. The null
    // date and -1 mean no day and no past slots.
    setup(QDate(), -1);
}

BookRoomView::~BookRoomView()
{
    // The bubble may sit in the host's document view.
    delete bubbleView.data();
}

void BookRoomView::setBorder(const QColor& color)
{
    borderColor = color;
    trackV->update();
}

// Gives an invalid colour for an index outside the strip. The cast needs slotViews_ to hold
// SlotView objects, as the constructor fills it.
QColor BookRoomView::slotColor(int k) const
{
    if (k < 0 || k >= int(slotViews_.size()))
        return {};
    return static_cast<SlotView*>(slotViews_[std::size_t(k)])->fill;
}

void BookRoomView::paintSlot(int k, const QColor& color)
{
    if (k < 0 || k >= int(slotViews_.size()))
        return;
    auto* slot = static_cast<SlotView*>(slotViews_[std::size_t(k)]);
    slot->fill = color;
    slot->update();
}

// expireIdx is the first slot not yet past: 4 greys slots 0 to 3, 07:00 up to 09:00, and -1 greys
// none.
void BookRoomView::paintPast()
{
    for (int k = 0; k < std::min(chooser.expireIdx, room_slots::kSlotCount); ++k)
        paintSlot(k, kPastColor);
}

// Wipes picks and previews but leaves past and booked slots in their colours. The lower bound of 0
// covers an expireIdx of -1.
void BookRoomView::repaintFree()
{
    for (int k = std::max(chooser.expireIdx, 0); k < room_slots::kSlotCount; ++k)
        if (!chooser.isBooked(k))
            paintSlot(k, Qt::white);
}

// Call it before configure, which looks up bookings with the day and past limit stored here. It
// leaves the chosen ends and an open bubble alone; refresh resets those too.
void BookRoomView::setup(const QDate& day, int expireIdx)
{
    chooser.orderedIdx.clear();
    pickDate = day;
    chooser.expireIdx = std::min(expireIdx, room_slots::kSlotCount);
    for (int k = 0; k < room_slots::kSlotCount; ++k)
        paintSlot(k, Qt::white);
    paintPast();
}

void BookRoomView::configure(const std::shared_ptr<DeviceSchedule>& room, BookRoomProtocol* host)
{
    delegate = host;
    schedule = room;
    lblName->setText(room ? room->deviceName : QString());
    lblNum->setText(room ? room->deviceId : QString());
    lblGroup->setText(room ? room->groupName : QString());
    loadOrdered();
}

// Appends to orderedIdx, so the list must have been emptied by setup or refresh, or bookings would
// be entered twice. Without a room the slots stay as they are.
void BookRoomView::loadOrdered()
{
    if (!schedule)
        return;
    const std::vector<int> booked = room_slots::bookedSlots(*schedule, pickDate, chooser.expireIdx);
    chooser.orderedIdx.insert(chooser.orderedIdx.end(), booked.begin(), booked.end());
    std::sort(chooser.orderedIdx.begin(), chooser.orderedIdx.end());
    for (int k : chooser.orderedIdx)
        paintSlot(k, kBookedColor);
}

void BookRoomView::refresh(const QDate& day, int expireIdx)
{
    chooser.orderedIdx.clear();
    pickDate = day;
    chooser.expireIdx = std::min(expireIdx, room_slots::kSlotCount);
    for (int k = 0; k < room_slots::kSlotCount; ++k)
        paintSlot(k, Qt::white);
    loadOrdered();
    chooser.clear();
    removePop();
    // Comes after loadOrdered so that grey wins where a booked slot is also past.
    paintPast();
}

void BookRoomView::clearChoice()
{
    chooser.clear();
    repaintFree();
    removePop();
}

// Hides the bubble at once but defers its deletion, because this can run inside a callback of the
// bubble's own content, as on cancel. The pointers are cleared right away so that later hover
// events don't update a dying view.
void BookRoomView::removePop()
{
    if (bubbleView) {
        bubbleView->hide();
        bubbleView->deleteLater();
    }
    bubbleView = nullptr;
    startView = nullptr;
    confirmView = nullptr;
}

void BookRoomView::showTip(int k, const QString& key)
{
    const QString text = l10n::text(key);
    lblTips->setText(text);
    const qreal width = QFontMetricsF(lblTips->font()).horizontalAdvance(text) + 20;
    const QRect slot = slotRect(k);
    // lblNum covers y 40 to 57, so the tip's lower edge lands at 57 + 1 + 4 = 62 and its top at
    // 32, clear of the strip at 86.
    const int bottom = lblNum->geometry().bottom() + 1 + kTipGap;
    lblTips->setGeometry(int(std::lround(slot.center().x() + 0.5 - width / 2)), bottom - 30, int(std::ceil(width)), 30);
    lblTips->show();
    lblTips->raise();
}

// Past is tested before booked, so a slot that is both shows the expired tip. On a free slot the
// span from the first pick to the pointer is previewed, if the chooser allows it.
void BookRoomView::slotEntered(int k)
{
    if (chooser.isPast(k)) {
        showTip(k, QStringLiteral("expired_tips"));
        return;
    }
    if (chooser.isBooked(k)) {
        showTip(k, QStringLiteral("ordered_tips"));
        return;
    }
    lblTips->hide();
    if (!chooser.canPreview(k))
        return;
    const int f = chooser.firstIdx;
    // Clears the previous preview first, so the span can shrink. With the first pick at 4,
    // hovering 7 tints 5 to 7; moving back to 5 must turn 6 and 7 white again.
    repaintFree();
    paintSlot(f, kBookedColor);
    QColor preview = kBookedColor;
    preview.setAlphaF(kPreviewAlpha);
    if (k < f)
        for (int i = k; i < f; ++i)
            paintSlot(i, preview);
    else if (k > f)
        for (int i = f + 1; i <= k; ++i)
            paintSlot(i, preview);
    // The open start bubble follows the pointer, showing the hovered slot as the possible end.
    if (startView) {
        const auto [start, end] = slotDates(k);
        startView->endLDate = start;
        startView->endRDate = end;
        startView->updateTime();
    }
}

// The preview colours stay until the next repaint; just the bubble's text and the tip change here.
void BookRoomView::slotExited(int k)
{
    if (startView)
        startView->showConfirmTips();
    if (chooser.isPast(k) || chooser.isBooked(k))
        lblTips->hide();
}

void BookRoomView::slotClicked(int k)
{
    // Both values are read before click, which may change them: the old first end is needed to
    // paint the span, and a set second end means a finished span is being replaced.
    const int f = chooser.firstIdx;
    const bool restarting = chooser.secondIdx != -1;
    switch (chooser.click(k)) {
    case room_slots::SlotChooser::Click::ignored:
        return;
    case room_slots::SlotChooser::Click::started:
        if (restarting)
            repaintFree();
        removePop();
        showPop(k, false);
        break;
    case room_slots::SlotChooser::Click::fixed:
        // The loop stops short of the higher end. With f = 4 and k = 7 it paints 4 to 6 and the
        // last line of the method adds 7; with k = 2 it paints 2 and 3, and 4 is already coloured
        // from the first click.
        for (int i = std::min(f, k); i < std::max(f, k); ++i)
            paintSlot(i, kBookedColor);
        removePop();
        showPop(k, true);
        break;
    }
    paintSlot(k, kBookedColor);
}

// Needs bubbleView to be set. setParent hides a widget, hence the show afterwards.
void BookRoomView::placeBubble(int k, int height)
{
    // The bubble reaches above the row, so it lives in the host's view.
    QWidget* host = parentWidget() ? parentWidget() : this;
    bubbleView->setParent(host);
    // slotRect is in row coordinates, so the row's position is added when the parent hosts the
    // bubble. For a row at y = 300 the slot top is 387 and the bubble ends 4 above it, at 383.
    const QRect slot = slotRect(k).translated(host == this ? QPoint() : pos());
    bubbleView->setGeometry(slot.center().x() + 1 - StartPopView::kBubbleWidth / 2, slot.top() - kTipGap - height,
                            StartPopView::kBubbleWidth, height);
    bubbleView->show();
    bubbleView->raise();
}

void BookRoomView::showPop(int k, bool isSecond)
{
    if (!isSecond) {
        QPointer<BookRoomView> weak(this);
        auto* pop = new StartPopView();
        bindPop(pop->confirmCallback, pop->cancelCallback);
        pop->resetCallback = [weak](int first) {
            if (weak)
                weak->popReset(first);
        };
        const auto [start, end] = slotDates(k);
        pop->setFirst(k, start, end);
        bubbleView = new BubbleView(this);
        bubbleView->resize(StartPopView::kBubbleWidth, StartPopView::kBubbleHeight);
        bubbleView->setContentView(pop);
        startView = pop;
        placeBubble(k, StartPopView::kBubbleHeight);
        // Asks the host to reset the other rows as soon as a first slot is picked, so that one
        // room at a time carries a choice. The second pick needs no such call.
        if (delegate && schedule)
            delegate->resetOtherRows(schedule);
        return;
    }
    if (chooser.firstIdx < 0 || chooser.secondIdx < 0)
        return;
    auto* pop = new ConfirmPopView();
    const auto [firstStart, firstEnd] = slotDates(chooser.firstIdx);
    const auto [endStart, endEnd] = slotDates(chooser.secondIdx);
    pop->firstLDate = firstStart;
    pop->firstRDate = firstEnd;
    pop->endLDate = endStart;
    pop->endRDate = endEnd;
    bindPop(pop->confirmCallback, pop->cancelCallback);
    pop->updateTime();
    bubbleView = new BubbleView(this);
    bubbleView->resize(ConfirmPopView::kBubbleWidth, ConfirmPopView::kBubbleHeight);
    bubbleView->setContentView(pop);
    confirmView = pop;
    placeBubble(k, ConfirmPopView::kBubbleHeight);
}

// Takes the callbacks by reference so that one method can wire both kinds of bubble. The weak
// pointer matters because the bubble may belong to the host's view and its deletion is deferred,
// so it can outlive the row.
void BookRoomView::bindPop(std::function<void(const QDateTime&, const QDateTime&)>& confirm,
                           std::function<void()>& cancel)
{
    QPointer<BookRoomView> weak(this);
    confirm = [weak](const QDateTime& start, const QDateTime& end) {
        if (weak)
            weak->popConfirmed(start, end);
    };
    cancel = [weak] {
        if (weak)
            weak->popCancelled();
    };
}

// Leaves the choice, its colours and the bubble in place; they go when clearChoice or refresh is
// called.
void BookRoomView::popConfirmed(const QDateTime& start, const QDateTime& end)
{
    if (delegate)
        delegate->confirmBook(schedule, start, end);
}

void BookRoomView::popCancelled()
{
    removePop();
    chooser.clear();
    repaintFree();
}

// Drops the second end and the preview but keeps the first pick and the open bubble. firstIdx is
// set again after clear, and its slot recoloured after repaintFree, which would otherwise leave it
// white.
void BookRoomView::popReset(int k)
{
    chooser.clear();
    repaintFree();
    chooser.firstIdx = k;
    paintSlot(k, kBookedColor);
}

// The width never falls below one pixel per slot, so in a very narrow row slots shrink to zero
// width rather than a negative one.
QRect BookRoomView::stripRect() const
{
    return QRect(kStripMargin, kStripTop, std::max(width() - 2 * kStripMargin, room_slots::kSlotCount), kStripHeight);
}

QRect BookRoomView::slotRect(int k) const
{
    const QRect strip = stripRect();
    const auto edge = [&strip](int i) {
        // Edges are rounded from the full strip width instead of adding up a rounded slot width,
        // so errors don't accumulate and the last edge meets the strip's end.
        return strip.left() + int(std::lround(double(strip.width()) * i / room_slots::kSlotCount));
    };
    // One pixel between slots shows the strip's lines.
    return QRect(edge(k) + 1, strip.top() + 1, edge(k + 1) - edge(k) - 1, strip.height() - 2);
}

// There is no layout, so child positions follow the row's width from here. The box gets the row's
// full rectangle, which lets paintBox use slotRect unchanged.
void BookRoomView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    trackV->setGeometry(rect());
    lblName->setGeometry(20, 14, width() / 2, 22);
    lblNum->setGeometry(20, 40, width() / 2, 18);
    lblGroup->setGeometry(width() / 2, 14, width() / 2 - 20, 22);
    for (int k = 0; k < int(slotViews_.size()); ++k)
        slotViews_[std::size_t(k)]->setGeometry(slotRect(k));
}

void BookRoomView::paintBox(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor, 1));
    painter.setBrush(Qt::white);
    // The half-pixel inset centres the one-pixel pen on whole pixels and keeps the frame inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect strip = stripRect();
    painter.fillRect(strip, QColor(0xDD, 0xDD, 0xDD));
    // The hours under the strip, 07:00 to 23:00.
    painter.setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 10));
    painter.setPen(QColor(0x99, 0x99, 0x99));
    for (int h = room_slots::kFirstHour; h <= 23; ++h) {
        const int k = room_slots::slotIndex(h, 0);
        // slotRect starts one pixel after its edge, so 1 is taken off to centre the caption on the
        // line. An hour at the closing edge has no slot and uses the strip's end.
        const int x = k < room_slots::kSlotCount ? slotRect(k).left() - 1 : strip.right() + 1;
        const QString text = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
        painter.drawText(QRect(x - 20, strip.bottom() + 3, 40, 14), Qt::AlignCenter, text);
    }
}

// The slots are children of the row, so moving across them keeps the highlight. A bubble placed in
// the parent's view is not, so entering it counts as leaving the row.
void BookRoomView::enterEvent(QEnterEvent* event)
{
    setBorder(QColor(0x01, 0x7A, 0xFF));
    QWidget::enterEvent(event);
}

void BookRoomView::leaveEvent(QEvent* event)
{
    setBorder(QColor(0xCB, 0xCB, 0xCB));
    lblTips->hide();
    QWidget::leaveEvent(event);
}
