// Entry of the web-engine module (libzt_signin_webengine.so), loaded by
// loadWebEngineQrHost when the QR page first opens.

#include "signin/WebEngineQrHost.h"

extern "C" Q_DECL_EXPORT QrWebHost* ztCreateWebEngineQrHost()
{
    return new WebEngineQrHost();
}
