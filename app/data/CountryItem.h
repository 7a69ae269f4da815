#pragma once

// One region of the region list: its name in each interface language, the
// pinyin of its Chinese name, its two-letter code and its dialling code.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>
#include <span>

struct CountryItem {
    QString cn;
    QString cn_hant;
    QString cn_pinyin;
    QString en;
    QString country_code;
    QString phone_code;
    QString ar;
    QString de;
    QString el;
    QString es;
    QString fr;
    QString it;
    QString ja;
    QString ko;
    QString nl;
    QString pl;
    QString pt;
    QString ro;
    QString ru;
    QString th;
    QString vi;

    // The 21 fields in order with their JSON keys.
    struct Field {
        const char* key;
        QString CountryItem::*member;
    };
    static std::span<const Field> fields();

    // Every key is required and must hold a text; other keys are ignored.
    // Fails (nothing, with `error` set) otherwise.
    static std::optional<CountryItem> fromJson(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json toJson() const;

    bool operator==(const CountryItem&) const = default;
};
