#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A video size carried by the join reply.
class Resolution {
public:
    // A new model read from `dictionary`; never null.
    static std::shared_ptr<Resolution> modelObjectWithDictionary(const nlohmann::json& dictionary);

    Resolution() = default;
    // Anything but a JSON object leaves every field at its default.
    explicit Resolution(const nlohmann::json& dictionary);

    nlohmann::json dictionaryRepresentation() const;
    // The written table as JSON text, secrets replaced.
    QString description() const;

    std::optional<QString> width;
    std::optional<QString> height;
};
