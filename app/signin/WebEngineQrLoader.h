#pragma once

// The WeChat QR page's web host from the web-engine module, loaded on first
// use: the engine (and the graphics stack it brings) stays out of start-up.

#include <QString>

#include <memory>

class QrWebHost;

// File name of the module, next to the executable.
inline constexpr const char* kWebEngineQrModule = "libzt_signin_webengine.so";
// The module's factory: a new host, owned by the caller.
inline constexpr const char* kWebEngineQrFactory = "ztCreateWebEngineQrHost";

// A host made by the module in `folder` (default: the executable's folder);
// null, with a warning in the log, when the module is missing or broken.
std::unique_ptr<QrWebHost> loadWebEngineQrHost(const QString& folder = QString());
