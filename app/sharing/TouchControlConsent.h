#pragma once

// The user's consent to touch control of a running projection by its room
// device. A grant holds for the projection session it was given in and only
// while that projection runs; it ends when the user withdraws it (the bar's
// stop button or the hotkey, which also tell the device), when the
// projection ends and when a new one starts. Main thread.

#include <QObject>
#include <QString>

#include <functional>

class TouchControlConsent final : public QObject {
    Q_OBJECT
public:
    struct Services {
        // One control message (JSON text) to the projection module.
        std::function<void(const QString& message)> send;
        // The remote-control service's grant for a session (an empty id with
        // false: none) and its handling of one "TouchControl" text.
        std::function<void(const QString& sessionId, bool granted)> setControlGranted;
        std::function<void(const QString& text)> handleTouch;
        // Input can be injected into this desktop.
        std::function<bool()> isTrusted;
        // Tells the user why a confirmed request was refused.
        std::function<void()> showUntrustedNotice;
    };

    explicit TouchControlConsent(Services services, QObject* parent = nullptr);
    ~TouchControlConsent() override;

    // A projection starts: a new session, any grant ends.
    void startSession();
    // The projection runs (its bar shows).
    void setProjecting();
    // The projection is over (stopped, failed, module released): any grant
    // ends and no session is current.
    void endSession();

    // The current session; empty between projections.
    const QString& session() const { return session_; }
    bool isProjecting() const { return projecting_; }
    bool isGranted() const { return granted_; }

    // The user's answer to a request that arrived during `session`: a
    // confirmation for the current session on a trusted desktop grants
    // ("AcceptTouchControl"); anything else refuses ("RejectTouchControl").
    void answerRequest(const QString& session, bool confirmed);
    // The user takes control back: the device is told with "RejectTouchControl".
    void withdraw();
    // One "TouchControl" text: handed on only while granted and projecting.
    bool touch(const QString& text);

signals:
    void grantedChanged(bool granted);

private:
    void send(const char* event);
    void setGranted(bool granted);

    Services s_;
    QString session_;
    quint64 lastSession_ = 0;
    bool projecting_ = false;
    bool granted_ = false;
};
