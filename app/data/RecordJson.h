#pragma once

// Strict readers and writers of optional record fields in JSON objects: a
// missing key or null leaves the field absent, a value of another JSON type
// is an error that fails the whole record.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <optional>

namespace recordjson {

// Each returns false (with `error` naming the key) when the value has the wrong type.
bool readOptional(const nlohmann::json& object, const char* key, std::optional<QString>& out, QString* error);
bool readOptional(const nlohmann::json& object, const char* key, std::optional<qint32>& out, QString* error);
bool readOptional(const nlohmann::json& object, const char* key, std::optional<qint64>& out, QString* error);
// Seconds since 2001-01-01 00:00:00 UTC.
bool readOptional(const nlohmann::json& object, const char* key, std::optional<QDateTime>& out, QString* error);

// Required values: a missing key, null or another type is an error.
bool readRequired(const nlohmann::json& object, const char* key, QString& out, QString* error);
bool readRequired(const nlohmann::json& object, const char* key, bool& out, QString* error);
// Integers accept a JSON number with an exact integer value in range.
bool readRequired(const nlohmann::json& object, const char* key, qint32& out, QString* error);
bool readRequired(const nlohmann::json& object, const char* key, qint64& out, QString* error);
bool readRequired(const nlohmann::json& object, const char* key, double& out, QString* error);
bool readRequired(const nlohmann::json& object, const char* key, QDateTime& out, QString* error);

bool requireObject(const nlohmann::json& value, const char* what, QString* error);

// Writers add the key only when the field is present.
void writeOptional(nlohmann::json& object, const char* key, const std::optional<QString>& value);
void writeOptional(nlohmann::json& object, const char* key, const std::optional<qint32>& value);
void writeOptional(nlohmann::json& object, const char* key, const std::optional<qint64>& value);
void writeOptional(nlohmann::json& object, const char* key, const std::optional<QDateTime>& value);
void write(nlohmann::json& object, const char* key, const QString& value);
void write(nlohmann::json& object, const char* key, bool value);
void write(nlohmann::json& object, const char* key, qint32 value);
void write(nlohmann::json& object, const char* key, qint64 value);
void write(nlohmann::json& object, const char* key, double value);
void write(nlohmann::json& object, const char* key, const QDateTime& value);

} // namespace recordjson
