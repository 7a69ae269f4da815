#include "data/RecordJson.h"

#include "core/Default.h"

#include <nlohmann/json.hpp>

namespace recordjson {

namespace {

void setError(QString* error, const char* key, const char* expected)
{
    if (error)
        *error = QStringLiteral("\"%1\" is not %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected));
}

template <class T>
bool readOptionalValue(const nlohmann::json& object, const char* key, std::optional<T>& out, QString* error,
                       const char* expected)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!default_detail::read(*it, value)) {
        setError(error, key, expected);
        return false;
    }
    out = std::move(value);
    return true;
}

template <class T>
bool readRequiredValue(const nlohmann::json& object, const char* key, T& out, QString* error, const char* expected)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        if (error)
            *error = QStringLiteral("\"%1\" is missing").arg(QString::fromUtf8(key));
        return false;
    }
    T value{};
    if (!default_detail::read(*it, value)) {
        setError(error, key, expected);
        return false;
    }
    out = std::move(value);
    return true;
}

} // namespace

bool readOptional(const nlohmann::json& object, const char* key, std::optional<QString>& out, QString* error)
{
    return readOptionalValue(object, key, out, error, "a text");
}

bool readOptional(const nlohmann::json& object, const char* key, std::optional<qint32>& out, QString* error)
{
    std::optional<int> value;
    if (!readOptionalValue(object, key, value, error, "a 32-bit integer"))
        return false;
    out = value ? std::optional<qint32>(qint32(*value)) : std::nullopt;
    return true;
}

bool readOptional(const nlohmann::json& object, const char* key, std::optional<qint64>& out, QString* error)
{
    return readOptionalValue(object, key, out, error, "a 64-bit integer");
}

bool readOptional(const nlohmann::json& object, const char* key, std::optional<QDateTime>& out, QString* error)
{
    return readOptionalValue(object, key, out, error, "a point in time");
}

bool readRequired(const nlohmann::json& object, const char* key, QString& out, QString* error)
{
    return readRequiredValue(object, key, out, error, "a text");
}

bool readRequired(const nlohmann::json& object, const char* key, bool& out, QString* error)
{
    return readRequiredValue(object, key, out, error, "a Boolean");
}

bool readRequired(const nlohmann::json& object, const char* key, qint32& out, QString* error)
{
    int value = 0;
    if (!readRequiredValue(object, key, value, error, "a 32-bit integer"))
        return false;
    out = qint32(value);
    return true;
}

bool readRequired(const nlohmann::json& object, const char* key, qint64& out, QString* error)
{
    return readRequiredValue(object, key, out, error, "a 64-bit integer");
}

bool readRequired(const nlohmann::json& object, const char* key, double& out, QString* error)
{
    return readRequiredValue(object, key, out, error, "a number");
}

bool readRequired(const nlohmann::json& object, const char* key, QDateTime& out, QString* error)
{
    return readRequiredValue(object, key, out, error, "a point in time");
}

bool requireObject(const nlohmann::json& value, const char* what, QString* error)
{
    if (value.is_object())
        return true;
    if (error)
        *error = QStringLiteral("%1 is not a JSON object").arg(QString::fromUtf8(what));
    return false;
}

void writeOptional(nlohmann::json& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        write(object, key, *value);
}

void writeOptional(nlohmann::json& object, const char* key, const std::optional<qint32>& value)
{
    if (value)
        object[key] = *value;
}

void writeOptional(nlohmann::json& object, const char* key, const std::optional<qint64>& value)
{
    if (value)
        object[key] = *value;
}

void writeOptional(nlohmann::json& object, const char* key, const std::optional<QDateTime>& value)
{
    if (value)
        write(object, key, *value);
}

void write(nlohmann::json& object, const char* key, const QString& value)
{
    default_detail::write(object[key], value);
}

void write(nlohmann::json& object, const char* key, bool value) { object[key] = value; }
void write(nlohmann::json& object, const char* key, qint32 value) { object[key] = value; }
void write(nlohmann::json& object, const char* key, qint64 value) { object[key] = value; }
void write(nlohmann::json& object, const char* key, double value) { object[key] = value; }

void write(nlohmann::json& object, const char* key, const QDateTime& value)
{
    default_detail::write(object[key], value);
}

} // namespace recordjson
