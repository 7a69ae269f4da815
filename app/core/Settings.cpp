#include "core/Settings.h"

#include "core/UserDefaults.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"
#include "secrets/SecretStore.h"

#include "AppInfo.h"

#include <QUrl>

#include <mutex>

namespace Settings {

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

void setOptionalString(const char* k, const std::optional<QString>& value)
{
    if (value)
        UserDefaults::set(key(k), *value);
    else
        UserDefaults::remove(key(k));
}

void setOptionalBool(const char* k, std::optional<bool> value)
{
    if (value)
        UserDefaults::set(key(k), *value);
    else
        UserDefaults::remove(key(k));
}

} // namespace

std::optional<QString> serverUrl() { return UserDefaults::string(key(serverUrlKey)); }
void setServerUrl(const std::optional<QString>& value) { setOptionalString(serverUrlKey, value); }
std::optional<QString> serverPort() { return UserDefaults::string(key(serverPortKey)); }
void setServerPort(const std::optional<QString>& value) { setOptionalString(serverPortKey, value); }
void setServer(const QString& url, const QString& port) { UserDefaults::set(serverValues(url, port)); }
UserDefaults::Values serverValues(const QString& url, const QString& port)
{
    return {{key(serverUrlKey), url}, {key(serverPortKey), port}};
}
std::optional<QString> ownNumber() { return UserDefaults::string(key(qpnumKey)); }
void setOwnNumber(const std::optional<QString>& value) { setOptionalString(qpnumKey, value); }
std::optional<QString> account() { return UserDefaults::string(key(accountKey)); }
void setAccount(const std::optional<QString>& value) { setOptionalString(accountKey, value); }
std::optional<QString> avatarUrl() { return UserDefaults::string(key(avatarUrlKey)); }
void setAvatarUrl(const std::optional<QString>& value) { setOptionalString(avatarUrlKey, value); }

namespace {

// The token is read from the secret store once and then kept in memory, so
// that no request waits on the keyring.
struct TokenCache {
    std::mutex mutex;
    bool loaded = false;
    std::optional<QString> value;
};

TokenCache& tokenCache()
{
    static TokenCache cache;
    return cache;
}

} // namespace

std::optional<QString> authToken()
{
    auto& cache = tokenCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.loaded) {
        auto& store = secrets::SecretStore::shared();
        // Read again once the keyring answered: it may hold the token.
        const bool open = store.isOpen();
        cache.value = store.read(key(secretService), key(AuthToken));
        cache.loaded = open;
    }
    return cache.value;
}

void setAuthToken(const std::optional<QString>& value)
{
    auto& cache = tokenCache();
    {
        std::lock_guard lock(cache.mutex);
        cache.value = value;
        cache.loaded = true;
    }
    auto& store = secrets::SecretStore::shared();
    if (value)
        store.write(key(secretService), key(AuthToken), *value);
    else
        store.remove(key(secretService), key(AuthToken));
}

void forgetCachedAuthToken()
{
    auto& cache = tokenCache();
    std::lock_guard lock(cache.mutex);
    cache.loaded = false;
    cache.value.reset();
}

bool windowNotClose() { return UserDefaults::boolean(key(WindowNotClose)); }
void setWindowNotClose(std::optional<bool> value) { setOptionalBool(WindowNotClose, value); }
bool syncHistoryRecord() { return UserDefaults::boolean(key(SyncHistoryRecord)); }
void setSyncHistoryRecord(std::optional<bool> value) { setOptionalBool(SyncHistoryRecord, value); }
bool mirrorEffect() { return UserDefaults::boolean(key(mirrorEffectKey)); }

void setMirrorEffect(std::optional<bool> value)
{
    // Observers read the setting when the notification arrives: store first.
    setOptionalBool(mirrorEffectKey, value);
    rt::NotificationCenter::defaultCenter().post(k_Setup_Mirror_Effect_Notify_Name);
}

bool wechatLogin() { return UserDefaults::boolean(key(wechatLoginKey)); }
void setWechatLogin(bool value) { UserDefaults::set(key(wechatLoginKey), value); }
bool wechatLogout() { return UserDefaults::boolean(key(wechatLogoutKey)); }
void setWechatLogout(bool value) { UserDefaults::set(key(wechatLogoutKey), value); }
bool checkSolidNumber() { return UserDefaults::boolean(key(checkSolidNumberKey)); }
void setCheckSolidNumber(bool value) { UserDefaults::set(key(checkSolidNumberKey), value); }
bool checkVideo() { return UserDefaults::boolean(key(checkVideoKey)); }
void setCheckVideo(bool value) { UserDefaults::set(key(checkVideoKey), value); }

qint64 quickSend() { return UserDefaults::integer(key(quickSendKey)); }

void setQuickSend(std::optional<qint64> value)
{
    if (value)
        UserDefaults::set(key(quickSendKey), *value);
    else
        UserDefaults::remove(key(quickSendKey));
}

std::optional<QString> currentLanguage() { return UserDefaults::string(key(K_CURRENT_LANGUAGE_KEY)); }
void setCurrentLanguage(const std::optional<QString>& value) { setOptionalString(K_CURRENT_LANGUAGE_KEY, value); }

QString passwordCipherKey()
{
    return UserDefaults::string(key(passwordCipherKeyKey)).value_or(key(defaultPasswordCipherKey));
}

void setPasswordCipherKey(const std::optional<QString>& value) { setOptionalString(passwordCipherKeyKey, value); }

namespace {

std::optional<QString> xmppSettingText(const char* k)
{
    const std::optional<QString> text = UserDefaults::string(key(k));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::optional<int> settingInt(const char* k, int minimum)
{
    const std::optional<QString> text = UserDefaults::string(key(k));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    if (!ok || value < minimum)
        return std::nullopt;
    return value;
}

void setSettingMillis(const char* k, std::optional<int> value)
{
    if (value)
        UserDefaults::set(key(k), *value);
    else
        UserDefaults::remove(key(k));
}

} // namespace

std::optional<QString> xmppDomain() { return xmppSettingText(xmppDomainKey); }
void setXmppDomain(const std::optional<QString>& value) { setOptionalString(xmppDomainKey, value); }
std::optional<QString> xmppServiceJid() { return xmppSettingText(xmppServiceJidKey); }
void setXmppServiceJid(const std::optional<QString>& value) { setOptionalString(xmppServiceJidKey, value); }
std::optional<int> xmppPingIntervalMs() { return settingInt(xmppPingIntervalKey, 0); }
void setXmppPingIntervalMs(std::optional<int> value) { setSettingMillis(xmppPingIntervalKey, value); }
std::optional<int> xmppPingTimeoutMs() { return settingInt(xmppPingTimeoutKey, 1); }
void setXmppPingTimeoutMs(std::optional<int> value) { setSettingMillis(xmppPingTimeoutKey, value); }
std::optional<int> byomTcpConnectTimeoutMs() { return settingInt(byomTcpConnectTimeoutKey, 1); }
void setByomTcpConnectTimeoutMs(std::optional<int> value) { setSettingMillis(byomTcpConnectTimeoutKey, value); }
std::optional<QString> xmppCAFile() { return xmppSettingText(xmppCAFileKey); }
void setXmppCAFile(const std::optional<QString>& value) { setOptionalString(xmppCAFileKey, value); }

namespace {

std::optional<bool> settingBool(const char* name)
{
    const std::optional<QString> text = UserDefaults::string(key(name));
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

std::optional<bool> xmppPlainOnLoopback() { return settingBool(xmppPlainOnLoopbackKey); }
void setXmppPlainOnLoopback(std::optional<bool> value) { setOptionalBool(xmppPlainOnLoopbackKey, value); }
std::optional<bool> byomIceLoopbackOnly() { return settingBool(byomIceLoopbackOnlyKey); }
void setByomIceLoopbackOnly(std::optional<bool> value) { setOptionalBool(byomIceLoopbackOnlyKey, value); }

std::optional<QString> virtualCameraSink()
{
    auto value = UserDefaults::string(key(virtualCameraSinkKey));
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}
void setVirtualCameraSink(const std::optional<QString>& value) { setOptionalString(virtualCameraSinkKey, value); }

std::optional<std::uint16_t> roomDeviceDiscoveryPort()
{
    const std::optional<int> port = settingInt(roomDeviceDiscoveryPortKey, 1);
    if (!port || *port > 65535)
        return std::nullopt;
    return std::uint16_t(*port);
}

QStringList roomDeviceDiscoveryTargets() { return UserDefaults::list(key(roomDeviceDiscoveryTargetsKey)); }

QString currentService()
{
    const auto host = serverUrl();
    const auto port = serverPort();
    if (!host || !port)
        return QString();
    return *host + *port;
}

QString defaultServerHost() { return QStringLiteral(ZT_DEFAULT_SERVER_HOST); }

QString currentServerHost()
{
    if (auto host = serverUrl())
        return *host;
    const QString host = defaultServerHost();
    setServerUrl(host);
    return host;
}

bool isPrivateServer()
{
    const auto host = serverUrl();
    return host && isIPAddress(*host);
}

std::optional<QUrl> privacySettingsUrl()
{
    const QString target = UserDefaults::string(QStringLiteral("privacySettingsTarget")).value_or(QString()).trimmed();
    const QUrl url(target);
    if (target.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> companyConsoleUrl()
{
    const QString production = UserDefaults::string(key(companyConsoleKey)).value_or(QString());
    const QString test = UserDefaults::string(key(companyTestConsoleKey)).value_or(QString());
    const QString productionHost = UserDefaults::string(key(productionHostKey)).value_or(QString());
    const QString testHost = UserDefaults::string(key(testHostKey)).value_or(QString());
    const std::optional<QString> server = serverUrl();
    QString address;
    if (server && !productionHost.isEmpty() && *server == productionHost) {
        address = production;
    } else if (server && !testHost.isEmpty() && *server == testHost) {
        address = test;
    } else {
        const QString base = server && !server->isEmpty() ? *server : production;
        if (base.isEmpty())
            return std::nullopt;
        // A bare host or IP address gets a scheme, or it is no absolute
        // address; a bare IPv6 address needs its brackets before the port.
        const bool bareV6 = !base.contains(QStringLiteral("://")) && base.count(QLatin1Char(':')) > 1 &&
                            !base.startsWith(QLatin1Char('['));
        const QString host = bareV6 ? QStringLiteral("[") + base + QStringLiteral("]") : base;
        address = (host.contains(QStringLiteral("://")) ? host : QStringLiteral("http://") + host) +
                  QStringLiteral(":9906/login");
    }
    if (address.isEmpty())
        return std::nullopt;
    // Only web addresses are handed to the desktop.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

} // namespace Settings
