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

// The program that tries the engine in a process of its own, next to the
// module, and how long it may take to start and to load its page.
inline constexpr const char* kWebEngineProbe = "zt-webengine-probe";
inline constexpr int kWebEngineProbeBoundMs = 30000;

// A host made by the module in `folder` (default: the executable's folder);
// null, with a warning in the log, when the module is missing or broken or
// the engine cannot start on this machine (the probe in `folder` says so).
std::unique_ptr<QrWebHost> loadWebEngineQrHost(const QString& folder = QString());
