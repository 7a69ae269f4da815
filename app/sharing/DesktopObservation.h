#pragma once

// Reading the desktop window service's dictionaries: typed values with the
// watch's defaults, and window descriptors. Values of another type count as
// absent.

#include "capture/SharedWindowDescriptor.h"

#include <QRectF>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace DesktopObservation {

std::optional<bool> boolValue(const QVariantMap& map, const QString& key);
bool flag(const QVariantMap& map, const QString& key); // false when absent
// A whole number (not a boolean, not a text).
std::optional<std::int64_t> integerValue(const QVariantMap& map, const QString& key);
std::optional<QString> textValue(const QVariantMap& map, const QString& key);
// A rectangle value (QRectF or QRect).
std::optional<QRectF> rectValue(const QVariantMap& map, const QString& key);
// "{{x, y}, {w, h}}"; none when the text is not of that form.
std::optional<QRectF> rectFromString(const QString& text);

// A window-info dictionary as a descriptor: "winID" and "pid" whole numbers
// within 32 bits; frame from the "winFrame" text, else "rect", else zero;
// "title" or empty.
std::optional<SharedWindowDescriptor> sharedWindowDescriptor(const QVariant& value);

} // namespace DesktopObservation
