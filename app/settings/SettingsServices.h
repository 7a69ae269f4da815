#pragma once

// What the settings windows use of the rest of the application. The launch
// code fills one with applicationDefaults() and the real-time facade; tests
// fill it with fakes. Read on the GUI thread.

#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

class AlertPresenter;
class AppDataCache;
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

    // The application's alert window, database, session cache, network
    // check, cached-password check, browser, cameras, avatar picker and
    // sign-in hand-over; the real-time facade is the caller's.
    static SettingsServices applicationDefaults();
};

using SettingsServicesPtr = std::shared_ptr<const SettingsServices>;
