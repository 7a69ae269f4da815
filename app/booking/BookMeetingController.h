#pragma once

// The cloud-meeting form: subject, start and end day and time, time zone,
// meeting-number type and password. New bookings start with the next half
// hour; loadItem() turns it into the form that edits a booked meeting.
// submit() checks the form and sends one booking request at a time.

#include "booking/BookTime.h"
#include "booking/BookingLooks.h"
#include "booking/BookingServices.h"

#include "kit/TextFieldDelegate.h"
#include "runtime/Disposable.h"

#include <QDate>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BookMeetingItem;
class DatePicker;
class FlatButton;
class ReturnKeyMonitor;
class Menu;
class QCheckBox;
class QLabel;
class QLineEdit;
class TextField;
class TimeTextField;
class TimezoneModel;
class TimezoneView;

class BookMeetingController : public QWidget, public TextFieldDelegate {
    Q_OBJECT
public:
    static constexpr int subjectMaxCount = 40;

    explicit BookMeetingController(BookingServicesPtr services, QWidget* parent = nullptr);
    ~BookMeetingController() override;

    // Fills the form from a booked meeting; from then on it edits it.
    void loadItem(const std::shared_ptr<BookMeetingItem>& item);
    void submit();

    // Outlets.
    QLabel* lblSubject = nullptr;
    QWidget* subjectBorder = nullptr;
    TextField* txtSubject = nullptr;
    FlatButton* btnSubjectClear = nullptr;
    QLabel* lblStartTime = nullptr;
    QWidget* startDateView = nullptr;
    QLabel* lblStartDate = nullptr;
    FlatButton* btnStartDate = nullptr;
    QWidget* startTimeView = nullptr;
    TimeTextField* txtStartTime = nullptr;
    FlatButton* btnStartTime = nullptr;
    QLabel* lblEndTime = nullptr;
    QWidget* endDateView = nullptr;
    QLabel* lblEndDate = nullptr;
    FlatButton* btnEndDate = nullptr;
    QWidget* endTimeView = nullptr;
    TimeTextField* txtEndTime = nullptr;
    FlatButton* btnEndTime = nullptr;
    QLabel* lblZoneTitle = nullptr;
    QWidget* zoneView = nullptr;
    QLabel* lblZone = nullptr;
    FlatButton* btnZone = nullptr;
    QLabel* lblSetup = nullptr;
    QWidget* setupView = nullptr;
    QLabel* lblNumber = nullptr;
    FlatButton* btnNumber = nullptr;
    QCheckBox* cbkPwd = nullptr;
    TextField* txtPwd = nullptr;
    FlatButton* btnFinish = nullptr;

    // State.
    std::shared_ptr<Menu> startTimeMenu;
    std::shared_ptr<Menu> endTimeMenu;
    std::shared_ptr<Menu> numberMenu;
    std::shared_ptr<Menu> pickMenu;
    std::shared_ptr<Menu> zoneMenu;
    QPointer<DatePicker> picker;
    QString defaultStartTime;
    QString defaultEndTime;
    std::optional<QUuid> defaultStartId;
    std::optional<QUuid> defaultEndId;
    QDate swtStartDate;
    QDate swtEndDate;
    QDate selStartDate;
    QDate selEndDate;
    QString selStartTime;
    QString selEndTime;
    int numberType = 0; // 0 random meeting number, 1 the user's own number
    QString randomPwd;
    QString fixedPwd;
    TimezoneView* zoneContentView = nullptr;
    std::shared_ptr<TimezoneModel> zoneItem;
    std::shared_ptr<BookMeetingItem> item;
    // A booking request is on its way.
    bool isSubmitting = false;

    // Seams for tests: the toast and the password drawn when the switch goes
    // on over an empty field (1000...9999).
    booking::Toast toast = booking::showToast;
    std::function<int()> randomPassword;

    ReturnKeyMonitor* returnKey() const { return returnKey_; }

    // Menu actions and callbacks, as the controls call them.
    void showTimeMenu(bool start);
    void startTimeSelected(const QUuid& id);
    void endTimeSelected(const QUuid& id);
    void showStartDatePicker();
    void showEndDatePicker();
    void startDatePicked(const QDate& day);
    void endDatePicked(const QDate& day);
    void showNumberMenu();
    void randomNumberSelected();
    void fixedNumberSelected(const QString& suffix);
    void passwordSwitchTapped();
    void showZoneMenu();
    void zoneSelected(const std::shared_ptr<TimezoneModel>& zone);
    void reloadTexts();

    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

private:
    void setupUI();
    void bindEvent();
    void setupDefaults();
    void computeDefaultTimes();
    void markDefaultTimeItems();
    // The time list of the start or the end, the focus left where it is.
    void openTimeMenu(bool start);
    std::shared_ptr<Menu> makeTimeMenu(bool start);
    std::shared_ptr<Menu> makeNumberMenu();
    void makeZoneMenu();
    void showDatePicker(bool start);
    void joinPasswordChanged();
    void passwordChanged(const QString& text);
    void showPasswordField(bool on);
    QString& currentPassword();
    QString ownNumber() const;
    void saveJoinPassword(const QString& password);

    BookingServicesPtr services_;
    ReturnKeyMonitor* returnKey_ = nullptr;
    rx::DisposeBag bag_;
};
