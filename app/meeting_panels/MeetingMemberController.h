#pragma once

// The member list of the meeting's side panel: search field, speakers line,
// one row per member, the empty-search message and, for a host or co-host,
// the bar with mute all, unmute all and lock. Rows open the member card on
// hover and their operation menu from the more button.

#include "meeting_panels/MeetingMemberCell.h"
#include "meeting_panels/MemberListModel.h"
#include "meeting_panels/PanelToast.h"
#include "kit/base/QPThrottler.h"
#include "runtime/Subjects.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <variant>

class AlertPresenter;
class FlatButton;
class HomeTableView;
class Menu;
class MemberBrefWindow;
class MemberRoomPort;
class NickNameWindow;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class XmppJoinRoomItem;

// What the list asks of the own microphone or camera; the payload is the
// flag before the switch.
struct OprForSelf {
    enum class Kind { video, mic };
    Kind kind;
    bool closed;
    static OprForSelf mic(bool closed) { return {Kind::mic, closed}; }
    static OprForSelf video(bool closed) { return {Kind::video, closed}; }
};

class MeetingMemberController : public QWidget, public MeetingMemberCellOprProtocol {
    Q_OBJECT
public:
    MeetingMemberController(MemberRoomPort& rtc, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~MeetingMemberController() override;

    std::shared_ptr<XmppJoinRoomItem> roomInfo;
    std::function<bool(OprForSelf)> oprForSelfCallback;
    std::function<void(const QString&)> chatPrivateCallback;
    std::function<void(const QString&)> modifyNickNameCallback;
    // Any value recomputes the speakers line (at most every 200 ms).
    rx::Relay<QString> speakerSignal{QString()};
    // Set by the presenter action; read and cleared by the meeting controller.
    QString presenterSwitchNum;
    // Replaces the standard toast (tests).
    PanelToast toast = showPanelToast;

    bool isHostOrCohost() const;
    ChatAuthority chatAuthority() const;

    void reloadMembers();
    void updateMembers(const panels::Sources& list, const ConferenceViewModelPtr& scVM);
    void applySearch();
    void searchTextChanged(const std::optional<QString>& text);
    void refreshTable();
    void updateSpeakers();
    void selectRow(int row, bool selected);
    // `y`: the row's top in the list window.
    void showBrief(int y, const std::optional<QString>& avatarID, const std::optional<QString>& nickName,
                   const std::optional<QString>& number);
    void showNickNameWindow();
    void setupTexts();

    // Host bar.
    void closeAllMics();
    void openAllMics();
    void lockMeeting();

    // Row requests and menu operations.
    void showOprMenu(QWidget* sender, MeetingMemberCell* cell, const std::shared_ptr<Participants>& member) override;
    void micSwitch(bool isCloseMic, const QString& number, int row) override;
    void chatPrivate(const QString& number) override;
    void videoSwitch(bool isCloseVideo, const QString& number, int row);
    void presenterSwitch(bool curIsPresenter, const QString& number);
    void cohostSwitch(bool curIsCohost, const QString& number);
    void kickout(const QString& number);
    void oprMenuDismissed(bool result);
    // Runs a menu item as its action would.
    void runMenuAction(panels::MemberAction action, const std::shared_ptr<Participants>& member);

    const panels::MemberListModel& model() const { return model_; }
    int selRow() const { return selRow_; }
    bool stoptrack() const { return stoptrack_; }
    MeetingMemberCell* cellAt(int row) const;

    QLineEdit* sfSearch;
    QLabel* lblCurSpeaker;
    QLabel* lblNoDataTips;
    HomeTableView* tableView;
    QWidget* bottomBar;
    FlatButton* btnCloseMic;
    FlatButton* btnOpenMic;
    FlatButton* btnLockMeeting;
    QString lockImage() const { return lockImage_; }

    Menu* oprMenu() const { return oprMenu_.get(); }
    MemberBrefWindow* brefWindow() const { return bref_.get(); }
    NickNameWindow* nickNameWindow() const { return nickName_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadTable();
    void setLock(bool locked);
    void replaceOwnEntry(int row, bool mic, bool newClosed);

    MemberRoomPort& rtc_;
    AlertPresenter& alerts_;
    panels::MemberListModel model_;
    QStandardItemModel* items_;
    QPThrottler speakerThrottle_{0.2};
    std::unique_ptr<Menu> oprMenu_;
    // The row that opened the member menu, hovered or not.
    QPointer<MeetingMemberCell> oprMenuCell_;
    std::unique_ptr<MemberBrefWindow> bref_;
    std::unique_ptr<NickNameWindow> nickName_;
    bool stoptrack_ = false;
    int selRow_ = -1;
    QString lockImage_;
};
