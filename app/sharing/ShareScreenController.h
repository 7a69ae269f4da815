#pragma once

// The share-to-device window's page: lists the room devices that the
// projection module finds, shares the screen to one of them or to a typed,
// recent or picked number through the wireless share of the real-time
// layer, and hands a successful share to its delegate (the home share).
// Only the result of its own pending request is taken. Main thread: the
// layer's results and the module's messages hop here first.

#include "data/CallRecord.h"
#include "data/ShareScreenDevice.h"
#include "media/ShareCodes.h"
#include "base/PendingWirelessShare.h"

#include "runtime/Clock.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertPresenter;
class FlatButton;
class ProjectionModule;
class QLabel;
class QListView;
class QStandardItemModel;
class RTCClientProtocol;
class RtcClientPort;
class ShareDeviceCell;
class ShareInputProtocol;
class ShareRecordDropDown;
class ShareScreenWindowController;
class TextField;
class TouchControlConsent;

// What the page uses of the rest of the application.
struct ShareScreenServices {
    std::shared_ptr<RtcClientPort> rtc;
    std::shared_ptr<ProjectionModule> projection;
    // The alert window: the projection's wait and the touch-control question.
    AlertPresenter* alerts = nullptr;
    // Application.isMultiShare.
    std::function<bool()> isMultiShare;
    // The user's consent to touch control of the running projection.
    std::shared_ptr<TouchControlConsent> touchConsent;
    // The account's share records, newest first.
    std::function<std::vector<CallRecord>()> shareRecords;
    // A share record (number, name, share type); posts the records' change.
    std::function<void(const QString& number, const QString& name, int shareType)> saveShareRecord;
    // The own account number ("" when unknown) and the signed-in user's nickname.
    std::function<QString()> ownNumber;
    std::function<QString()> nickName;
    // The country code of the region the typed numbers are of.
    std::function<QString()> regionCode;
    // Application.isMultiShare.
    std::function<void(bool)> setMultiShare;
    // A new records drop-down, a child window of `window`.
    std::function<ShareRecordDropDown*(QWidget* window)> makeRecordDropDown;
    // The contact picker inside `host` (made when `existing` is null), calling
    // `selected` with the picked number; null when there are no contacts.
    std::function<QWidget*(QWidget* host, QWidget* existing, std::function<void(const QString&)> selected)>
        showContactPicker;
};

class ShareScreenController : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 50;
    static constexpr int maxDigits = 18;
    static constexpr rt::Millis kUpdateSinkDelay{1000};
    // The window closes this long after the projection started.
    static constexpr rt::Millis kCloseDelay{500};
    // The home share ends this long after the device stopped.
    static constexpr rt::Millis kSinkStopDelay{1000};

    // Registers with the real-time layer and the projection module at once;
    // asks the module for its devices 1 s later.
    ShareScreenController(ShareScreenServices services, std::weak_ptr<ShareInputProtocol> delegate,
                          QWidget* parent = nullptr);
    ~ShareScreenController() override;

    QWidget* headerView = nullptr;
    FlatButton* btnBack = nullptr;
    QLabel* lblTitle = nullptr;
    QWidget* bodyView = nullptr;
    QLabel* lblDesc = nullptr;
    QLabel* imgSeaching = nullptr;
    QLabel* lblSearching = nullptr;
    QLabel* imgEmpty = nullptr;
    QLabel* lblEmpty = nullptr;
    QWidget* inputView = nullptr;
    TextField* txtNumber = nullptr;
    FlatButton* btnContact = nullptr;
    FlatButton* btnRecord = nullptr;
    FlatButton* btnClear = nullptr;
    FlatButton* btnShare = nullptr;
    QListView* deviceTable = nullptr;

    // 0: the share page; 1: the contact picker.
    int vcType = 0;
    QPointer<QWidget> contactSelVC;
    std::vector<ShareScreenDevice> sinks;
    std::vector<CallRecord> records;
    QPointer<QWidget> recordWindow;
    // Valid while recordWindow lives.
    ShareRecordDropDown* recordController = nullptr;
    bool isRecordShow = false;
    std::weak_ptr<ShareInputProtocol> delegate;
    // A projection runs: closing the window keeps the module.
    bool isSharing = false;
    std::optional<ShareScreenDevice> shareDevice;

    void reloadTexts();
    void loadRecords();
    void showRecords();
    void hideRecords();
    // The share button: to the typed number.
    void shareToNumber();
    // A device row's share button.
    void shareToDevice(const ShareScreenDevice& device);
    // A click on a device row: its number goes into the field.
    void selectDevice(const ShareScreenDevice& device);
    void clearNumber();
    void openContactPicker();
    void backFromContactPicker();
    // The number field shows `number` regrouped, the caret at its end, and
    // the share button is enabled.
    void fillNumber(const QString& number);

    // Main thread.
    void didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code);
    // One projection message: the device list, the projection's start,
    // stop and failure, touch control; unknown events are only logged.
    void didRecvMessage(const QString& message);
    // The window closes: the drop-down goes and, unless a projection runs,
    // the projection module is released.
    void windowWillClose();

    // The cell of a device row; null outside the list.
    ShareDeviceCell* cellAt(int row) const;
    // The share button's rule: a number of 1 to 18 digits in its one form
    // (one of another region too: Share says why it is refused).
    static bool isShareable(const QString& text);
    // The drop-down's failure text key of an unsuccessful share.
    static QString failureKey(const WirelessShareCode& code, bool hasDevice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The country code of the region the typed numbers are of.
    QString regionCode() const;
    void setupUI();
    void bindEvent();
    void numberEdited(const QString& text);
    void startShare(const QString& number);
    void handleSuccess(const WirelessShareCode& code);
    void handleFailure(const WirelessShareCode& code);
    void updateSinks(const nlohmann::json& message);
    void applySinks(std::vector<ShareScreenDevice> list);
    void shareSucceeded();
    void sinkStopped();
    // The projection failed: it ends and the user is told why.
    void shareFailed(const char* messageKey);
    void requestTouchControl();
    void fallBackToMeeting();
    void sendEvent(const char* event);
    void reloadDevices();
    // Hands the records and the pick and clear handlers to the drop-down.
    void reloadDropDown();
    void setCaretAtEnd();
    ShareScreenWindowController* shell() const;
    void leaveRtc();

    ShareScreenServices s_;
    std::shared_ptr<RTCClientProtocol> rtcListener_;
    QStandardItemModel* deviceModel_ = nullptr;
    // The share this page started and waits for.
    PendingWirelessShare pending_;
    bool monitorInstalled_ = false;
};
