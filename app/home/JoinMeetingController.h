#pragma once

// The join window: meeting number (grouped by three), a name for this
// meeting, microphone and camera choices, Join and Share-only, the recent
// numbers and the contact picker; asks for the password when the room
// refuses it and joins again.

#include "home/HomeServices.h"

#include "data/CallRecord.h"
#include "runtime/Clock.h"
#include "kit/RecordCell.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class FlatButton;
class HomeTableView;
class JoinPwdController;
class QCheckBox;
class QLabel;
class QStandardItemModel;
class TextField;

// The window shell of the join page: a header strip (back button, title)
// above the page. It closes on a joined meeting and on logout; closing it
// while the contact selection is shown leaves the selection first.
class JoinMeetingWindowController : public QWidget {
    Q_OBJECT
public:
    JoinMeetingWindowController();

    QWidget* headerStrip = nullptr;
    QLabel* lblTitle = nullptr;
    FlatButton* btnBack = nullptr;

    void setContent(QWidget* page);
    QWidget* content() const { return content_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> content_;
};

class JoinMeetingController : public QWidget {
    Q_OBJECT
public:
    using JoinCallback = std::function<void(const QString& number, const QString& password, bool isCloseVideo,
                                            bool isCloseMic, bool fromJoin, bool isScreenOnly)>;
    static constexpr int recordRowHeight = 44;

    JoinMeetingController(HomeServicesPtr services, QWidget* tabbar = nullptr, QWidget* parent = nullptr);
    ~JoinMeetingController() override;

    QLabel* lblNumber = nullptr;
    TextField* txtNumber = nullptr;
    FlatButton* btnHistory = nullptr;
    FlatButton* btnContact = nullptr;
    QLabel* lblNickname = nullptr;
    TextField* txtNickname = nullptr;
    QLabel* lblOption = nullptr;
    QCheckBox* cbxMic = nullptr;
    QCheckBox* cbxVideo = nullptr;
    FlatButton* btnShareOnly = nullptr;
    FlatButton* btnJoin = nullptr;
    QWidget* recordView = nullptr;
    QLabel* lblHisTitle = nullptr;
    FlatButton* btnClean = nullptr;
    HomeTableView* recordTableView = nullptr;
    FlatButton* btnNumClear = nullptr;
    FlatButton* btnNameClear = nullptr;

    std::vector<CallRecord> records;
    QString password;
    bool isCloseVideo = true;
    bool isCloseMic = true;
    JoinCallback joinCallback;
    QPointer<JoinPwdController> pwdVC;
    // 0: the join form, 1: the contact selection.
    int vcType = 0;
    QPointer<QWidget> contactSelVC;

    int historyWidth() const;
    int recordHeight() const;
    static int recordPanelHeight(std::size_t count);

    void reloadRecords();
    void reloadTexts();
    void join(bool isScreenOnly);
    void handlePwdError();
    void showPwdWindow();
    void btnHistoryClicked();
    void btnCleanClicked();
    void selectRecord(int row);
    void btnContactClicked();
    void btnBackClicked();
    // The number chosen in the contact selection.
    void contactSelected(const QString& number);
    void setNumber(const QString& number);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUI();
    void bindEvents();
    void clickJoin(bool isScreenOnly);
    void updateJoinButtons();
    void hideRecordView();
    void mediaChoice(bool video, QCheckBox* box);
    JoinMeetingWindowController* shell() const;
    // The region of the numbers typed here (the signed-in account's).
    QString regionCode() const;

    HomeServicesPtr services_;
    // What the join loads, opened while the page shows: the user is about
    // to join.
    std::shared_ptr<void> preparedJoin_;
    QPointer<QWidget> tabbar_;
    QStandardItemModel* recordModel_ = nullptr;
    qint64 interval_ = 0;
    int recordHeight_ = 0;
};
