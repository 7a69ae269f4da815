#pragma once

// Generated avatars: a filled rectangle with a short text in the middle.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// White medium-weight font of 35 pixels that covers CJK ideographs.
QFont textAvatarFont();

// A new width x height image filled with `color`, with `text` drawn once,
// centred, in textAvatarFont().
QImage textAvatarImage(const QString& text, const QColor& color, int width, int height);
