#pragma once

// A record field that decodes to its type's default value when the JSON value
// is null, of another type or unreadable.

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <map>
#include <vector>

template <class T>
struct DefaultValue;

template <> struct DefaultValue<bool> { static bool value() { return false; } };
template <> struct DefaultValue<QString> { static QString value() { return QString(); } };
template <> struct DefaultValue<int> { static int value() { return 0; } };
template <> struct DefaultValue<qint64> { static qint64 value() { return 0; } };
template <> struct DefaultValue<double> { static double value() { return 0; } };
template <> struct DefaultValue<float> { static float value() { return 0; } };
template <> struct DefaultValue<QDateTime> { static QDateTime value(); };
template <class E> struct DefaultValue<std::vector<E>> { static std::vector<E> value() { return {}; } };
template <class K, class V> struct DefaultValue<std::map<K, V>> { static std::map<K, V> value() { return {}; } };
// A dictionary of any values: an empty JSON object.
template <> struct DefaultValue<nlohmann::json> { static nlohmann::json value() { return nlohmann::json::object(); } };

namespace default_detail {
// Strict readers: a JSON value of another kind is refused (false).
bool read(const nlohmann::json& j, bool& out);
bool read(const nlohmann::json& j, QString& out);
bool read(const nlohmann::json& j, int& out);
bool read(const nlohmann::json& j, qint64& out);
bool read(const nlohmann::json& j, double& out);
bool read(const nlohmann::json& j, float& out);
// Seconds since 2001-01-01 00:00:00 UTC.
bool read(const nlohmann::json& j, QDateTime& out);
void write(nlohmann::json& j, const QString& v);
void write(nlohmann::json& j, const QDateTime& v);
template <class T>
void write(nlohmann::json& j, const T& v) { j = v; }

template <class E>
bool read(const nlohmann::json& j, std::vector<E>& out);
template <class V>
bool read(const nlohmann::json& j, std::map<QString, V>& out);
template <class V>
bool read(const nlohmann::json& j, std::map<std::string, V>& out);

template <class V>
void write(nlohmann::json& j, const std::map<QString, V>& v)
{
    j = nlohmann::json::object();
    for (const auto& [key, item] : v)
        write(j[key.toStdString()], item);
}

template <class E>
bool read(const nlohmann::json& j, std::vector<E>& out)
{
    if (!j.is_array())
        return false;
    std::vector<E> items;
    for (const auto& item : j) {
        E e{};
        if (!read(item, e))
            return false;
        items.push_back(std::move(e));
    }
    out = std::move(items);
    return true;
}

template <class Map, class KeyOf>
bool readDictionary(const nlohmann::json& j, Map& out, KeyOf keyOf)
{
    if (!j.is_object())
        return false;
    Map items;
    for (auto it = j.begin(); it != j.end(); ++it) {
        typename Map::mapped_type v{};
        if (!read(it.value(), v))
            return false;
        items.emplace(keyOf(it.key()), std::move(v));
    }
    out = std::move(items);
    return true;
}

template <class V>
bool read(const nlohmann::json& j, std::map<QString, V>& out)
{
    return readDictionary(j, out, [](const std::string& k) { return QString::fromStdString(k); });
}

template <class V>
bool read(const nlohmann::json& j, std::map<std::string, V>& out)
{
    return readDictionary(j, out, [](const std::string& k) { return k; });
}
} // namespace default_detail

template <class T>
struct Default {
    T wrappedValue = DefaultValue<T>::value();
};

template <class T>
void from_json(const nlohmann::json& j, Default<T>& d)
{
    T v{};
    d.wrappedValue = default_detail::read(j, v) ? v : DefaultValue<T>::value();
}

template <class T>
void to_json(nlohmann::json& j, const Default<T>& d)
{
    default_detail::write(j, d.wrappedValue);
}

// Any dictionary (values of any kind): a JSON object, taken as it is.
inline void from_json(const nlohmann::json& j, Default<nlohmann::json>& d)
{
    d.wrappedValue = j.is_object() ? j : DefaultValue<nlohmann::json>::value();
}

inline void to_json(nlohmann::json& j, const Default<nlohmann::json>& d) { j = d.wrappedValue; }
