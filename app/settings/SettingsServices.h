#pragma once

// What the settings windows use of the rest of the application. The launch
// code fills one with applicationDefaults() and the real-time facade; tests
// fill it with fakes. Read on the GUI thread.

#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AlertPresenter;
class AppDataCache;
class AudioDeviceLayer;
class MeteredPlayer;
class MonitorEngine;
class CameraBackend;
class DBProvider;
class HostReachability;
class PasswordVerifier;
class PictureTaker;
class RtcClientPort;

struct SettingsServices {
    std::shared_ptr<RtcClientPort> rtc;
    AlertPresenter* alerts = nullptr;
    DBProvider* db = nullptr;
    AppDataCache* cache = nullptr;
    std::shared_ptr<HostReachability> hostReachability;
    std::shared_ptr<PasswordVerifier> passwordVerifier;
    // Application.toLoginPage: forgets the user and shows the sign-in flow.
    std::function<void()> toLoginPage;
    // Opens an address in the default browser; only http and https are passed on.
    std::function<void(const QUrl&)> openUrl;
    // The cameras of the video page and of the avatar photo.
    std::shared_ptr<CameraBackend> cameras;
    // Picks the avatar picture.
    std::shared_ptr<PictureTaker> pictureTaker;
    // Application.isSelfDeactive: set while the user's own account
    // resignation is outstanding; a log-off reported meanwhile is ignored.
    std::function<void(bool)> setSelfDeactive;
    // Application.didLogOff: the reaction to a log-off (sign-out notices and
    // the sign-in flow unless the flag above is set).
    std::function<void()> didLogOff;
    // Content size of the small dialog windows.
    QSize screenSize{375, 667};
    // The system's speakers and microphones, their defaults and changing them.
    std::shared_ptr<AudioDeviceLayer> audioDevices;
    // The sound tests' player and microphone monitor.
    std::function<std::unique_ptr<MeteredPlayer>()> makeMeteredPlayer;
    std::function<std::unique_ptr<MonitorEngine>()> makeMonitorEngine;
    // Answers on the GUI thread whether the microphone may be used.
    std::function<void(std::function<void(bool)>)> microphoneAccess;
    // Folder of the application's sounds.
    QString soundResources = QStringLiteral(":/sounds");

    // The application's alert window, database, session cache, network
    // check, cached-password check, browser, cameras, avatar picker and
    // sign-in hand-over; the real-time facade is the caller's.
    static SettingsServices applicationDefaults();
};

using SettingsServicesPtr = std::shared_ptr<const SettingsServices>;

// The alert for a camera or microphone the user may not use: the localised
// `messageKey` with "access_confirm_setting" and "confirm"; confirming opens
// the privacy help address when one is set. Nothing for a blank message.
void showDeviceAccessAlert(const SettingsServicesPtr& services, const char* messageKey);
