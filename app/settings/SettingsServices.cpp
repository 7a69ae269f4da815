#include "settings/SettingsServices.h"

#include "settings/HostReachability.h"
#include "settings/AvatarPickerDialog.h"
#include "settings/PasswordVerifier.h"
#include "settings/QtCameraBackend.h"

#include "base/AppContext.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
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
    s.toLoginPage = [] {
        if (AppContext* app = AppContext::current())
            app->toLoginPage();
    };
    s.openUrl = [](const QUrl& url) {
        if (Tools::isWebUrl(url))
            QDesktopServices::openUrl(url);
    };
    s.cameras = std::make_shared<QtCameraBackend>();
    s.pictureTaker = std::make_shared<AvatarPicker>(s.cameras);
    s.setSelfDeactive = [](bool value) {
        if (AppContext* app = AppContext::current())
            app->setSelfDeactive(value);
    };
    s.didLogOff = [] {
        if (AppContext* app = AppContext::current())
            app->didLogOff();
    };
    if (AppContext* app = AppContext::current())
        s.screenSize = app->screenSize();
    return s;
}
