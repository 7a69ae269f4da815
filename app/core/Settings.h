#pragma once

// Typed accessors of the persisted settings. Each access reads or writes the
// store (UserDefaults); setting an optional accessor to nothing removes the key.

#include "core/UserDefaults.h"

#include <QString>
#include <QStringList>

class QUrl;

#include <cstdint>
#include <optional>

namespace Settings {

// Key texts as stored.
inline constexpr auto serverUrlKey = "serverUrlKey";
inline constexpr auto serverPortKey = "serverPortKey";
inline constexpr auto qpnumKey = "qpnumKey";
inline constexpr auto AuthToken = "AuthToken";
inline constexpr auto accountKey = "accountKey";
inline constexpr auto avatarUrlKey = "avatarUrlKey";
inline constexpr auto WindowNotClose = "WindowNotClose";
inline constexpr auto SyncHistoryRecord = "SyncHistoryRecord";
inline constexpr auto quickSendKey = "quickSendKey";
inline constexpr auto mirrorEffectKey = "mirrorEffect";
inline constexpr auto wechatLoginKey = "wechatLogin";
inline constexpr auto wechatLogoutKey = "wechatLogout";
inline constexpr auto checkSolidNumberKey = "checkSolidNumber";
inline constexpr auto checkVideoKey = "checkVideo";
// The company web console: its production and test addresses, and the
// service hosts that lead to them (deployment values; empty by default).
inline constexpr auto companyConsoleKey = "companyConsoleUrl";
inline constexpr auto companyTestConsoleKey = "companyTestConsoleUrl";
inline constexpr auto productionHostKey = "productionServerHost";
inline constexpr auto testHostKey = "testServerHost";
// Key of the password cipher; the built-in key is its default.
inline constexpr auto passwordCipherKeyKey = "passwordCipherKey";
inline constexpr auto defaultPasswordCipherKey = "rbqeoKWZ";
// Keys owned elsewhere that share the store.
inline constexpr auto K_CURRENT_LANGUAGE_KEY = "K_CURRENT_LANGUAGE_KEY";
inline constexpr auto kAppVersion = "kAppVersion";
inline constexpr auto currentVideoWidthKey = "ZuvanorBYOM.currentVideoWidth";
inline constexpr auto currentVideoHeightKey = "ZuvanorBYOM.currentVideoHeight";
inline constexpr auto currentVideoTimestampKey = "ZuvanorBYOM.currentVideoTimestamp";
// How long a connect to a room device may take.
inline constexpr auto byomTcpConnectTimeoutKey = "ZuvanorBYOM.tcpConnectTimeoutMs";
// The room-device WebRTC session gathers ICE candidates on 127.0.0.1 only.
inline constexpr auto byomIceLoopbackOnlyKey = "ZuvanorBYOM.iceLoopbackOnly";
// Where the virtual-camera program writes its pictures ("file:<path>",
// "none" or "v4l2"), handed to it as --sink=<value>; unset: a loopback camera.
inline constexpr auto virtualCameraSinkKey = "VirtualCamera/sink";
// Where room devices are looked for, by the room-device page and by screen
// projection alike: the UDP port queries go to, and their destinations.
inline constexpr auto roomDeviceDiscoveryPortKey = "ZuvanorProjection/discoveryPort";
inline constexpr auto roomDeviceDiscoveryTargetsKey = "ZuvanorProjection/discoveryTargets";

// Connection settings of the signalling layer. A reader gives nothing when
// the key is absent or its value unreadable; the layer then uses its own default.
inline constexpr auto xmppDomainKey = "xmppDomainKey";
inline constexpr auto xmppServiceJidKey = "xmppServiceJidKey";
inline constexpr auto xmppPingIntervalKey = "xmppPingIntervalKey";
inline constexpr auto xmppPingTimeoutKey = "xmppPingTimeoutKey";
inline constexpr auto xmppCAFileKey = "xmppCAFileKey";
inline constexpr auto xmppPlainOnLoopbackKey = "xmppPlainOnLoopbackKey";

// Service name under which the application keeps its secrets.
inline constexpr auto secretService = "com.norvex.zuvanor";

std::optional<QString> serverUrl();
void setServerUrl(const std::optional<QString>& value);
std::optional<QString> serverPort();
void setServerPort(const std::optional<QString>& value);
// Both in one write of the store.
void setServer(const QString& url, const QString& port);
// What setServer writes, for a write that carries more.
UserDefaults::Values serverValues(const QString& url, const QString& port);
std::optional<QString> ownNumber();
void setOwnNumber(const std::optional<QString>& value);
// Kept in the secret store, not in the settings file; read from it once,
// then served from memory (setAuthToken updates both).
std::optional<QString> authToken();
void setAuthToken(const std::optional<QString>& value);
// The next authToken() reads the secret store again (tests).
void forgetCachedAuthToken();
std::optional<QString> account();
void setAccount(const std::optional<QString>& value);
std::optional<QString> avatarUrl();
void setAvatarUrl(const std::optional<QString>& value);

bool windowNotClose();
void setWindowNotClose(std::optional<bool> value);
bool syncHistoryRecord();
void setSyncHistoryRecord(std::optional<bool> value);
bool mirrorEffect();
// Stores the value, then posts "k_Setup_Mirror_Effect_Notify_Name".
void setMirrorEffect(std::optional<bool> value);

bool wechatLogin();
void setWechatLogin(bool value);
bool wechatLogout();
void setWechatLogout(bool value);
bool checkSolidNumber();
void setCheckSolidNumber(bool value);
bool checkVideo();
void setCheckVideo(bool value);

qint64 quickSend();
void setQuickSend(std::optional<qint64> value);

// The interface language chosen by the user ("en", "zh-Hans", ...), or nothing.
std::optional<QString> currentLanguage();
void setCurrentLanguage(const std::optional<QString>& value);

// The password cipher's key text; the default when none is saved.
QString passwordCipherKey();
void setPasswordCipherKey(const std::optional<QString>& value);

// Texts are trimmed; an empty one reads as nothing.
std::optional<QString> xmppDomain();
void setXmppDomain(const std::optional<QString>& value);
std::optional<QString> xmppServiceJid();
void setXmppServiceJid(const std::optional<QString>& value);
// Milliseconds; 0 turns the ping off. A negative or non-integer value reads as nothing.
std::optional<int> xmppPingIntervalMs();
void setXmppPingIntervalMs(std::optional<int> value);
// Milliseconds, above 0; anything else reads as nothing.
std::optional<int> xmppPingTimeoutMs();
void setXmppPingTimeoutMs(std::optional<int> value);
// Milliseconds, above 0; anything else reads as nothing.
std::optional<int> byomTcpConnectTimeoutMs();
void setByomTcpConnectTimeoutMs(std::optional<int> value);
std::optional<QString> xmppCAFile();
void setXmppCAFile(const std::optional<QString>& value);
// "true"/"false" or "1"/"0"; anything else reads as nothing.
std::optional<bool> xmppPlainOnLoopback();
void setXmppPlainOnLoopback(std::optional<bool> value);
// "true"/"false" or "1"/"0"; anything else reads as nothing.
std::optional<bool> byomIceLoopbackOnly();
void setByomIceLoopbackOnly(std::optional<bool> value);
// Nothing when unset or empty.
std::optional<QString> virtualCameraSink();
void setVirtualCameraSink(const std::optional<QString>& value);
// 1-65535; anything else reads as nothing.
std::optional<std::uint16_t> roomDeviceDiscoveryPort();
// IPv4 addresses, comma-separated; empty when unset (every local network's
// broadcast then).
QStringList roomDeviceDiscoveryTargets();

// The saved host immediately followed by the saved port; "" when either is absent.
QString currentService();
// The saved host; when none is saved, the default host is stored and returned.
QString currentServerHost();
QString defaultServerHost();
// Whether the saved host is an IP address (a private deployment).
bool isPrivateServer();
// The company web console: the console of the production or test service
// when the saved host is one of them, else the saved host (the production
// console without one) followed by ":9906/login", "http://" added when it
// has no scheme. Nothing without an address that parses.
std::optional<QUrl> companyConsoleUrl();
// Where the "open settings" button of a refused camera or microphone leads:
// the configured "privacySettingsTarget"; nothing by default.
std::optional<QUrl> privacySettingsUrl();

// Process-wide flags, memory only, main thread.
inline bool isJoinFromContacts = false;
inline bool isCompanyEnabled = true;

} // namespace Settings
