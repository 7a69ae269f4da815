#pragma once

// The application's side of the event log: report functions that wrap a
// dictionary into an event record of a fixed type with the login and network
// state, and the one-time configuration at launch.

#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>

class LogManagerHelper {
public:
    static constexpr int codeEventType = 3;
    static constexpr int httpEventType = 4;
    static constexpr int appEventType = 2;
    static constexpr int xmppEventType = 6;

    static void reportHttpEvent(const nlohmann::json& dictionary); // type 4
    static void reportEvent(const nlohmann::json& dictionary);     // type 2
    static void reportXmppEvent(const nlohmann::json& dictionary); // type 6
    static void reportCodeEvent(const nlohmann::json& dictionary); // type 3

    // Where the login state number comes from (the session cache, once it exists).
    static void setLoginStateProvider(std::function<int()> provider);
    static int loginState();

    // Every record made, after redaction (diagnostics and tests).
    static rx::Disposable observeRecords(std::function<void(int type, const nlohmann::json& record)> observer);
};
