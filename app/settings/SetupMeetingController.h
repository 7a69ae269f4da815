#pragma once

// The meeting page of the settings window: the user's personal room, its
// name and number, and the room's four-digit join password, switched on or
// off, set and changed on the service. The switch reports every state it
// is given, also those the page sets, and the page acts on each report:
// on shows the saved password, off removes it on the service.

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QWidget>

#include <memory>

class FlatButton;
class QLabel;
class QPSwitch;
class SetupWindowCoordinate;
class TextField;

class SetupMeetingController : public QWidget {
    Q_OBJECT
public:
    static constexpr int passwordLength = 4;

    explicit SetupMeetingController(std::shared_ptr<SetupWindowCoordinate> coordinate, QWidget* parent = nullptr);
    ~SetupMeetingController() override;

    QLabel* lblNameTitle = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblNumberTitle = nullptr;
    QLabel* lblNumber = nullptr;
    QLabel* lblPwdTitle = nullptr;
    QPSwitch* swtPwd = nullptr;
    QLabel* lblPwdTip = nullptr;
    TextField* txtPwd = nullptr;
    FlatButton* btnCommit = nullptr;
    FlatButton* btnModify = nullptr;
    FlatButton* btnCancel = nullptr;
    std::shared_ptr<SetupWindowCoordinate> coordinate;

    // Shows the saved password state; unfinished edits are dropped.
    void resetPasswordState();
    // Sends the new password (empty: removes it).
    void modifyJoinPassword(const QString& password);
    // The switch's report.
    void passwordSwitched(bool on);
    // Follows a password changed here or reported by the service.
    void refreshPassword();
    // Asks the service for the room and shows it.
    void loadRoomConfig();

    // "<nickname><meeting_subfix>" or empty; written into the cached room.
    QString roomName();
    // The spaced account number or empty; written into the cached room.
    QString roomNumber();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupUI();
    void bindEvent();
    void setupText();
    void styleButtons();
    void setCommitEnabled(bool enabled);
    void showRoom();
    void handleModifyReply(const QString& password, const nlohmann::json& reply);
    void showMessage(const QString& message);
    // The cached room's non-empty joinPsw, or empty.
    QString savedPassword() const;

    rx::DisposeBag disposeBag_;
};
