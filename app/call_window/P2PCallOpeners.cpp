// Opening a placed or an answered call.

#include "call_window/P2PController.h"

#include "l10n/Localizer.h"

#include <QMediaDevices>

void P2PController::configure(const CallSetup& setup)
{
    // The contact comes first because setupRemoteName reads it. Call type and bans must be set
    // before startConnectTimer, which uses them to switch the camera on and to accept an incoming
    // call.
    contactItem = setup.contact;
    setupRemoteName();
    callType = setup.callType;
    // A wanted camera is still banned when no device is listed: camera true with an empty
    // videoDevices gives a ban.
    setBanVideo(!setup.camera || videoDevices.empty());
    setBanMic(!setup.microphone || inputDevices.empty());
    setRemoteBanVideo(!setup.remoteHasVideo);
    setRemoteBanMic(false);
    if (s_.host)
        s_.host->setupTitle(l10n::text(QStringLiteral("waiting_pickup")), false, false, false);
    updateRemoteMediaUI(remoteBanVideo(), remoteBanMic());
    updateLocalMediaUI();
    startConnectTimer();
}

void P2PController::configure(const CallUi::CallPage& page)
{
    contactItem = page.contactItem;
    setupRemoteName();
    callType = page.callType;
    // The application decided from the user's choices and its own device
    // lists; the page's lists may be emptier.
    setBanVideo(page.banVideo || videoDevices.empty());
    setBanMic(page.banMic || inputDevices.empty());
    setRemoteBanVideo(page.remoteBanVideo);
    setRemoteBanMic(page.remoteBanMic);
    // An empty page title falls back to the waiting text.
    if (s_.host)
        s_.host->setupTitle(page.title.isEmpty() ? l10n::text(QStringLiteral("waiting_pickup")) : page.title, false,
                            false, false);
    updateRemoteMediaUI(remoteBanVideo(), remoteBanMic());
    updateLocalMediaUI();
    startConnectTimer();
}

std::shared_ptr<P2PController> P2PController::openAnsweredCall(
    const Services& services, const CallUi::CallPage& page,
    const std::function<void(std::shared_ptr<CallPage>)>& install)
{
    std::shared_ptr<P2PController> controller = make(services);
    // Installed before configure, so the page is already handed over when the title is set and the
    // accept goes out. The caller must keep the returned pointer or let `install` keep one, since
    // the last release deletes the page.
    if (install)
        install(controller);
    controller->configure(page);
    return controller;
}

void P2PController::watchSystemCameras()
{
    // Owned by the page, so the watch ends with it. The constructor has already read the list
    // once; this handles later changes.
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::videoInputsChanged, this, [this] { setupVideoDevices(); });
}
