/*
 * Ties a grant of touch control to one numbered session and reports each answer as an accept or
 * reject message. startSession makes the session, setProjecting marks it running and endSession
 * clears it; touch hands text on only while both the grant and the projecting flag are set.
 */
#include "sharing/TouchControlConsent.h"

#include "core/Log.h"
#include "core/Tools.h"

#include <nlohmann/json.hpp>

TouchControlConsent::TouchControlConsent(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
}

TouchControlConsent::~TouchControlConsent() = default;

void TouchControlConsent::startSession()
{
    setGranted(false);
    projecting_ = false;
    // The counter only rises (projection-1, projection-2), so an answer to a question from an
    // earlier session cannot match the current id.
    session_ = QStringLiteral("projection-%1").arg(++lastSession_);
}

void TouchControlConsent::setProjecting()
{
    if (!session_.isEmpty())
        projecting_ = true;
}

void TouchControlConsent::endSession()
{
    setGranted(false);
    projecting_ = false;
    session_.clear();
}

void TouchControlConsent::answerRequest(const QString& session, bool confirmed)
{
    const bool current = !session.isEmpty() && session == session_;
    if (confirmed && current && s_.isTrusted && s_.isTrusted()) {
        logInfo(QStringLiteral("touch control granted for ") + session);
        send("AcceptTouchControl");
        setGranted(true);
        return;
    }
    if (confirmed && current) {
        logInfo(QStringLiteral("touch control refused: input cannot be injected here"));
        if (s_.showUntrustedNotice)
            s_.showUntrustedNotice();
    }
    send("RejectTouchControl");
    // An answer for an outdated session is rejected too, but must not end a grant of the current
    // one.
    if (current)
        setGranted(false);
}

void TouchControlConsent::withdraw()
{
    if (!granted_)
        return;
    logInfo(QStringLiteral("touch control withdrawn for ") + session_);
    setGranted(false);
    send("RejectTouchControl");
}

bool TouchControlConsent::touch(const QString& text)
{
    if (!granted_ || !projecting_) {
        logDebug(QStringLiteral("touch dropped: control not granted"));
        return false;
    }
    if (s_.handleTouch)
        s_.handleTouch(text);
    return true;
}

void TouchControlConsent::send(const char* event)
{
    if (s_.send)
        s_.send(Tools::jsonString(nlohmann::json{{"Event", event}}));
}

void TouchControlConsent::setGranted(bool granted)
{
    // Runs before granted_ changes, since the old value decides whether there is a grant to take
    // back; repeated setGranted(false) calls therefore tell the service nothing.
    if (s_.setControlGranted) {
        if (granted)
            s_.setControlGranted(session_, true);
        else if (granted_)
            s_.setControlGranted(QString(), false);
    }
    if (granted_ == granted)
        return;
    granted_ = granted;
    emit grantedChanged(granted);
}
