/*
 * Two thin adapters let a test run the home share against a real ScreenProjection without the rest
 * of the application. Messages given to the hooks pass through the module to the projection, and
 * the end of remote control becomes a withdrawn grant in the control service. The end of the
 * capture is merely counted. Both adapters hold plain references, so the projection, module and
 * control service must outlive them.
 */
#pragma once

// The projection as the application binds it for the home share: the module
// on the real projection, and the home share's hooks on that module and on
// remote touch control (no annotation).

#include "base/ProjectionModule.h"
#include "projection/ScreenProjection.h"
#include "sharing/HomeShareController.h"
#include "sharing/RemoteControlService.h"

namespace projectiontest {

// Every call is forwarded unchanged; destroying the module does not call uninit, so the owner of
// the projection does that.
class Module final : public ProjectionModule {
public:
    explicit Module(ScreenProjection& p) : p_(p) {}
    void init(std::function<void(const QString&)> handler) override { p_.init(std::move(handler)); }
    void sendInfo(const QString& message) override { p_.sendInfo(message); }
    void uninit() override { p_.uninit(); }

private:
    ScreenProjection& p_;
};

// Overlay, whiteboard and laser hooks do nothing or answer null or false, as if no drawing tool
// were open.
class Hooks final : public HomeShareHooks {
public:
    Hooks(ProjectionModule& module, RemoteControlService& control) : module_(module), control_(control) {}
    // Goes up by one per stopProjection call and is never reset, so a test can tell one stop from
    // two.
    int captureStops = 0;
    HomeShareOverlay* overlay() override { return nullptr; }
    void closeOverlayWindow() override {}
    void resetWindowResized() override {}
    bool isDrawingToolSelected() const override { return false; }
    void loadWhiteboard(bool, const QRectF&, const std::shared_ptr<XmppJoinRoomItem>&) override {}
    void fitWhiteboardToBorder() override {}
    void closeWhiteboard() override {}
    void showWhiteboardTool() override {}
    bool isLaserToolSelected() const override { return false; }
    void setOverlayIgnoresMouse(bool) override {}
    void sendWhiteboardMessage(const QString&, const QString&) override {}
    void sendProjectionInfo(const QString& json) override { module_.sendInfo(json); }
    void stopProjection() override { ++captureStops; }
    void resumeHighShareVideo(const ShareWindowViewModelPtr&) override {}
    void endRemoteControl() override { control_.setControlGranted(QString(), false); }

private:
    ProjectionModule& module_;
    RemoteControlService& control_;
};

} // namespace projectiontest
