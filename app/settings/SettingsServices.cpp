/*
 * Wires the settings windows to the running application and shows the alert for a refused device.
 * applicationDefaults() fills a SettingsServices with shared singletons, new helper objects and
 * small lambdas; rtc and soundResources keep their initial values. showDeviceAccessAlert() uses
 * such a set later, through its alerts and openUrl members.
 */
#include "settings/SettingsServices.h"

#include "settings/HostReachability.h"
#include "settings/AvatarPickerDialog.h"
#include "settings/PasswordVerifier.h"
#include "settings/QtCameraBackend.h"
#include "settings/QtVoiceAudio.h"
#include "settings/SettingsLooks.h"

#include "base/AppContext.h"
#include "core/AudioDevicesManager.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/AlertPresenter.h"
#include "kit/AlertWC.h"

#include <QDesktopServices>

SettingsServices SettingsServices::applicationDefaults()
{
    SettingsServices s;
    s.alerts = &AlertWC::shared();
    s.db = &DBProvider::shared();
    s.cache = &AppDataCache::shared();
    s.hostReachability = std::make_shared<SystemHostReachability>();
    s.passwordVerifier = std::make_shared<CachedPasswordVerifier>();
    // The context is looked up at each call, so the lambda does nothing when no application
    // context exists at that moment.
    s.toLoginPage = [] {
        if (AppContext* app = AppContext::current())
            app->toLoginPage();
    };
    s.openUrl = [](const QUrl& url) {
        if (Tools::isWebUrl(url))
            QDesktopServices::openUrl(url);
    };
    s.cameras = std::make_shared<QtCameraBackend>();
    // The picture taker shares the camera backend set just above, so cameras must be assigned
    // first.
    s.pictureTaker = std::make_shared<DialogPictureTaker>(s.cameras);
    s.setSelfDeactive = [](bool value) {
        if (AppContext* app = AppContext::current())
            app->setSelfDeactive(value);
    };
    s.didLogOff = [] {
        if (AppContext* app = AppContext::current())
            app->didLogOff();
    };
    // Without a context the default of 375 by 667 stays.
    if (AppContext* app = AppContext::current())
        s.screenSize = app->screenSize();
    s.audioDevices = AudioDevicesManager::shared().deviceLayer();
    // Factories, so each sound test gets a player or a monitor of its own.
    s.makeMeteredPlayer = [] { return std::make_unique<QtMeteredPlayer>(); };
    s.makeMonitorEngine = [] { return std::make_unique<QtMonitorEngine>(); };
    s.microphoneAccess = [](std::function<void(bool)> answer) {
        Tools::microphoneAccess().subscribe([answer = std::move(answer)](const bool& granted) { answer(granted); }, {});
    };
    return s;
}

void showDeviceAccessAlert(const SettingsServicesPtr& services, const char* messageKey)
{
    AlertPresenter* alerts = services->alerts;
    const QString message = settings_look::text(messageKey);
    if (!alerts || Tools::isBlank(message))
        return;
    // The alert may outlast the settings windows. A weak pointer keeps it from holding the
    // services alive, and a late click then does nothing.
    std::weak_ptr<const SettingsServices> weak = services;
    alerts->showTipsAlert(std::nullopt, message, settings_look::text("access_confirm_setting"),
                          settings_look::text("confirm"), std::nullopt, std::nullopt, std::nullopt, false, 3, 400,
                          [weak](AlertClickType type) {
                              const auto services = weak.lock();
                              if (!services || type != AlertClickType::confirm)
                                  return;
                              // Read on confirmation, so the address is the one in force at the
                              // click.
                              const std::optional<QUrl> url = Settings::privacySettingsUrl();
                              if (url && services->openUrl)
                                  services->openUrl(*url);
                          });
}
