#pragma once

// The server settings page: the server address and the signalling port.
// Confirm validates the address, stores both, re-configures the real-time
// client and closes the window; Return confirms at most once per 2 s.

#include "signin/SigninServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class EventMonitor;
class FlatButton;
class QLabel;
class TextField;

class LoginSetController : public QWidget {
    Q_OBJECT
public:
    explicit LoginSetController(SigninServicesPtr services, QWidget* parent = nullptr);
    ~LoginSetController() override;

    QLabel* lblAddress;
    TextField* txtAddress;
    QLabel* lblPort;
    TextField* txtPort;
    FlatButton* btnConfirm;
    FlatButton* btnCancel;
    FlatButton* btnAddressClear;
    FlatButton* btnPortClear;
    // The view over which the success toast shows (the landing page).
    QPointer<QWidget> hubView;
    // Monotonic time (s) of the last confirmation by Return; none yet.
    std::optional<double> interval;

    // What Confirm stores for an address text: nothing when it is refused.
    // The default texts (and "") give the default host, unvalidated; a
    // leading "http://" or else "https://" is removed, case kept.
    static std::optional<QString> acceptedAddress(const QString& text);
    // The address as the field shows it.
    static QString displayedAddress();

private:
    void setupUI();
    void bindEvent();
    void refreshTexts();
    void confirm();
    bool handleKeyDown(QEvent* event);
    void updateConfirmEnabled();

    SigninServicesPtr services_;
    std::unique_ptr<EventMonitor> eventMonitor_;
};
