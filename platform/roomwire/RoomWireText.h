#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The text of bytes that are valid UTF-8 throughout (a leading byte-order mark
// is kept as a character); nothing for any invalid or truncated sequence.
std::optional<QString> strictUtf8(QByteArrayView bytes);
