#pragma once

// The first step of a booking: two cards, a cloud meeting and a meeting
// room, and Next. Next on the cloud meeting puts the booking form into the
// same window; on the meeting room it calls toBookRoomPage. A room can be
// chosen only when the company has room devices.

#include "booking/BookingLooks.h"
#include "booking/BookingServices.h"

#include "runtime/Disposable.h"

#include <QWidget>

#include <functional>

class FlatButton;
class ReturnKeyMonitor;
class QLabel;

class BookTypeController : public QWidget {
    Q_OBJECT
public:
    explicit BookTypeController(BookingServicesPtr services, QWidget* parent = nullptr);
    ~BookTypeController() override;

    QWidget* meetingView = nullptr;
    FlatButton* btnSelMeeting = nullptr;
    QLabel* lblMeetingTitle = nullptr;
    QWidget* roomView = nullptr;
    FlatButton* btnSelRoom = nullptr;
    QLabel* lblRoomTitle = nullptr;
    QLabel* lblRoomDesc = nullptr;
    QLabel* lblTips = nullptr;
    FlatButton* btnNext = nullptr;

    // Set by the opener; Next calls it when the meeting room is chosen.
    std::function<void()> toBookRoomPage;
    bool isSelMeeting = true;

    ReturnKeyMonitor* returnKey() const { return returnKey_; }

    void chooseMeeting();
    void chooseRoom();
    void nextStep();
    void reloadTexts();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void bindEvent();

    BookingServicesPtr services_;
    ReturnKeyMonitor* returnKey_ = nullptr;
    rx::DisposeBag bag_;
};
