#pragma once

#include "core/Permissions.h"
#include "core/UserDefaults.h"
#include "runtime/Observable.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QImage;
class QSize;
class QUrl;
class QWidget;
struct ImageTarget;

// Static helpers used by screens of nearly every subsystem.
class Tools {
public:
    Tools() = delete;

    // Runs `fn` at once on the main thread, else queues it there. Callers that
    // must not keep their owner alive capture it weakly themselves.
    static void runOnMain(std::function<void()> fn);

    // Compact JSON text with slashes unescaped; "" when it can't be written.
    static QString jsonString(const nlohmann::json& dictionary);

    // The JSON object in `text`, or nothing. A parse error writes one
    // "Failed to load: " line to standard output; a non-object is silent.
    static std::optional<nlohmann::json> dictionary(const QString& text);

    // One value on the main thread, then completion: whether a microphone may
    // be used. There is no desktop permission prompt here, so it is true when
    // the sound server has at least one input.
    static rx::Single<bool> microphoneAccess();
    // One value on the main thread: screen capture is allowed on X11 and not
    // on Wayland (no portal support).
    static rx::Single<bool> screenCaptureAccess();
    // Where the user would grant a permission; here only a log line.
    static void openSystemSettings(PrivacyPane pane);
    // Sorts `context` last (in front): descending when `a` is it, ascending
    // when `b` is it, else the same.
    static ComparisonResult frontSubviewOrder(const QWidget* a, const QWidget* b, const QWidget* const* context);

    // True once for each new application version (and on the very first
    // launch). The version is then kept together with what `alongside` gives
    // (the first launch's resets), in one write of the store.
    static bool isFirstLaunchOfVersion(const std::function<UserDefaults::Values()>& alongside = {});
    static bool isFirstLaunchOfVersion(const QString& currentVersion,
                                       const std::function<UserDefaults::Values()>& alongside = {});

    // Absent, empty, or only white space and line breaks.
    static bool isBlank(const std::optional<QString>& text);

    // An http or https address: the only ones handed to the browser.
    static bool isWebUrl(const QUrl& url);

    // Width of a text on screen in half-width cells: ASCII 1, characters of
    // two UTF-8 bytes 1.5 (rounded down over the whole text), CJK 2, emoji 3.
    static qint64 displayLength(const QString& text);

    // Avatars.
    static constexpr int avatarMaxRetries = 5;
    static constexpr std::chrono::milliseconds avatarRetryInterval{2000};
    static constexpr int placeholderAvatarSide = 100;

    // A number whose first character is "6" or "8" names a meeting-room device.
    static bool isDeviceNumber(const std::optional<QString>& number);

    // The device image for a device number, the default head without a name,
    // else a 100 x 100 text avatar of one or two characters of the name.
    static QImage placeholderAvatar(const std::optional<QString>& name, const std::optional<QString>& number);

    // The address of an avatar: "avatarUrlKey" + "/" + the identifier as one
    // encoded path segment; nothing without a usable address or identifier.
    static std::optional<QUrl> avatarUrl(const std::optional<QString>& avatarId);
    // The address setAvatar loads: none for a device number.
    static std::optional<QUrl> avatarUrl(const std::optional<QString>& number, const std::optional<QString>& avatarId);

    // Shows the placeholder redrawn at `size` (points) in `target`, then loads
    // the avatar into it, scaled to cover `size`, retrying a failed download
    // up to 5 times 2 seconds apart. Devices, and users without an address
    // or identifier, keep the placeholder.
    static void setAvatar(const ImageTarget& target, const std::optional<QString>& name,
                          const std::optional<QString>& number, const std::optional<QString>& avatarId,
                          const QSize& size);
    // The same with the address avatarUrl(number, avatarId) gave.
    static void showAvatar(const ImageTarget& target, const std::optional<QString>& name,
                           const std::optional<QString>& number, const std::optional<QUrl>& url, const QSize& size);
};
