#include "core/Tools.h"

#include "json/BoundedJson.h"
#include "core/Log.h"

#include "core/AudioDeviceList.h"
#include "core/AudioDevicesManager.h"
#include "core/ImageLoader.h"
#include "core/Settings.h"
#include "core/TextAvatar.h"
#include "core/UserDefaults.h"
#include "kit/base/StringHelpers.h"
#include "runtime/MainThread.h"

#include "AppInfo.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QCache>
#include <QLocale>
#include <QPainter>
#include <QSize>
#include <QStringList>
#include <QSvgRenderer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

const QColor kPlaceholderColor(0x01, 0x7A, 0xFF);

QString joined(const QStringList& chars, qsizetype from, qsizetype count)
{
    if (from < 0) {
        count += from;
        from = 0;
    }
    return chars.mid(from, std::max<qsizetype>(0, count)).join(QString());
}

// The one or two characters of a name shown on its placeholder avatar.
QString avatarLabel(const QString& name)
{
    if (name.size() < 2)
        return name;
    const QStringList chars = characters(name);
    if (chars.isEmpty())
        return name;

    const auto codePoints = name.toUcs4();
    if (std::all_of(codePoints.begin(), codePoints.end(), [](char32_t c) { return QChar::isDigit(c); }))
        return joined(chars, chars.size() - 2, 2);

    qsizetype last = -1;
    for (qsizetype i = 0; i < chars.size(); ++i)
        if (isHansCharacter(chars[i]))
            last = i;
    if (last >= 0) {
        const QString& c = chars[last];
        if (chars.first() == c && chars.count(c) == 1)
            return joined(chars, last, 2);
        return joined(chars, last - 1, 2);
    }

    for (const QChar ch : name)
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')))
            return QString(ch).toUpper();

    return QLocale().toUpper(chars.first());
}

// The placeholders and their redrawn copies: tiles, lists and cells show the
// same few pictures over and over. Drawn once per key, shared (callers that
// paint on one paint on their own copy), the least recently used dropped
// beyond the bound. Any thread.
class PlaceholderImages {
public:
    static PlaceholderImages& shared()
    {
        static PlaceholderImages* const images = new PlaceholderImages;
        return *images;
    }

    template <class Draw>
    QImage image(const QString& key, Draw draw)
    {
        {
            const std::lock_guard lock(mutex_);
            if (const QImage* found = images_.object(key))
                return *found;
        }
        const QImage drawn = draw();
        const std::lock_guard lock(mutex_);
        images_.insert(key, new QImage(drawn), std::max<qsizetype>(1, drawn.sizeInBytes() / 1024));
        return drawn;
    }

private:
    static constexpr qsizetype kMaxKiB = 8 * 1024;
    std::mutex mutex_;
    QCache<QString, QImage> images_{kMaxKiB};
};

QImage assetImage(const QString& name)
{
    const int side = Tools::placeholderAvatarSide;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    return image;
}

// `placeholder` scaled into a new image of `points` at `ratio`.
QImage redrawnNow(const QImage& placeholder, const QSize& points, qreal ratio)
{
    QImage image(int(std::ceil(points.width() * ratio)), int(std::ceil(points.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(points)), placeholder);
    return image;
}

// The placeholder scaled into an image of the display size.
QImage redrawn(const QImage& placeholder, const QSize& size, qreal ratio)
{
    const QSize points(std::max(1, size.width()), std::max(1, size.height()));
    // A cache key changes whenever an image does.
    const QString key = QStringLiteral("redrawn/%1/%2x%3@%4")
                            .arg(placeholder.cacheKey())
                            .arg(points.width())
                            .arg(points.height())
                            .arg(ratio);
    return PlaceholderImages::shared().image(key, [&] { return redrawnNow(placeholder, points, ratio); });
}

} // namespace

void Tools::runOnMain(std::function<void()> fn) { rt::onMain(std::move(fn)); }

QString Tools::jsonString(const nlohmann::json& dictionary)
{
    if (dictionary.is_null())
        return QStringLiteral("{}");
    try {
        return QString::fromStdString(dictionary.dump());
    } catch (const nlohmann::json::exception&) {
        return QString();
    }
}

std::optional<nlohmann::json> Tools::dictionary(const QString& text)
{
    // Texts come from peers: no exception, no nesting beyond what callers walk.
    const QByteArray utf8 = text.toUtf8();
    auto parsed = BoundedJson::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!parsed) {
        Log::console(QStringLiteral("Failed to load: not a JSON text within the nesting limit"));
        return std::nullopt;
    }
    if (!parsed->is_object())
        return std::nullopt;
    return parsed;
}

bool Tools::isFirstLaunchOfVersion(const std::function<UserDefaults::Values()>& alongside)
{
    return isFirstLaunchOfVersion(QStringLiteral(ZT_APP_VERSION), alongside);
}

bool Tools::isFirstLaunchOfVersion(const QString& currentVersion,
                                   const std::function<UserDefaults::Values()>& alongside)
{
    const QString key = QString::fromLatin1(Settings::kAppVersion);
    const QString stored = UserDefaults::string(key).value_or(QString());
    if (stored == currentVersion)
        return false;
    UserDefaults::Values values = alongside ? alongside() : UserDefaults::Values();
    values.append({key, currentVersion});
    UserDefaults::set(values);
    return true;
}

rx::Single<bool> Tools::microphoneAccess()
{
    return rx::Single<bool>::create([](const rx::SingleObserver<bool>& observer) {
        rt::onMain([observer] {
            const auto& layer = AudioDevicesManager::shared().deviceLayer();
            observer.onSuccess(layer && !layer->allInputDevices().empty());
        });
        return rx::Disposable();
    });
}

rx::Single<bool> Tools::screenCaptureAccess()
{
    return rx::Single<bool>::create([](const rx::SingleObserver<bool>& observer) {
        rt::onMain([observer] {
            observer.onSuccess(!QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
        });
        return rx::Disposable();
    });
}

void Tools::openSystemSettings(PrivacyPane pane)
{
    static const char* const names[] = {"microphone",    "camera",        "systemInformation",
                                        "screenCapture", "accessibility", "notifications"};
    const auto index = static_cast<std::size_t>(pane);
    logInfo(QStringLiteral("系统设置：请在系统设置中开启权限 ") +
            QLatin1String(index < std::size(names) ? names[index] : "unknown"));
}

ComparisonResult Tools::frontSubviewOrder(const QWidget* a, const QWidget* b, const QWidget* const* context)
{
    if (!context)
        return ComparisonResult::orderedSame;
    if (a == *context)
        return ComparisonResult::orderedDescending;
    if (b == *context)
        return ComparisonResult::orderedAscending;
    return ComparisonResult::orderedSame;
}

bool Tools::isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

bool Tools::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

qint64 Tools::displayLength(const QString& text)
{
    const qint64 utf8Bytes = text.toUtf8().size();
    if (utf8Bytes == 0)
        return 0;
    const qint64 units = text.size();
    const qint64 utf16Bytes = 2 * units;
    // Never negative: every UTF-16 unit takes at least one UTF-8 byte.
    return units + (2 * utf8Bytes - utf16Bytes) / 4;
}

bool Tools::isDeviceNumber(const std::optional<QString>& number)
{
    return number && !number->isEmpty() && (number->front() == QLatin1Char('6') || number->front() == QLatin1Char('8'));
}

QImage Tools::placeholderAvatar(const std::optional<QString>& name, const std::optional<QString>& number)
{
    const auto asset = [](const QString& asset) {
        return PlaceholderImages::shared().image(QStringLiteral("asset/") + asset, [&] { return assetImage(asset); });
    };
    if (isDeviceNumber(number))
        return asset(QStringLiteral("device_header"));
    if (!name)
        return asset(QStringLiteral("home_default_header"));
    const QString label = avatarLabel(*name);
    const int side = placeholderAvatarSide;
    const QString key = QStringLiteral("text/%1/%2x%2/").arg(kPlaceholderColor.rgba()).arg(side) + label;
    return PlaceholderImages::shared().image(key,
                                             [&] { return textAvatarImage(label, kPlaceholderColor, side, side); });
}

std::optional<QUrl> Tools::avatarUrl(const std::optional<QString>& avatarId)
{
    const auto base = Settings::avatarUrl();
    if (!base || base->isEmpty() || !avatarId || avatarId->isEmpty() || *avatarId == QLatin1String(".") ||
        *avatarId == QLatin1String(".."))
        return std::nullopt;
    // The identifier comes from other users: keep it inside one path segment.
    const QString text = *base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(*avatarId));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

std::optional<QUrl> Tools::avatarUrl(const std::optional<QString>& number, const std::optional<QString>& avatarId)
{
    return isDeviceNumber(number) ? std::nullopt : avatarUrl(avatarId);
}

void Tools::setAvatar(const ImageTarget& target, const std::optional<QString>& name,
                      const std::optional<QString>& number, const std::optional<QString>& avatarId, const QSize& size)
{
    if (target.view && target.setImage)
        showAvatar(target, name, number, avatarUrl(number, avatarId), size);
}

void Tools::showAvatar(const ImageTarget& target, const std::optional<QString>& name,
                       const std::optional<QString>& number, const std::optional<QUrl>& url, const QSize& size)
{
    if (!target.view || !target.setImage)
        return;
    const QImage placeholder = redrawn(placeholderAvatar(name, number), size, ImageLoader::devicePixelRatio());
    ImageLoadOptions options;
    options.size = size;
    options.maxRetries = avatarMaxRetries;
    options.retryInterval = avatarRetryInterval;
    // Without an address the load only shows the placeholder (and ends an earlier load).
    ImageLoader::shared().load(target, url.value_or(QUrl()), placeholder, options);
}
