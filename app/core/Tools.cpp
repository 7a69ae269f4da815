#include "core/Tools.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "runtime/MainThread.h"

#include "AppInfo.h"

#include <nlohmann/json.hpp>

#include <cstdio>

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
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text.toStdString());
    } catch (const nlohmann::json::parse_error& e) {
        std::printf("Failed to load: %s\n", e.what());
        std::fflush(stdout);
        return std::nullopt;
    }
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

bool Tools::isFirstLaunchOfVersion() { return isFirstLaunchOfVersion(QStringLiteral(ZT_APP_VERSION)); }

bool Tools::isFirstLaunchOfVersion(const QString& currentVersion)
{
    const QString key = QString::fromLatin1(Settings::kAppVersion);
    const QString stored = UserDefaults::string(key).value_or(QString());
    if (stored == currentVersion)
        return false;
    UserDefaults::set(key, currentVersion);
    return true;
}

bool Tools::isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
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
