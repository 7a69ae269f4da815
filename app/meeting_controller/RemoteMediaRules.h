#pragma once

// Rules of the meeting window's remote media: which tile a remote video goes
// to, whether a watched share opens the annotation whiteboard, and the
// remote cursor image.

#include <QByteArray>
#include <QImage>
#include <QString>

enum class RemoteVideoTarget { large, small, none };

// For the member in the large tile: a screen device's number ("6…", "8…")
// goes large only at a height of exactly 1080, else small (none without a
// small tile); any other number goes large.
RemoteVideoTarget pickRemoteVideoTarget(const QString& number, double height, bool hasSmall);

// A share from a presenter or from a phone, TV box or camera source opens no
// whiteboard (the stream type compared without letter case).
bool shareOpensWhiteboard(bool isPresenter, const QString& stType);

// The member whose screen a share shows: the share's source number, else the
// member's own number for a plain "scSHARE" stream, else none.
QString shareOwnerNumber(const QString& scSourceNumber, const QString& stType, const QString& number);

inline constexpr qsizetype kRemoteCursorMaxBytes = 256 * 1024;
inline constexpr int kRemoteCursorMaxSide = 256;

// PNG data of at most 256 KiB and 256 × 256; anything else is a null image.
QImage decodeRemoteCursor(const QByteArray& data);
