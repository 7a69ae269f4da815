// Entry of the web-engine module (libzt_signin_webengine.so), loaded by
// loadWebEngineQrHost when the QR page first opens.

#include "signin/WebEngineQrHost.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// QtGui's global share context, which the engine needs. The application
// object makes it only when told before it exists; loaded later, the module
// makes it itself, as the application object would have.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

extern "C" Q_DECL_EXPORT QrWebHost* ztCreateWebEngineQrHost()
{
    if (!qt_gl_global_share_context()) {
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        context->setFormat(QSurfaceFormat::defaultFormat());
        // Without a usable OpenGL the engine composes in software; it only
        // needs the context object.
        context->create();
        qt_gl_set_global_share_context(context);
    }
    return new WebEngineQrHost();
}
