#pragma once

// The avatar picture pipeline: a plain background is flooded away or a plain
// border cropped, the picture is trimmed to what is left and drawn to fill
// the avatar on the border's colour. Pure functions on copies: the images
// given are never changed. Pixels are read as non-premultiplied ARGB.

#include "base/PictureTaker.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <array>
#include <optional>
#include <vector>

namespace AvatarImageOps {

// A colour with components from 0 to 1.
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
};

using PickedPicture = ::PickedPicture;

// The sizes a picked picture is drawn at.
struct AvatarSizes {
    QSize avatar;
    QSize upload;
};

// A picked picture made ready: shown at the avatar size, uploaded at the
// upload size as PNG; both filled with the border colour.
struct RenderedAvatar {
    QImage small;
    QImage big;
    std::optional<QByteArray> png;
};

// The colour at (x, y); nothing when the pixel cannot be read.
std::optional<Rgba> pixelColour(const QImage& image, int x, int y);
double colourDistance(const Rgba& c, const Rgba& k);
// Both nearly transparent, or every component within `t`.
bool matchesCorner(const Rgba& c, const Rgba& k, double t);

std::array<QPoint, 16> borderSamplePoints(int width, int height);
Rgba meanColour(const std::vector<Rgba>& colours);

std::optional<QImage> removingPlainBackground(const QImage& image);
std::optional<QRect> plainBorderContentRect(const QImage& bitmap);
std::optional<QImage> clearingCornerColour(const QImage& image);
QImage trimmingTransparentMargins(const QImage& image);
bool showsSubjectOnPlainBackground(const QImage& image);
QImage preparedAvatarImage(const QImage& image);
// Opaque.
QColor borderBackgroundColour(const QImage& image);
// The source covers the whole target, centred and slightly overscaled, on
// `background`; a source without size gives the background alone.
QImage aspectFilledImage(const QImage& image, const QSize& size, const QColor& background);

// The avatar view's size (100 x 100 unless both sides are positive) and the
// upload size: at least 400 on the shorter side and four times the view.
AvatarSizes avatarSizes(const QSize& viewBounds);

// Which picture becomes the avatar: the crop when the user changed it and it
// is not a plain-backed slice of a long picture, else the first usable of the
// input, the output, the shown avatar, and an empty 100 x 100 picture.
QImage selectedImage(const PickedPicture& picked, const QImage& shown);

RenderedAvatar renderAvatar(const QImage& picture, const QSize& viewBounds);

} // namespace AvatarImageOps
