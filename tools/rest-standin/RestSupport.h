#pragma once

// Reading requests and demo data, and the common answers, for the REST
// stand-in's route files.

#include "rest-standin/RestStandin.h"

#include "json/BoundedJson.h"
#include "core/Default.h"
#include "core/JsonReader.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace restsupport {

using nlohmann::json;
using Reply = RestStandin::Reply;
using Request = RestStandin::Request;

inline json ok(json data) { return {{"code", 200}, {"msg", "success"}, {"data", std::move(data)}}; }

// A refusal the application reads from a Boolean "status".
inline json refused(int code, const char* msg) { return {{"status", false}, {"code", code}, {"msg", msg}}; }

inline Reply httpError(int status, const QString& msg)
{
    return {status, {{"code", status}, {"msg", msg.toStdString()}}, {}, {}};
}

inline Reply invalid(const QString& why) { return httpError(400, why); }

// Members of the demo data and of stored records, read without throwing: a
// member that is missing, null or of another kind gives the fallback (the
// demo data's kinds are checked once, by RestStandin::checkSeed).
inline std::string text(const json& record, const char* key, const std::string& fallback = {})
{
    const auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline QString qtext(const json& record, const char* key) { return QString::fromStdString(text(record, key)); }

inline qint64 integer(const json& record, const char* key, qint64 fallback)
{
    const auto it = record.is_object() ? record.find(key) : record.end();
    qint64 value = fallback;
    return it != record.end() && default_detail::read(*it, value) ? value : fallback;
}

inline const json& list(const json& record, const char* key)
{
    static const json none = json::array();
    const auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_array() ? *it : none;
}

inline const json& object(const json& record, const char* key)
{
    static const json none = json::object();
    const auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_object() ? *it : none;
}

// `number` is listed among the members of the company book `book`.
inline bool isCompanyMember(const json& book, const QString& number)
{
    const json& members = list(book, "members");
    return std::any_of(members.begin(), members.end(), [&](const json& m) {
        return m.is_string() && QString::fromStdString(m.get<std::string>()) == number;
    });
}

// The request's body as JSON; nothing, with the 400 in `fail`, when it is
// not JSON or nests too deeply. An empty body is an empty object.
inline std::optional<json> body(const Request& r, Reply* fail)
{
    if (r.body.trimmed().isEmpty())
        return json::object();
    auto parsed = BoundedJson::parse(std::string_view(r.body.constData(), std::size_t(r.body.size())));
    if (!parsed)
        *fail = invalid(QStringLiteral("the body is not JSON or nests deeper than %1 levels")
                            .arg(BoundedJson::maxNestingDepth));
    return parsed;
}

// A request's body as a JSON object, read field by field: the first problem
// (not JSON, too deep, not an object, a field missing or of another kind)
// is the 400 of failure(). An empty body is an empty object.
class BodyFields {
public:
    explicit BodyFields(const Request& r) : value_(parse(r, &failure_)), reader_(value_, QStringLiteral("body")) {}
    BodyFields(const BodyFields&) = delete;
    BodyFields& operator=(const BodyFields&) = delete;

    JsonReader& reader() { return reader_; }
    // The required text fields `keys`, in their order.
    std::vector<QString> texts(std::initializer_list<const char*> keys)
    {
        std::vector<QString> out(keys.size());
        std::size_t i = 0;
        for (const char* key : keys)
            reader_.required(key, out[i++]);
        return out;
    }
    bool ok() const { return !failure_ && reader_.ok(); }
    Reply failure() const { return failure_ ? *failure_ : invalid(reader_.error()); }

private:
    static json parse(const Request& r, std::optional<Reply>* failure)
    {
        Reply fail;
        std::optional<json> parsed = body(r, &fail);
        if (!parsed)
            *failure = fail;
        return parsed ? std::move(*parsed) : json::object();
    }

    std::optional<Reply> failure_;
    json value_;
    JsonReader reader_;
};

// A query parameter the route needs; false, with the 400 in `fail`, when absent.
inline bool queryText(const Request& r, const char* key, QString* out, Reply* fail)
{
    const QString name = QString::fromLatin1(key);
    if (!r.query.hasQueryItem(name)) {
        *fail = invalid(QStringLiteral("query.%1: missing").arg(name));
        return false;
    }
    *out = r.query.queryItemValue(name, QUrl::FullyDecoded);
    return true;
}

// The same for a decimal integer.
inline bool queryInteger(const Request& r, const char* key, qint64* out, Reply* fail)
{
    QString value;
    if (!queryText(r, key, &value, fail))
        return false;
    bool ok = false;
    *out = value.toLongLong(&ok);
    if (!ok)
        *fail = invalid(QStringLiteral("query.%1: expected an integer").arg(QString::fromLatin1(key)));
    return ok;
}

// The service's time text: local year, month, day, hour and minute.
inline constexpr auto timeFormat = "yyyyMMddHHmm";

inline std::string timeText(const QDateTime& at)
{
    return at.toLocalTime().toString(QString::fromLatin1(timeFormat)).toStdString();
}

} // namespace restsupport
