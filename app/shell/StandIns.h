#pragma once

// What the shell binds to a seam until the owning subsystem provides the
// real one: plain placeholder pages for the two flows, a call-and-meeting
// window without pages and a projection module that does nothing.

#include "base/CallUi.h"
#include "base/FlowFactory.h"
#include "base/ProjectionModule.h"

#include <QPointer>
#include <QWidget>

class PlaceholderFlows final : public FlowFactory {
public:
    void startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider) override;
    void startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider,
                       bool autoLogin) override;
    bool isLoginLandingShown() const override;
    bool isHomeFlowShown() const override;
    void clearHomeFlow() override;

private:
    QPointer<QWidget> loginPage_;
    QPointer<QWidget> homePage_;
};

class InertCallUi final : public CallUi {
public:
    InertCallUi();
    ~InertCallUi() override;

    std::unique_ptr<IncomingAlert> makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                     const std::shared_ptr<XmppInviteRoomItem>& invitation) override;
    QWidget* conferenceWindow() const override { return window_; }
    ConferenceContent conferenceContent() const override { return ConferenceContent::none; }
    bool conferenceShareRunning() const override { return false; }
    void closeConferenceWindow() override;
    bool hasVideoDevices() const override { return false; }
    bool hasInputDevices() const override { return false; }
    void openCallPage(const CallPage& page) override;
    std::optional<CallState> currentCall() const override { return std::nullopt; }
    void hideDesktopToolWindow() override {}
    void openConferencePage(const JoinFields& fields) override;
    void clean(bool) override {}
    void roomCall(bool, bool, bool) override;
    HomeShare homeShare() const override { return {}; }
    void moveCallShareToHome() override {}
    void convertHighSpeedProjection() override {}
    std::optional<ShareSource> homeShareSource() const override { return std::nullopt; }
    void setHomeShareNumber(const QString&) override {}
    std::shared_ptr<ShareInputProtocol> homeShareDelegate() const override { return nullptr; }

private:
    QPointer<QWidget> window_;
};

class InertProjectionModule final : public ProjectionModule {
public:
    void init(std::function<void(const QString&)>) override;
    void uninit() override;
};
