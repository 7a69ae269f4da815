#pragma once

// The share-by-number page: the screen is shared as a wireless share to a
// typed, recent or picked number under a name the user may change for this
// share. A success goes to the delegate (the home share), a failure shows its
// reason in the page and the number becomes a recent record. Only the result
// of the page's own pending request is taken. Main thread: the layer's
// results hop here first.

#include "data/CallRecord.h"
#include "media/ShareCodes.h"
#include "base/PendingWirelessShare.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertPresenter;
class FlatButton;
class HomeTableView;
class QCheckBox;
class QLabel;
class QStandardItemModel;
class RTCClientProtocol;
class RtcClientPort;
class ShareInputProtocol;
class ShareScreenWindowController;
class TextField;

// What the page uses of the rest of the application.
struct ShareInputServices {
    std::shared_ptr<RtcClientPort> rtc;
    AlertPresenter* alerts = nullptr;
    // The account's room records, newest first; deleting all of them.
    std::function<std::vector<CallRecord>()> roomRecords;
    std::function<void()> clearRoomRecords;
    // A room record (number, name); posts the records' change.
    std::function<void(const QString& number, const QString& name)> saveRoomRecord;
    // The own account number ("" when unknown).
    std::function<QString()> ownNumber;
    // The country code of the region the typed numbers are of.
    std::function<QString()> regionCode;
    // The name shown to others: the one set for a share, else the account's.
    std::function<QString()> effectiveNickName;
    // The signed-in account's own nickname; none without a user or nickname.
    std::function<std::optional<QString>()> accountNickName;
    // The name set for the next share ("" for none).
    std::function<void(const QString&)> setNickName;
    // The contact picker inside `host` (made when `existing` is null), calling
    // `selected` with the picked number; null when there are no contacts.
    std::function<QWidget*(QWidget* host, QWidget* existing, std::function<void(const QString&)> selected)>
        showContactPicker;
};

class ShareInputController : public QWidget {
    Q_OBJECT
public:
    static constexpr int recordRowHeight = 44;
    static constexpr int historyButtonWidth = 44;
    static constexpr int maxDigits = 18;
    static constexpr int maxNameLength = 20;

    // Registers with the real-time layer at once; fills the number of a
    // record younger than 2 h.
    ShareInputController(ShareInputServices services, std::weak_ptr<ShareInputProtocol> delegate,
                         QWidget* parent = nullptr);
    ~ShareInputController() override;

    QWidget* headerView = nullptr;
    FlatButton* btnBack = nullptr;
    QLabel* lblTitle = nullptr;
    QWidget* bodyView = nullptr;
    QLabel* lblNumber = nullptr;
    QWidget* inputView = nullptr;
    TextField* txtNumber = nullptr;
    FlatButton* btnHistory = nullptr;
    FlatButton* btnContact = nullptr;
    QLabel* lblNickname = nullptr;
    QWidget* nickNameView = nullptr;
    TextField* txtNickname = nullptr;
    QLabel* lblOption = nullptr;
    QCheckBox* cbxMic = nullptr;
    QCheckBox* cbxVideo = nullptr;
    QCheckBox* cbxVoice = nullptr;
    QWidget* recordView = nullptr;
    HomeTableView* recordTableView = nullptr;
    FlatButton* btnClean = nullptr;
    QLabel* lblError = nullptr;
    FlatButton* btnShare = nullptr;
    FlatButton* btnNumClear = nullptr;
    FlatButton* btnNameClear = nullptr;

    // 0: the share page; 1: the contact picker.
    int vcType = 0;
    QPointer<QWidget> contactSelVC;
    std::vector<CallRecord> records;
    // Milliseconds since 1970 of the last share started by the Return key.
    qint64 interval = 0;
    std::weak_ptr<ShareInputProtocol> delegate;
    bool isCloseVideo = true;
    bool isCloseMic = true;
    bool isRecvAudio = true;

    // 44 with records, else 0.
    int historyWidth() const;
    // The records panel's height for `count` records.
    static int recordPanelHeight(std::size_t count);

    void loadRecords();
    void reloadTexts();
    // The share button: to the number in the field.
    void startShare();
    void openRecords();
    void cleanRecords();
    // A row of the records panel is taken.
    void selectRecord(int row);
    void openContactPicker();
    void backFromContactPicker();
    void showError(const QString& number, const QString& message);
    // A room record of the number (digits only) under "unknow_meeting".
    void saveRecord(const QString& number);

    // Main thread.
    void didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code);
    // The failure text key of an unsuccessful share.
    static QString failureKey(const WirelessShareCode& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The country code of the region the typed numbers are of.
    QString regionCode() const;
    void setupUI();
    void bindEvent();
    void numberEdited(const QString& text);
    void numberChanged(const QString& text);
    // The field shows `number` grouped; Share is enabled; the caret goes to
    // the end 0.05 s later.
    void fillNumber(const QString& number);
    void hideRecordView();
    void handleSuccess(const WirelessShareCode& code);
    void handleFailure(const WirelessShareCode& code);
    ShareScreenWindowController* shell() const;
    void leaveRtc();

    ShareInputServices s_;
    std::shared_ptr<RTCClientProtocol> rtcListener_;
    QStandardItemModel* recordModel_ = nullptr;
    PendingWirelessShare pending_;
    QString lastNumberText_;
    bool monitorInstalled_ = false;
};
