#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <optional>

// Static helpers used by screens of nearly every subsystem.
class Tools {
public:
    Tools() = delete;

    // Runs `fn` at once on the main thread, else queues it there. Callers that
    // must not keep their owner alive capture it weakly themselves.
    static void runOnMain(std::function<void()> fn);

    // Compact JSON text with slashes unescaped; "" when it can't be written.
    static QString jsonString(const nlohmann::json& dictionary);

    // The JSON object in `text`, or nothing. A parse error writes one
    // "Failed to load: " line to standard output; a non-object is silent.
    static std::optional<nlohmann::json> dictionary(const QString& text);

    // True once for each new application version (and on the very first launch).
    static bool isFirstLaunchOfVersion();
    static bool isFirstLaunchOfVersion(const QString& currentVersion);

    // Absent, empty, or only white space and line breaks.
    static bool isBlank(const std::optional<QString>& text);

    // Width of a text on screen in half-width cells: ASCII 1, characters of
    // two UTF-8 bytes 1.5 (rounded down over the whole text), CJK 2, emoji 3.
    static qint64 displayLength(const QString& text);
};
