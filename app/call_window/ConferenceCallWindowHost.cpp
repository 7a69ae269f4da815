/*
 * Passes the call's title, time and close requests on to the meeting window's controller. Without
 * a controller these requests do nothing and callWindow returns null, so callers must check that
 * pointer before using it.
 */
#include "call_window/ConferenceCallWindowHost.h"

#include "meeting_window/ConferenceWindowController.h"

ConferenceCallWindowHost::ConferenceCallWindowHost(ConferenceWindowController* window) : window_(window) {}

void ConferenceCallWindowHost::setupTitle(const QString& title, bool isShare, bool isPuase, bool hideRadio)
{
    if (window_)
        window_->setupTitle(title, isShare, isPuase, hideRadio);
}

void ConferenceCallWindowHost::updateTime(const QString& text)
{
    if (window_)
        window_->updateTime(text);
}

QWidget* ConferenceCallWindowHost::callWindow() const { return window_ ? window_->window() : nullptr; }

void ConferenceCallWindowHost::closeWindow()
{
    if (window_)
        window_->window()->close();
}
