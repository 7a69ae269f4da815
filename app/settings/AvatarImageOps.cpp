/*
 * Turns a picked picture into an avatar drawn at two sizes. renderAvatar runs the path:
 * preparedAvatarImage isolates the subject, borderBackgroundColour picks the fill from that
 * result, and aspectFilledImage draws it once for upload and once for the view. Preparation is a
 * chain of attempts, where an empty optional means "does not apply, try the next one". No state is
 * kept between calls, and the steps that clear pixels work on their own deep copy. selectedImage
 * stands apart from that path and decides which picture is to be used.
 */
#include "settings/AvatarImageOps.h"

#include "kit/ImageDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace AvatarImageOps {

namespace {

// Allowed difference for each component on the 0 to 1 scale. For 8-bit channels 0.04 accepts a
// difference of 10 levels (0.039) but not 11 (0.043).
constexpr double kBorderTolerance = 0.04;
// Slightly looser: 12 levels pass, 13 do not.
constexpr double kCornerTolerance = 0.05;

// A null image comes back as it is, so callers still have to test for null afterwards.
QImage argb(const QImage& image)
{
    if (image.isNull() || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool hasPixels(const QImage& bitmap)
{
    return !bitmap.isNull() && bitmap.width() >= 1 && bitmap.height() >= 1;
}

// The four corners, each readable and matching corner (0, 0) within `t`.
std::optional<Rgba> plainCorners(const QImage& bitmap, double t)
{
    const int w = bitmap.width();
    const int h = bitmap.height();
    const std::optional<Rgba> reference = pixelColour(bitmap, 0, 0);
    if (!reference)
        return std::nullopt;
    // The other three are compared with (0, 0) and not with each other, so two of them may differ
    // by up to twice `t`.
    for (const QPoint corner : {QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
        const std::optional<Rgba> c = pixelColour(bitmap, corner.x(), corner.y());
        if (!c || !matchesCorner(*c, *reference, t))
            return std::nullopt;
    }
    return reference;
}

// Points that cannot be read are left out, so the result may hold fewer than 16 colours.
std::vector<Rgba> borderSamples(const QImage& bitmap)
{
    std::vector<Rgba> samples;
    for (const QPoint p : borderSamplePoints(bitmap.width(), bitmap.height()))
        if (const std::optional<Rgba> c = pixelColour(bitmap, p.x(), p.y()))
            samples.push_back(*c);
    return samples;
}

// Whole sides after scaling; the epsilon keeps 400.0000001 at 400.
int ceilSide(double value)
{
    // Only an excess below 1e-9, as left by floating-point scaling, is dropped; 400.5 still
    // becomes 401.
    return int(std::ceil(value - 1e-9));
}

bool usable(const QImage& image)
{
    return !image.isNull() && !(image.width() == 0 && image.height() == 0);
}

} // namespace

std::optional<Rgba> pixelColour(const QImage& image, int x, int y)
{
    if (image.isNull() || x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return std::nullopt;
    // Direct path for the format argb() produces; other formats go through QColor below.
    if (image.format() == QImage::Format_ARGB32) {
        const QRgb p = image.pixel(x, y);
        return Rgba{qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0, qAlpha(p) / 255.0};
    }
    const QColor c = image.pixelColor(x, y).toRgb();
    if (!c.isValid())
        return std::nullopt;
    return Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// Euclidean over four components, alpha included, so it runs from 0 to 2. Opaque black to opaque
// white is about 1.73, and opaque black to clear black is 1.
double colourDistance(const Rgba& c, const Rgba& k)
{
    const double dr = c.r - k.r;
    const double dg = c.g - k.g;
    const double db = c.b - k.b;
    const double da = c.a - k.a;
    return std::sqrt(dr * dr + dg * dg + db * db + da * da);
}

bool matchesCorner(const Rgba& c, const Rgba& k, double t)
{
    // The colour of an almost clear pixel cannot be seen, so it is ignored when both alphas are at
    // most 0.02, which is 5 of 255.
    if (c.a <= 0.02 && k.a <= 0.02)
        return true;
    return std::abs(c.r - k.r) <= t && std::abs(c.g - k.g) <= t && std::abs(c.b - k.b) <= t &&
           std::abs(c.a - k.a) <= t;
}

// Corners, edge midpoints and quarter points. On short sides integer division makes points
// coincide: at width 3, w / 4 is 0, the corner again, and that colour then weighs more in the
// mean.
std::array<QPoint, 16> borderSamplePoints(int width, int height)
{
    const int w = width;
    const int h = height;
    return {QPoint(0, 0),          QPoint(w / 2, 0),          QPoint(w - 1, 0),          QPoint(0, h / 2),
            QPoint(w - 1, h / 2),  QPoint(0, h - 1),          QPoint(w / 2, h - 1),      QPoint(w - 1, h - 1),
            QPoint(w / 4, 0),      QPoint(3 * w / 4, 0),      QPoint(w / 4, h - 1),      QPoint(3 * w / 4, h - 1),
            QPoint(0, h / 4),      QPoint(0, 3 * h / 4),      QPoint(w - 1, h / 4),      QPoint(w - 1, 3 * h / 4)};
}

// A plain average, not weighted by alpha. No colours give the zero Rgba, which also avoids
// dividing by zero.
Rgba meanColour(const std::vector<Rgba>& colours)
{
    Rgba sum;
    if (colours.empty())
        return sum;
    for (const Rgba& c : colours) {
        sum.r += c.r;
        sum.g += c.g;
        sum.b += c.b;
        sum.a += c.a;
    }
    const double n = double(colours.size());
    return {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

// Floods inward from the border, clearing what resembles the border's mean colour, then trims.
// Areas of the same colour enclosed by the subject are not reached and stay. Nothing is returned
// when the border is too uneven or the cleared share is implausible, so that the caller can fall
// back.
std::optional<QImage> removingPlainBackground(const QImage& image)
{
    QImage bitmap = argb(image).copy();
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (bitmap.isNull() || w < 3 || h < 3)
        return std::nullopt;
    const std::vector<Rgba> samples = borderSamples(bitmap);
    if (samples.size() < 8)
        return std::nullopt;
    const Rgba avg = meanColour(samples);
    // How far the border strays from its own mean. At 0.35 or more it does not count as plain.
    double maxD = 0;
    for (const Rgba& c : samples)
        maxD = std::max(maxD, colourDistance(c, avg));
    if (maxD >= 0.35)
        return std::nullopt;
    // The limits widen with an uneven border. maxD 0 gives tolP 0.12, tolA 0.18 and tolW 0.30;
    // maxD 0.1 gives 0.18, 0.24 and 0.36.
    const double tolP = std::max(maxD + 0.08, 0.12);
    const double tolA = std::max(maxD + 0.14, 0.18);
    const double tolW = tolA + 0.12;
    // With a mostly clear border, nearly clear pixels join the background whatever colour they
    // carry.
    const bool clearBorder = avg.a <= 0.28;

    struct Entry {
        int x;
        int y;
        // Kept here because the pixel is already cleared in the bitmap when its neighbours are
        // compared with it.
        Rgba colour;
    };
    // Marked when a pixel is queued, not when it is processed, so a pixel is queued at most once
    // and queue.size() is the number of cleared pixels.
    std::vector<char> visited(std::size_t(w) * std::size_t(h), 0);
    std::vector<Entry> queue;
    const auto index = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    const auto seed = [&](int x, int y) {
        if (visited[index(x, y)])
            return;
        const std::optional<Rgba> c = pixelColour(bitmap, x, y);
        if (!c)
            return;
        if (colourDistance(*c, avg) <= tolA || (clearBorder && c->a <= 0.08)) {
            visited[index(x, y)] = 1;
            queue.push_back({x, y, *c});
        }
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    if (queue.empty())
        return std::nullopt;

    for (std::size_t i = 0; i < queue.size(); ++i) {
        // A copy, not a reference: push_back below may move the queue's storage.
        const Entry entry = queue[i];
        bitmap.setPixel(entry.x, entry.y, 0);
        const QPoint neighbours[] = {{entry.x + 1, entry.y},
                                     {entry.x - 1, entry.y},
                                     {entry.x, entry.y + 1},
                                     {entry.x, entry.y - 1}};
        for (const QPoint n : neighbours) {
            if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h || visited[index(n.x(), n.y())])
                continue;
            const std::optional<Rgba> c = pixelColour(bitmap, n.x(), n.y());
            if (!c)
                continue;
            const double dA = colourDistance(*c, avg);
            const double dP = colourDistance(*c, entry.colour);
            // Close to the mean is enough by itself. Otherwise a small step from the pixel just
            // cleared lets the flood follow a gradient, while tolW stops it from drifting far.
            // With an even border, a pixel 0.25 from the mean joins only from a neighbour within
            // 0.12.
            if ((c->a <= 0.08 && clearBorder) || dA <= tolA || (dP <= tolP && dA <= tolW)) {
                visited[index(n.x(), n.y())] = 1;
                queue.push_back({n.x(), n.y(), *c});
            }
        }
    }
    // At 5% or less hardly any background was found, at 95% or more hardly any subject is left. In
    // a 100 x 100 picture, 400 cleared pixels are 0.04 and refused.
    const double share = double(queue.size()) / double(std::max<qint64>(qint64(w) * h, 1));
    if (!(share > 0.05 && share < 0.95))
        return std::nullopt;
    const QImage trimmed = trimmingTransparentMargins(bitmap);
    if (trimmed.width() <= 0 || trimmed.height() <= 0)
        return std::nullopt;
    return trimmed;
}

// Moves in from the four sides past rows and columns of the corner colour. Content in columns 2 to
// 7 and rows 3 to 8 of a 10 x 10 picture gives QRect(2, 3, 6, 6). Nothing is returned when the
// corners differ, the picture is plain throughout or there is no margin to cut.
std::optional<QRect> plainBorderContentRect(const QImage& image)
{
    const QImage bitmap = argb(image);
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (bitmap.isNull() || w < 3 || h < 3)
        return std::nullopt;
    const std::optional<Rgba> reference = plainCorners(bitmap, kBorderTolerance);
    if (!reference)
        return std::nullopt;
    const auto isContent = [&](int x, int y) {
        const std::optional<Rgba> c = pixelColour(bitmap, x, y);
        // An unreadable pixel counts as content, so it is not cropped away.
        return !c || !matchesCorner(*c, *reference, kBorderTolerance);
    };
    const auto rowHasContent = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (isContent(x, y))
                return true;
        return false;
    };
    int top = 0;
    while (top < h && !rowHasContent(top))
        ++top;
    // Past this point row `top` has content, so the loops below are sure to stop inside the
    // picture.
    if (top == h)
        return std::nullopt;
    int bottom = h - 1;
    while (bottom > top && !rowHasContent(bottom))
        --bottom;
    const auto columnHasContent = [&](int x) {
        // Rows outside top to bottom are already known to be plain.
        for (int y = top; y <= bottom; ++y)
            if (isContent(x, y))
                return true;
        return false;
    };
    int left = 0;
    while (left < w && !columnHasContent(left))
        ++left;
    int right = w - 1;
    while (right > left && !columnHasContent(right))
        --right;
    const QRect rect(left, top, right - left + 1, bottom - top + 1);
    if (rect.width() < 1 || rect.height() < 1)
        return std::nullopt;
    if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1)
        return std::nullopt;
    return rect;
}

// Unlike the flood, this clears matching pixels wherever they lie, connected to a corner or not.
std::optional<QImage> clearingCornerColour(const QImage& image)
{
    QImage bitmap = argb(image).copy();
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (bitmap.isNull() || w < 3 || h < 3)
        return std::nullopt;
    const std::optional<Rgba> reference = plainCorners(bitmap, kCornerTolerance);
    if (!reference)
        return std::nullopt;
    qint64 cleared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::optional<Rgba> c = pixelColour(bitmap, x, y);
            if (c && matchesCorner(*c, *reference, kCornerTolerance)) {
                bitmap.setPixel(x, y, 0);
                ++cleared;
            }
        }
    if (cleared == 0)
        return std::nullopt;
    return trimmingTransparentMargins(bitmap);
}

QImage trimmingTransparentMargins(const QImage& image)
{
    const QImage bitmap = argb(image);
    if (!hasPixels(bitmap))
        return image;
    // Inverted start values: the first visible pixel sets all four, and a maxX still at −1 means
    // that no pixel was visible.
    int minX = bitmap.width();
    int minY = bitmap.height();
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::optional<Rgba> c = pixelColour(bitmap, x, y);
            // Alpha up to 2 of 255 counts as empty.
            if (!c || c->a <= 0.01)
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    if (maxX < 0)
        return image;
    // A QRect made from two points includes both, so a single visible pixel gives a 1 x 1 crop.
    const QImage cropped = bitmap.copy(QRect(QPoint(minX, minY), QPoint(maxX, maxY)));
    return cropped.isNull() ? image : cropped;
}

// True when the corners are plain, no plain margin can be cropped, and between 12% and 88% of the
// pixels differ from the corner. Such a picture has its subject running to the edges.
bool showsSubjectOnPlainBackground(const QImage& image)
{
    const QImage bitmap = argb(image);
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (bitmap.isNull() || w < 3 || h < 3)
        return false;
    const std::optional<Rgba> reference = plainCorners(bitmap, kCornerTolerance);
    if (!reference || plainBorderContentRect(bitmap))
        return false;
    qint64 subject = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::optional<Rgba> c = pixelColour(bitmap, x, y);
            if (c && !matchesCorner(*c, *reference, kCornerTolerance))
                ++subject;
        }
    const double share = double(subject) / double(std::max<qint64>(qint64(w) * h, 1));
    return share > 0.12 && share < 0.88;
}

// The first step that succeeds decides. Corner clearing is tried only after a border was cropped,
// and the crop is returned as it is when clearing gives nothing.
QImage preparedAvatarImage(const QImage& image)
{
    if (std::optional<QImage> cleared = removingPlainBackground(image))
        return *cleared;
    const QImage bitmap = argb(image);
    if (!hasPixels(bitmap))
        return image;
    if (const std::optional<QRect> rect = plainBorderContentRect(bitmap)) {
        const QImage cropped = bitmap.copy(*rect);
        if (!cropped.isNull()) {
            if (cropped.width() > 0 && cropped.height() > 0)
                if (std::optional<QImage> clearedCorners = clearingCornerColour(cropped))
                    return *clearedCorners;
            return cropped;
        }
    }
    return trimmingTransparentMargins(image);
}

// Transparency of the samples is dropped, and pixels cleared to 0 count as black, so a border
// cleared all round gives a black fill.
QColor borderBackgroundColour(const QImage& image)
{
    const QImage bitmap = argb(image);
    if (!hasPixels(bitmap))
        return Qt::black;
    const std::vector<Rgba> samples = borderSamples(bitmap);
    if (samples.empty())
        return Qt::black;
    const Rgba mean = meanColour(samples);
    return QColor::fromRgbF(float(mean.r), float(mean.g), float(mean.b), 1.0f);
}

QImage aspectFilledImage(const QImage& image, const QSize& size, const QColor& background)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QImage();
    QImage target(size, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(0, 0, size.width(), size.height());
    painter.setClipRect(bounds);
    painter.fillRect(bounds, background);
    const double iw = image.width();
    const double ih = image.height();
    if (image.isNull() || iw <= 0 || ih <= 0)
        return target;
    const double W = size.width();
    const double H = size.height();
    // The larger ratio makes the picture cover both sides. The extra is 2 pixels on the longer
    // side, at least 0.4%, and moves the smoothed edges outside the target. A 200 x 200 picture on
    // 400 x 400 gets 2 · 1.005 = 2.01 and is drawn 402 x 402 from (−1, −1).
    const double s = std::max(W / iw, H / ih) * (1 + std::max(2 / std::max(W, H), 0.004));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF((W - iw * s) / 2, (H - ih * s) / 2, iw * s, ih * s), image);
    painter.end();
    return target;
}

AvatarSizes avatarSizes(const QSize& viewBounds)
{
    const bool sized = viewBounds.width() > 0 && viewBounds.height() > 0;
    const double w = sized ? viewBounds.width() : 100;
    const double h = sized ? viewBounds.height() : 100;
    const double m = std::min(w, h);
    // A 50 x 50 view gets scale 8 and uploads 400 x 400; a 200 x 300 view gets the minimum of 4
    // and uploads 800 x 1200.
    const double scale = m <= 1 ? 400 : std::max(400 / m, 4.0);
    return {QSize(int(w), int(h)), QSize(ceilSide(w * scale), ceilSide(h * scale))};
}

QImage selectedImage(const PickedPicture& picked, const QImage& shown)
{
    if (!picked.transforms.isEmpty() && usable(picked.input) && usable(picked.output)) {
        const double iw = std::max(picked.input.width(), 1);
        const double ih = std::max(picked.input.height(), 1);
        const double ratio = std::max(iw / ih, ih / iw);
        // An input of 1000 x 400 has ratio 2.5. If its crop shows a subject on a plain background,
        // the crop is passed over and the loop below takes the whole input.
        if (ratio < 2 || !showsSubjectOnPlainBackground(picked.output))
            return picked.output;
    }
    for (const QImage* candidate : {&picked.input, &picked.output, &shown})
        if (usable(*candidate))
            return *candidate;
    QImage empty(100, 100, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    return empty;
}

RenderedAvatar renderAvatar(const QImage& picture, const QSize& viewBounds)
{
    const AvatarSizes sizes = avatarSizes(viewBounds);
    const QImage prepared = preparedAvatarImage(picture);
    // Sampled from the prepared picture, so the fill matches the edge that is really drawn, and
    // both sizes share it.
    const QColor fill = borderBackgroundColour(prepared);
    RenderedAvatar out;
    out.big = aspectFilledImage(prepared, sizes.upload, fill);
    out.small = aspectFilledImage(prepared, sizes.avatar, fill);
    out.png = scaledImageData(out.big, "PNG", QSizeF(sizes.upload), 1.0f);
    return out;
}

} // namespace AvatarImageOps
