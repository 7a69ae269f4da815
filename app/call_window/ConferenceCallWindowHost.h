/*
 * Lets a call page set the title and clock, close the window and reach its widget through
 * CallWindowHost, without knowing the controller behind it.
 */
#pragma once

// The meeting window as the frame of a direct call.

#include "call_window/CallWindowPorts.h"

#include <QPointer>

class ConferenceWindowController;

class ConferenceCallWindowHost final : public CallWindowHost {
public:
    explicit ConferenceCallWindowHost(ConferenceWindowController* window);
    void setupTitle(const QString& title, bool isShare, bool isPuase, bool hideRadio) override;
    void updateTime(const QString& text) override;
    QWidget* callWindow() const override;
    void closeWindow() override;

private:
    // Not owned: the QPointer turns null once the controller is destroyed.
    QPointer<ConferenceWindowController> window_;
};
