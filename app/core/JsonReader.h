#pragma once

// Strict reading of one JSON object's members into record fields: a missing
// member or null is "nothing" for an optional field, a value of another JSON
// kind fails the record. The first failure is kept and every later read is
// skipped, so a record reads all its fields and then asks ok().

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

class JsonReader {
public:
    // `value` must outlive the reader. `path` names the record in messages
    // ("sys_config", "children[2]").
    explicit JsonReader(const nlohmann::json& value, QString path = {});

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    void optional(const char* key, std::optional<QString>& out);
    void optional(const char* key, std::optional<bool>& out);
    // A JSON number of seconds since 2001-01-01 00:00:00 UTC.
    void optional(const char* key, std::optional<QDateTime>& out);

    // A JSON integer (or a number with an integral value) within 64 bits.
    void optional(const char* key, std::optional<qint64>& out);

    void required(const char* key, QString& out);
    void required(const char* key, qint32& out);

    // The member for a nested record: nullptr when missing or null, and a
    // failure when it is not an object.
    const nlohmann::json* optionalObject(const char* key);
    // The member as an array: a failure when missing, null or not an array.
    const nlohmann::json* requiredArray(const char* key);
    // The same, but nullptr without a failure when missing or null.
    const nlohmann::json* optionalArray(const char* key);

    // Checks that each of `keys` is a string when present.
    void optionalTexts(std::initializer_list<const char*> keys);

    // Reads each entry of the array `key`, when present, as a record at
    // "path.key[i]" with `check`; the first entry that fails fails this record.
    void eachRecord(const char* key, const std::function<void(JsonReader&)>& check);

    // Records a failure of a nested record or of a rule of the caller.
    void fail(const QString& message);

    // "path.key", for the paths of nested records.
    QString pathOf(const char* key) const;

private:
    // The member to read, or nullptr when it is missing or null (or a failure happened).
    const nlohmann::json* member(const char* key, bool required);
    void typeMismatch(const char* key, const char* expected);

    const nlohmann::json& value_;
    QString path_;
    QString error_;
};

// Records whose every field is an optional text under its own JSON key: the
// table maps keys to the fields of one record object.
struct OptionalTextField {
    const char* key;
    std::optional<QString>* field;
};
// Reads every field; false (and `error`) when one has another JSON kind.
bool readOptionalTexts(const nlohmann::json& value, const QString& path, std::span<const OptionalTextField> fields,
                       QString* error);
// The present fields as a JSON object.
nlohmann::json writeOptionalTexts(std::span<const OptionalTextField> fields);
