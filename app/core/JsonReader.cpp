/*
 * Keeps the error state in the reader itself: the constructor and the typed reads report through
 * fail(), and member(), which the reads go through, hands out nothing once an error is set. Array
 * entries get readers of their own in eachRecord(), which copies an entry's error up to the
 * parent. The two free functions at the end read and write records described by a table of keys
 * and fields.
 */
#include "core/JsonReader.h"

#include "core/Default.h"

#include <nlohmann/json.hpp>

JsonReader::JsonReader(const nlohmann::json& value, QString path) : value_(value), path_(std::move(path))
{
    if (!value_.is_object())
        fail(QStringLiteral("%1: expected an object").arg(path_.isEmpty() ? QStringLiteral("value") : path_));
}

QString JsonReader::pathOf(const char* key) const
{
    const auto name = QString::fromUtf8(key);
    return path_.isEmpty() ? name : path_ + QLatin1Char('.') + name;
}

// ok() means an empty error text, so an empty message is replaced by a fixed one; stored as it is,
// it would let the failure pass for success.
void JsonReader::fail(const QString& message)
{
    if (error_.isEmpty())
        error_ = message.isEmpty() ? QStringLiteral("decoding failed") : message;
}

void JsonReader::typeMismatch(const char* key, const char* expected)
{
    fail(QStringLiteral("%1: expected %2").arg(pathOf(key), QString::fromLatin1(expected)));
}

const nlohmann::json* JsonReader::member(const char* key, bool required)
{
    if (!ok())
        return nullptr;
    const auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) {
        if (required)
            fail(QStringLiteral("%1: missing").arg(pathOf(key)));
        return nullptr;
    }
    // Points into the caller's JSON, not into a copy: good only while that value lives unchanged.
    return &*it;
}

void JsonReader::optional(const char* key, std::optional<QString>& out)
{
    // Emptied before member() is asked, so the field ends up empty even when an earlier failure
    // makes this read a skip.
    out.reset();
    if (const auto* m = member(key, false)) {
        QString v;
        if (!default_detail::read(*m, v))
            return typeMismatch(key, "a string");
        out = std::move(v);
    }
}

void JsonReader::optional(const char* key, std::optional<bool>& out)
{
    out.reset();
    if (const auto* m = member(key, false)) {
        bool v = false;
        if (!default_detail::read(*m, v))
            return typeMismatch(key, "a Boolean");
        out = v;
    }
}

void JsonReader::optional(const char* key, std::optional<QDateTime>& out)
{
    out.reset();
    if (const auto* m = member(key, false)) {
        QDateTime v;
        if (!default_detail::read(*m, v))
            return typeMismatch(key, "a date number");
        out = std::move(v);
    }
}

void JsonReader::optional(const char* key, std::optional<qint64>& out)
{
    out.reset();
    if (const auto* m = member(key, false)) {
        qint64 v = 0;
        if (!default_detail::read(*m, v))
            return typeMismatch(key, "an integer");
        out = v;
    }
}

// On a missing member or after an earlier failure `out` keeps what the caller put there, unlike
// the optional reads, so its value counts only when ok().
void JsonReader::required(const char* key, QString& out)
{
    if (const auto* m = member(key, true)) {
        if (!default_detail::read(*m, out))
            typeMismatch(key, "a string");
    }
}

void JsonReader::required(const char* key, qint32& out)
{
    if (const auto* m = member(key, true)) {
        // The one rule of the record readers: 1.0 is an integer, 1.5 is not.
        int v = 0;
        if (!default_detail::read(*m, v))
            return typeMismatch(key, "a 32-bit integer");
        out = v;
    }
}

const nlohmann::json* JsonReader::optionalObject(const char* key)
{
    const auto* m = member(key, false);
    if (m && !m->is_object()) {
        typeMismatch(key, "an object");
        return nullptr;
    }
    return m;
}

const nlohmann::json* JsonReader::requiredArray(const char* key)
{
    const auto* m = member(key, true);
    if (m && !m->is_array()) {
        typeMismatch(key, "an array");
        return nullptr;
    }
    return m;
}

const nlohmann::json* JsonReader::optionalArray(const char* key)
{
    const auto* m = member(key, false);
    if (m && !m->is_array()) {
        typeMismatch(key, "an array");
        return nullptr;
    }
    return m;
}

void JsonReader::optionalTexts(std::initializer_list<const char*> keys)
{
    std::optional<QString> text;
    for (const char* key : keys)
        optional(key, text);
}

void JsonReader::eachRecord(const char* key, const std::function<void(JsonReader&)>& check)
{
    const nlohmann::json* list = optionalArray(key);
    for (std::size_t i = 0; list && i < list->size() && ok(); ++i) {
        // Entry 2 of "children" in a record at "sys_config" gets the path
        // "sys_config.children[2]". An entry that is no object fails in this constructor; `check`
        // still runs on it, but its reads are skipped.
        JsonReader entry((*list)[i], QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i));
        check(entry);
        if (!entry.ok())
            fail(entry.error());
    }
}

bool readOptionalTexts(const nlohmann::json& value, const QString& path, std::span<const OptionalTextField> fields,
                       QString* error)
{
    JsonReader reader(value, path);
    // Goes on after a failure: the reads behind it just empty their fields, so no field keeps an
    // old value.
    for (const auto& f : fields)
        reader.optional(f.key, *f.field);
    if (!reader.ok() && error)
        *error = reader.error();
    return reader.ok();
}

nlohmann::json writeOptionalTexts(std::span<const OptionalTextField> fields)
{
    // Made an object at once, so with no field present the result is {} and not null. A present
    // but empty text is still written.
    auto j = nlohmann::json::object();
    for (const auto& f : fields)
        if (*f.field)
            j[f.key] = f.field->value().toStdString();
    return j;
}
