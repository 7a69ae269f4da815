#pragma once

// The application's side of the event log: report functions that wrap a
// dictionary into an event record of a fixed type with the login and network
// state, and the one-time configuration at launch.

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <optional>

class LogManagerHelper {
public:
    // Settings of the event log, with their built-in defaults. Key and IV are
    // the library's own settings (norvex::LogManager::defaultConfig()).
    static constexpr auto serverUrlSetting = "LogManager.serverUrl";
    static constexpr auto defaultServerUrl = "http://localhost:8989/log/upload";
    static constexpr qint64 logFileMaxSize = 5242880;

    // Configures the shared event log once at launch: the library's key and
    // IV settings, upload address, file size limit, `appId`, `deviceId`, and
    // `unionId` = the cached user's number, else the device identifier. Without
    // an application identifier it logs an error and leaves the log unconfigured.
    static void setup(const QString& appId, const QString& deviceId, const std::optional<QString>& cachedNumber);

    static constexpr int codeEventType = 3;
    static constexpr int httpEventType = 4;
    static constexpr int appEventType = 2;
    static constexpr int xmppEventType = 6;

    static void reportHttpEvent(const nlohmann::json& dictionary); // type 4
    static void reportEvent(const nlohmann::json& dictionary);     // type 2
    static void reportXmppEvent(const nlohmann::json& dictionary); // type 6
    static void reportCodeEvent(const nlohmann::json& dictionary); // type 3
    // A record handed over by the real-time layer: only a dictionary is kept.
    static void reportRtcRecord(const nlohmann::json& record);

    // Where the login state number comes from (the session cache, once it exists).
    static void setLoginStateProvider(std::function<int()> provider);
    static int loginState();

    // Every record made, after redaction (diagnostics and tests).
    static rx::Disposable observeRecords(std::function<void(int type, const nlohmann::json& record)> observer);
};
