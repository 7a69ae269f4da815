#pragma once

// What the phone and the e-mail binding pages share. On the public service
// the user asks for a code (the Get-code button then counts down 60 s),
// types it and submits; in a private deployment the account password takes
// the code's place and the bind request carries the deployment's code. A
// bound value is stored in the session cache and the database, announced,
// and the bind window closes 3 s later. The mode is read again at set-up,
// on every edit and on every submit.

#include "runtime/Disposable.h"
#include "runtime/Observable.h"

#include <nlohmann/json_fwd.hpp>

#include <QWidget>

#include <memory>
#include <optional>

class BindReturnKey;
class BindWindowCoordinate;
class CodePanel;
class FlatButton;
class QLabel;
class QLineEdit;
class SecureTextField;
class ZuvanAPI;

class BindValueController : public QWidget {
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 3000;
    static constexpr int maxPasswordCount = 20;
    // The bind service's answer to a wrong code, and to too many tries.
    static constexpr int wrongCodeReply = 4104;
    static constexpr int tooManyTriesReply = 16;
    // Where a private deployment's bind code is set.
    static constexpr auto privateBindCodeKey = "privateBindCode";

    ~BindValueController() override;

    std::shared_ptr<BindWindowCoordinate> coordinate;

    FlatButton* btnBack = nullptr;
    QLabel* lblTitle = nullptr;
    // The address row (phone or e-mail) and the code or password row.
    QLabel* addressTips = nullptr;
    SecureTextField* txtPwd = nullptr;
    QLabel* codeTips = nullptr;
    FlatButton* btnNext = nullptr;

    bool isReturnMonitorRunning() const;

protected:
    explicit BindValueController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent = nullptr);

    // Called once by the page when its panel (with its view model) exists:
    // places it, sets it up and runs setupUI, bindEvents and refreshTexts.
    // `codeTaps` are the panel's Get-code taps.
    void install(CodePanel* panel, QLineEdit* addressField, QLineEdit* codeField, QWidget* addressLine,
                 QWidget* codeLine, const rx::Observable<rx::Unit>& codeTaps);

    // The e-mail page; else the phone page.
    virtual bool bindsEmail() const = 0;
    // Why the typed address cannot be bound, in the user's language; nothing
    // when it can.
    virtual std::optional<QString> addressRefusal(const QString& typed) const = 0;
    // The typed address in the one form the service keeps (account_name).
    virtual QString keptAddress(const QString& typed) const = 0;
    virtual ZuvanAPI codeRequest(const QString& address) const = 0;
    // Hands a code-request outcome to the panel: "success" starts the
    // count-down, any other text is shown in a tips alert.
    virtual void codeStatus(const QString& status) = 0;
    virtual void refreshTexts();

    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    CodePanel* panel_ = nullptr;
    QLineEdit* addressField_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QWidget* addressLine_ = nullptr;
    // The line under the code or the password, whichever the mode shows.
    QWidget* codeLine_ = nullptr;
    rx::DisposeBag disposeBag_;

private:
    void setupUI();
    void bindEvents();
    void applyMode(bool privateServer);
    void textsChanged();
    // The Get-code action: checks the address, then asks for a code.
    void getCode();
    void next();
    void bindValue(const QString& value, const QString& code, const QString& qpNum);
    void handleCodeReply(const nlohmann::json& reply);
    void handleBindReply(const nlohmann::json& reply, const QString& value, const QString& qpNum);
    void requestFailed();
    void storeBound(const QString& value, const QString& qpNum);
    void placeOverPanel();

    QWidget* panelCodeLine_ = nullptr;
    QWidget* pwdLine_ = nullptr;
    std::unique_ptr<BindReturnKey> returnKey_;
};
