/*
 * Fills the service set with the application's shared objects. The alert window, database and
 * cache are borrowed pointers to singletons, and the callbacks look up their service when called,
 * not here.
 */
#include "signin/SigninServices.h"

#include "signin/AppleSignInProvider.h"
#include "signin/QrWebHost.h"
#ifdef ZT_WITH_WEBENGINE
#include "signin/WebEngineQrLoader.h"
#endif

#include "core/AsyncSocketService.h"
#include "core/ReachabilityManager.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/AlertWC.h"

#include <QDesktopServices>
#include <QUrl>

SigninServices SigninServices::applicationDefaults()
{
    SigninServices s;
    s.alerts = &AlertWC::shared();
    s.db = &DBProvider::shared();
    s.cache = &AppDataCache::shared();
    s.disconnectPushSocket = [] { AsyncSocketService::shared().disconnect(); };
    s.reachability = [] { return ReachabilityManager::shared().reachSubject.latest(); };
    s.apple = std::make_shared<UnavailableAppleSignIn>();
    s.openUrl = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        // Other schemes, such as file or mailto, are dropped without a message.
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    };
#ifdef ZT_WITH_WEBENGINE
    // Without the web engine this function stays empty, so test it before calling.
    s.qrWebHost = [] { return loadWebEngineQrHost(); };
#endif
    return s;
}
