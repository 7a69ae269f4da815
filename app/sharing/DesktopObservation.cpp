/*
 * Reads loosely typed dictionaries strictly: each reader checks the stored type before converting,
 * because QVariant's own conversions would turn a text such as "1" into a number or a flag. A
 * missing key gives an invalid QVariant, which fails the same check as a wrong type.
 * sharedWindowDescriptor builds on these readers and gives nothing unless both ids are usable,
 * while title and frame fall back to defaults.
 */
#include "sharing/DesktopObservation.h"

#include "capture/WindowGeometry.h"

#include <QRect>

#include <limits>

namespace DesktopObservation {

std::optional<bool> boolValue(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

bool flag(const QVariantMap& map, const QString& key)
{
    return boolValue(map, key).value_or(false);
}

std::optional<std::int64_t> integerValue(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto u = v.toULongLong();
        // From 2^63 upwards the cast would give a negative number, so such a value counts as
        // absent.
        if (u > quint64(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(u);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> textValue(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QRectF> rectValue(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (v.typeId() == QMetaType::QRectF)
        return v.toRectF();
    if (v.typeId() == QMetaType::QRect)
        return QRectF(v.toRect());
    return std::nullopt;
}

std::optional<QRectF> rectFromString(const QString& text)
{
    return WindowGeometry::rectFromString(text);
}

std::optional<SharedWindowDescriptor> sharedWindowDescriptor(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto winID = integerValue(map, QStringLiteral("winID"));
    const auto pid = integerValue(map, QStringLiteral("pid"));
    const auto fits = [](std::int64_t v) {
        return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    };
    // The range is checked before narrowing: 4294967297 would otherwise become 1 and point at a
    // different window.
    if (!winID || !pid || !fits(*winID) || !fits(*pid))
        return std::nullopt;
    QRectF frame;
    // A "winFrame" text that does not parse counts like a missing one, so "rect" still gets its
    // turn.
    if (const auto text = textValue(map, QStringLiteral("winFrame")); text && rectFromString(*text))
        frame = *rectFromString(*text);
    else if (const auto rect = rectValue(map, QStringLiteral("rect")))
        frame = *rect;
    return SharedWindowDescriptor(std::int32_t(*winID), std::int32_t(*pid),
                                  textValue(map, QStringLiteral("title")).value_or(QString()), frame);
}

} // namespace DesktopObservation
