#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace syncdetail {

// Values that can be null themselves (a callback, a shared object) count as
// missing when null.
template <typename T> struct Nullable : std::false_type {};
template <typename T> struct Nullable<std::shared_ptr<T>> : std::true_type {};
template <typename T> struct Nullable<T*> : std::true_type {};
template <typename R, typename... A> struct Nullable<std::function<R(A...)>> : std::true_type {};

QString describe(const QString& value);
QString describe(const nlohmann::json& value);
QString describe(long long value);
QString describe(double value);

} // namespace syncdetail

// A map of text keys to values that any thread may use. Every operation is
// applied whole and in arrival order, so a read after a write from the same
// thread sees that write, and writes from several threads apply one at a
// time. Values are copied in and out: no caller ever holds a reference into
// the map. A null key or a missing value changes nothing.
template <typename Value>
class SyncMutableDictionary {
public:
    using Map = std::map<QString, Value>;

    // Stores `value` under `key`; nothing happens without either.
    void setObject(std::optional<Value> value, const QString& key)
    {
        if (key.isNull() || !value || isNull(*value))
            return;
        std::lock_guard lock(mutex_);
        dictionary_.insert_or_assign(key, std::move(*value));
    }
    void setValue(std::optional<Value> value, const QString& key) { setObject(std::move(value), key); }

    std::optional<Value> objectForKey(const QString& key) const
    {
        if (key.isNull())
            return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto it = dictionary_.find(key);
        if (it == dictionary_.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<Value> valueForKey(const QString& key) const { return objectForKey(key); }

    void removeObjectForKey(const QString& key)
    {
        if (key.isNull())
            return;
        std::lock_guard lock(mutex_);
        dictionary_.erase(key);
    }

    void removeAllObjects()
    {
        std::lock_guard lock(mutex_);
        dictionary_.clear();
    }

    QStringList allKeys() const
    {
        std::lock_guard lock(mutex_);
        QStringList keys;
        keys.reserve(qsizetype(dictionary_.size()));
        for (const auto& [key, value] : dictionary_)
            keys.push_back(key);
        return keys;
    }

    std::vector<Value> allValues() const
    {
        std::lock_guard lock(mutex_);
        std::vector<Value> values;
        values.reserve(dictionary_.size());
        for (const auto& [key, value] : dictionary_)
            values.push_back(value);
        return values;
    }

    // A snapshot of the whole map, taken after every earlier write.
    Map getDictionary() const
    {
        std::lock_guard lock(mutex_);
        return dictionary_;
    }

    // "{key = value; ...}"; values without a text form show as "<value>".
    QString description() const
    {
        const Map snapshot = getDictionary();
        QString out = QStringLiteral("{");
        for (const auto& [key, value] : snapshot) {
            out += key + QStringLiteral(" = ");
            if constexpr (std::is_same_v<Value, QString> || std::is_same_v<Value, nlohmann::json>)
                out += syncdetail::describe(value);
            else if constexpr (std::is_integral_v<Value>)
                out += syncdetail::describe(static_cast<long long>(value));
            else if constexpr (std::is_floating_point_v<Value>)
                out += syncdetail::describe(static_cast<double>(value));
            else
                out += QStringLiteral("<value>");
            out += QStringLiteral("; ");
        }
        if (out.endsWith(QStringLiteral("; ")))
            out.chop(1);
        out += QStringLiteral("}");
        return out;
    }

private:
    static bool isNull(const Value& value)
    {
        if constexpr (syncdetail::Nullable<Value>::value)
            return !value;
        else
            return false;
    }

    mutable std::mutex mutex_;
    Map dictionary_;
};
