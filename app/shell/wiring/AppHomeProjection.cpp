/*
 * Joins the touch-control consent to the services that act on it, and passes the home share's
 * requests on to the projection module, the capture client and remote control. A grant reaches
 * RemoteControlService and also grabs a hotkey whose press withdraws the consent; the grab is
 * released when the consent signals that it is no longer granted.
 */
#include "shell/wiring/AppHomeProjection.h"
#include "shell/wiring/AppProjection.h"

#include "base/ProjectionModule.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"
#include "rtc/RTCClient.h"
#include "sharing/RemoteControlService.h"
#include "sharing/TouchControlConsent.h"
#include "x11/GlobalHotkey.h"
#include "x11/XTestInputInjector.h"

#include <nlohmann/json.hpp>

namespace wiring {

namespace {

// Ctrl+Alt+Shift+S: a room device sends single keys, never this.
constexpr std::uint32_t kWithdrawKeysym = 0x73; // XK_s
constexpr std::uint16_t kWithdrawModifiers =
    x11::GlobalHotkey::controlMask | x11::GlobalHotkey::mod1Mask | x11::GlobalHotkey::shiftMask;

} // namespace

std::shared_ptr<TouchControlConsent> touchControlConsent(AlertPresenter* alerts)
{
    // Weak, so the holders decide its lifetime: while a consent is alive a later call returns it
    // and ignores its own alerts argument, and after the last holder is gone a new one is made.
    static std::weak_ptr<TouchControlConsent> made;
    if (auto existing = made.lock())
        return existing;
    TouchControlConsent::Services s;
    s.send = homeProjection::sendInfo;
    s.setControlGranted = [](const QString& session, bool granted) {
        RemoteControlService::shared().setControlGranted(session, granted);
    };
    s.handleTouch = [](const QString& text) { RemoteControlService::shared().handleMessage(text); };
    s.isTrusted = [] { return x11::InputInjectionAvailability::isTrusted(); };
    s.showUntrustedNotice = [alerts] {
        if (alerts)
            alerts->showTipsAlert(std::nullopt, l10n::text(QStringLiteral("touch_control_untrusted")),
                                  l10n::text(QStringLiteral("know_title")), QString(), QString());
    };
    auto consent = std::make_shared<TouchControlConsent>(std::move(s));
    // The hotkey is grabbed only while control is granted.
    auto hotkey = std::make_shared<std::unique_ptr<x11::GlobalHotkey>>();
    // A strong pointer would make a cycle: the consent's connection holds the hotkey, and the
    // hotkey's callback would hold the consent.
    std::weak_ptr<TouchControlConsent> weak = consent;
    QObject::connect(consent.get(), &TouchControlConsent::grantedChanged, consent.get(), [hotkey, weak](bool granted) {
        // Let go before a new grab, so a repeated grant doesn't compete with its own earlier one.
        hotkey->reset();
        if (!granted)
            return;
        *hotkey = x11::GlobalHotkey::create(kWithdrawKeysym, kWithdrawModifiers);
        // create can come back empty; the grant then stands without a hotkey.
        if (*hotkey)
            (*hotkey)->onPress = [weak] {
                if (const auto c = weak.lock())
                    c->withdraw();
            };
    });
    made = consent;
    return consent;
}

namespace homeProjection {

void sendInfo(const QString& json)
{
    // With no module alive the message is dropped.
    if (const auto module = projectionModule())
        module->sendInfo(json);
}

void stopCapture(RTCClient& client) { client.operateScreenShare(ScreenShareOperateType::terminal{}); }

void resumeVideo(RTCClient& client, const ShareWindowViewModelPtr& vm)
{
    if (!vm)
        return;
    sendInfo(Tools::jsonString(nlohmann::json{{"Event", "AudioVideoEnable"}, {"Type", "Video"}, {"Enable", true}}));
    client.startP2PDesktopShare(vm->winID, vm->pid, vm->isScreen, false, nullptr);
}

void endRemoteControl() { RemoteControlService::shared().setControlGranted(QString(), false); }

} // namespace homeProjection

} // namespace wiring
