#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>

// How request handlers fill the content of a message.
class RequestContent {
public:
    RequestContent() = delete;

    // Stores the text under `key`; a null text leaves the key out.
    static void put(nlohmann::json& map, const char* key, const QString& value);
    // Flags travel as the texts "1" and "0".
    static const char* flag(bool value);
    // The content text of `map`; a null text when it cannot be written.
    static QString text(const nlohmann::json& map);
    // A text for a debug line: "(null)" for a null text.
    static QString shown(const QString& value);
    // The action of a meeting request: `plain` when `serverType` is 0, else
    // `srs` (the form for meetings on the media server).
    static QString action(std::uint64_t serverType, const char* plain, const char* srs);
};
