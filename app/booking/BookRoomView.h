#pragma once

// One room of the room booking page: its name, number and group above its
// day as 32 half-hour slots from 07:00 to 23:00 (past #E9E9E9, booked and
// chosen #FF957B, free white). A click opens the start pop-up, a second one
// fixes the span and opens the confirm pop-up; confirming goes to the host.

#include "booking/RoomSlots.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class BubbleView;
class ConfirmPopView;
class DeviceSchedule;
class QLabel;
class QPainter;
class StartPopView;
class TrackView;

// The host of the rows.
class BookRoomProtocol {
public:
    // The user confirmed a span of this row.
    virtual void confirmBook(const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                             const QDateTime& endDate) = 0;
    // A row opened its start pop-up: every other row goes idle.
    virtual void resetOtherRows(const std::shared_ptr<DeviceSchedule>& except) = 0;

protected:
    ~BookRoomProtocol() = default;
};

class BookRoomView : public QWidget {
    Q_OBJECT
public:
    static const QColor kPastColor;   // #E9E9E9
    static const QColor kBookedColor; // #FF957B
    static constexpr qreal kPreviewAlpha = 0.3;

    explicit BookRoomView(QWidget* parent = nullptr);
    ~BookRoomView() override;

    QWidget* trackV = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblNum = nullptr;
    QLabel* lblGroup = nullptr;
    QLabel* lblTips = nullptr;

    // The host; it owns the rows and outlives them (a row it drops gets null).
    BookRoomProtocol* delegate = nullptr;
    std::shared_ptr<DeviceSchedule> schedule;
    QDate pickDate;
    room_slots::SlotChooser chooser;

    QPointer<BubbleView> bubbleView;
    QPointer<StartPopView> startView;
    QPointer<ConfirmPopView> confirmView;

    const std::vector<TrackView*>& slotViews() const { return slotViews_; }
    // The fill of slot k as painted now.
    QColor slotColor(int k) const;

    // First set-up: no bookings, the day, the past slots grey.
    void setup(const QDate& day, int expireIdx);
    // Shows the room and paints its bookings of the day.
    void configure(const std::shared_ptr<DeviceSchedule>& room, BookRoomProtocol* host);
    void loadOrdered();
    // Another day: the row's choice is dropped.
    void refresh(const QDate& day, int expireIdx);
    std::pair<QDateTime, QDateTime> slotDates(int k) const { return room_slots::slotDates(pickDate, k); }
    void showPop(int k, bool isSecond);
    void removePop();
    // Back to idle with the free slots white and no pop-up (the host's reset).
    void clearChoice();

    // Mouse over, out of and down on slot k, as the slot views report them.
    void slotEntered(int k);
    void slotExited(int k);
    void slotClicked(int k);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintSlot(int k, const QColor& color);
    void paintPast();
    void repaintFree();
    void showTip(int k, const QString& key);
    QRect stripRect() const;
    QRect slotRect(int k) const;
    void setBorder(const QColor& color);
    void paintBox(QPainter& painter);
    // The confirm and cancel callbacks of a pop-up, holding this row weakly.
    void bindPop(std::function<void(const QDateTime&, const QDateTime&)>& confirm, std::function<void()>& cancel);
    void popConfirmed(const QDateTime& start, const QDateTime& end);
    void popCancelled();
    void popReset(int k);
    void placeBubble(int k, int height);

    std::vector<TrackView*> slotViews_;
    QColor borderColor{0xCB, 0xCB, 0xCB};
};
