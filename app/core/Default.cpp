#include "core/Default.h"

#include "runtime/Clock.h"

#include <cmath>
#include <limits>

QDateTime DefaultValue<QDateTime>::value() { return rt::now(); }

namespace default_detail {

namespace {
const QDateTime& referenceDate()
{
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}

template <class I>
bool readInteger(const nlohmann::json& j, I& out)
{
    if (j.is_number_integer()) {
        if (j.is_number_unsigned()) {
            const auto u = j.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<I>::max()))
                return false;
            out = I(u);
            return true;
        }
        const auto v = j.get<std::int64_t>();
        if (v < std::int64_t(std::numeric_limits<I>::min()) || v > std::int64_t(std::numeric_limits<I>::max()))
            return false;
        out = I(v);
        return true;
    }
    if (j.is_number_float()) {
        // Only a float with an exact integer value is an integer. The lowest
        // value is a power of two and exact as a double; its negation is the
        // first value past the highest (which a double may round up to).
        const double d = j.get<double>();
        const double lowest = double(std::numeric_limits<I>::min());
        if (std::trunc(d) != d || d < lowest || d >= -lowest)
            return false;
        out = I(d);
        return true;
    }
    return false;
}
} // namespace

bool read(const nlohmann::json& j, bool& out)
{
    if (!j.is_boolean())
        return false;
    out = j.get<bool>();
    return true;
}

bool read(const nlohmann::json& j, QString& out)
{
    if (!j.is_string())
        return false;
    out = QString::fromStdString(j.get_ref<const std::string&>());
    return true;
}

bool read(const nlohmann::json& j, int& out) { return readInteger(j, out); }
bool read(const nlohmann::json& j, qint64& out) { return readInteger(j, out); }

bool read(const nlohmann::json& j, double& out)
{
    if (!j.is_number())
        return false;
    out = j.get<double>();
    return true;
}

bool read(const nlohmann::json& j, float& out)
{
    if (!j.is_number())
        return false;
    out = j.get<float>();
    return true;
}

bool read(const nlohmann::json& j, QDateTime& out)
{
    if (!j.is_number())
        return false;
    const double seconds = j.get<double>();
    // Beyond some thirty million years the milliseconds would not fit.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return false;
    out = referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
    return true;
}

void write(nlohmann::json& j, const QString& v) { j = v.toStdString(); }

void write(nlohmann::json& j, const QDateTime& v)
{
    j = double(referenceDate().msecsTo(v)) / 1000.0;
}

} // namespace default_detail
