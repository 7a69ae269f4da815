/*
 * Fills the application's services with the real subsystems. bindScreens builds the call and
 * meeting screens at once, but passes sign-in and home as two lambdas that AppFlows can call
 * whenever it needs a set of services. Each call starts from the application defaults and
 * overrides fields, while the avatar picker, the share picker and the home share services are kept
 * and shared between calls. The collaborators reach the flows through a shared slot that is filled
 * last, so they have to cope with finding it empty.
 */
#include "shell/wiring/AppWiring.h"

#include "shell/wiring/AppCallUi.h"
#include "shell/wiring/AppFlows.h"
#include "shell/wiring/AppHomeShare.h"
#include "shell/wiring/AppProjection.h"
#include "sharing/SharePickerPort.h"
#include "shell/wiring/RtcScreenRecorder.h"

#include "base/ConnectionGuard.h"
#include "core/Settings.h"
#include "shell/ToolsPermissionService.h"
#include "booking/BookingPages.h"
#include "booking/ContactSelectController.h"
#include "contacts/ContactsController.h"
#include "contacts/ContactsCoordinate.h"
#include "contacts/ContactsViewModel.h"
#include "capture/CaptureLog.h"
#include "home/TabbarController.h"
#include "room_device/HostAppModel.h"
#include "room_device/StartedPrograms.h"
#include "room_device/VirtualAudioDriverInstaller.h"
#include "registration/RegistrationPages.h"
#include "rtc/RTCClient.h"
#include "rtc/ScreenCapturePath.h"
#include "settings/AvatarPickerDialog.h"
#include "settings/JoinCompanyWindowController.h"
#include "settings/QtCameraBackend.h"
#include "settings/SetupWindowController.h"
#include "webrtc/PeerConnectionFactory.h"

#include <nlohmann/json.hpp>

#include <QMainWindow>

namespace {

// Handed on as a function, so its holders fetch the shared facade when they use it and need not
// keep a pointer to it.
std::shared_ptr<RTCClient> wiringClient() { return RTCClient::shared(); }

void startContactsTab(QWidget* tabbar)
{
    // Any other kind of widget, or null, is ignored.
    if (auto* bar = qobject_cast<TabbarController*>(tabbar))
        ContactsCoordinate::make(bar->services())->start(bar);
}

QWidget* showContactPicker(QWidget* host, QWidget* existing, QWidget* contactsPage,
                           std::function<void(const QString&)> selected)
{
    auto* page = qobject_cast<ContactsController*>(contactsPage);
    // Without a host or a contacts page there is nothing to list, and the caller gets null.
    if (!host || !page)
        return nullptr;
    // A caller that passes back the widget it got last time has it reused; null or a widget of
    // another type leads to a new picker. Both cases go through reload, so a reused picker also
    // gets the current contacts and the new callback in place of the old ones.
    auto* picker = qobject_cast<ContactSelectController*>(existing);
    if (!picker)
        picker = new ContactSelectController(host);
    const ContactsViewModel& model = *page->viewModel();
    picker->reload(model.localContacts, model.companyContact, std::move(selected));
    return picker;
}

} // namespace

namespace wiring {

void bindRealtimeCollaborators()
{
    setSharedRtcRecorder(std::make_shared<RtcScreenRecorder>());
    // The facade is looked up when a record arrives, so installing the reporter does not itself
    // create it.
    CaptureLog::setReporter([](const nlohmann::json& record) { RTCClient::shared()->report(record); });
}

void bindScreens(Application::Services& services) { bindScreens(services, wiringClient); }

void bindScreens(Application::Services& services, const ClientSource& client)
{
    AlertPresenter* alerts = services.alerts;
    // AppFlows is made at the end from lambdas that themselves need it, so they share this slot
    // and look inside when called. The pointer in it is weak because a strong one could let the
    // flows be kept alive by their own lambdas.
    auto flows = std::make_shared<std::weak_ptr<AppFlows>>();
    // False while the slot is empty or after the flows are gone, as well as when the home flow is
    // not showing or the main window is missing or hidden.
    auto homeWindowUp = [flows] {
        auto f = flows->lock();
        Application* app = Application::shared();
        return f && f->isHomeFlowShown() && app && app->mainWindow() && app->mainWindow()->isVisible();
    };
    AppCallUi::Hooks hooks;
    hooks.alerts = alerts;
    hooks.isMultiShare = [] { return Application::shared() && Application::shared()->isMultiShare(); };
    hooks.homeWindowUp = homeWindowUp;
    hooks.homeShare = [flows]() -> HomeShareController* {
        auto f = flows->lock();
        return f ? f->homeShare() : nullptr;
    };
    auto callUi = std::make_shared<AppCallUi>(client, hooks);
    services.callUi = callUi;
    services.stopHelperPrograms = [] {
        StartedPrograms::stopAll();
        VirtualAudioDriverInstaller::shared().unloadDevicesOfDeadBridge();
    };

    // The settings' avatar picker for a new account; its cameras are made
    // when it first opens.
    std::shared_ptr<PictureTaker> avatarPicker = std::make_shared<DialogPictureTaker>(
        [] { return std::static_pointer_cast<CameraBackend>(std::make_shared<QtCameraBackend>()); });
    // The avatar picker is captured, not made inside, so the account pages of every sign-in share
    // one picker. The client is asked for anew each time.
    auto signin = [alerts, client, avatarPicker] {
        SigninServices s = SigninServices::applicationDefaults();
        s.rtc = client();
        s.alerts = alerts;
        s.accountPages = std::make_shared<RegistrationPages>(avatarPicker);
        s.setupSDK = [] {
            if (Application* app = Application::shared())
                app->setupSDK();
        };
        return s;
    };
    // Made once, when the first home flow asks.
    auto homeSharePicker = std::make_shared<std::shared_ptr<SharePickerPort>>();
    // The second level of shared_ptr is the slot that the home lambda fills. A lambda cannot
    // assign to what it captured by value unless it is mutable, and copies of it would then each
    // fill their own; through the slot all copies see the same object.
    auto homeShare = std::make_shared<std::shared_ptr<const HomeShareServices>>();
    auto home = [alerts, callUi, homeSharePicker, homeShare, flows, client] {
        HomeServices s = HomeServices::applicationDefaults();
        s.rtc = client();
        s.alerts = alerts;
        s.conference = std::make_shared<AppConferenceSeam>(callUi);
        if (!*homeShare)
            *homeShare = wiring::homeShareServices(
                alerts, callUi,
                [flows]() -> HomeAnnotation* {
                    // Looked up at each request, so the share services, which outlast a single
                    // home flow, do not hold on to an old annotation.
                    auto f = flows->lock();
                    return f ? f->homeAnnotation() : nullptr;
                },
                client);
        if (!*homeSharePicker)
            *homeSharePicker = wiring::homeSharePicker(alerts);
        s.share = *homeShare;
        s.sharePicker = *homeSharePicker;
        // Takes the module that is alive now and does not make one, so this may be null.
        s.projection = wiring::projectionModule();
        s.makeByomHostModel = [client] {
            auto model = std::make_shared<HostAppModel>(client());
            // The page tells when the bridge of the virtual microphone is down.
            const QPointer<HostAppModel> weak(model.get());
            // The callback holds only the weak pointer. Capturing the shared one would let the
            // subscription keep the model alive after the page has dropped it.
            VirtualAudioDriverInstaller::shared().isMicrophoneUnavailable.subscribe(model.get(), [weak](bool down) {
                if (weak)
                    weak->isRoomMicrophoneUnavailable.accept(down);
            });
            return model;
        };
        s.installVirtualAudioDriver = [] { VirtualAudioDriverInstaller::shared().installIfNeeded(); };
        s.removeVirtualAudioDevices = [] { VirtualAudioDriverInstaller::shared().removeDevices(); };
        s.sendRoomCommand = [client](const RTCRoomCommandType& command) { client()->sendRoomCommand(command); };
        s.requestMediaConfiguration = [client](const QUrl& url) {
            client()->requestMediaConfiguration(url, RTCResourceType::macOS);
        };
        s.checkConnection = [](QWidget* view, std::function<void()> action) {
            ConnectionGuard::checkConnection(view, std::move(action));
        };
        s.prepareJoin = [] { return rtc::PeerConnectionFactory::prepareReceiving(); };
        s.startLoginFlow = [] {
            if (Application* app = Application::shared())
                app->toLoginPage();
        };
        s.screenSize = {Application::screenWidth, Application::screenHeight};
        s.startContacts = startContactsTab;
        s.showContactPicker = showContactPicker;
        bindBookingPages(s);
        s.contactJoinPending = [] { return Settings::isJoinFromContacts; };
        s.mediaAccess = [](bool video, std::function<void(bool)> answer) {
            ToolsPermissionService().mediaAccess(video ? MediaType::video : MediaType::audio)
                .subscribe([answer = std::move(answer)](const bool& granted) { answer(granted); }, {});
        };
        // Makes a fresh set for each window, so a settings window opened later gets the client and
        // the screen size of that moment, not those from when the home flow began.
        auto settings = [alerts, client] {
            auto made = std::make_shared<SettingsServices>(SettingsServices::applicationDefaults());
            made->rtc = client();
            made->alerts = alerts;
            made->screenSize = {Application::screenWidth, Application::screenHeight};
            return made;
        };
        s.makeSetupWindow = [settings](const std::shared_ptr<ZuvanorAPIProtocol>& provider) {
            return std::unique_ptr<SetupWindowHost>(
                new SetupWindowController(std::make_shared<SetupWindowCoordinate>(provider, settings())));
        };
        s.makeJoinCompanyWindow = [settings](const std::shared_ptr<ZuvanorAPIProtocol>& provider) {
            return std::unique_ptr<JoinCompanyWindowHost>(new JoinCompanyWindowController(provider, settings()));
        };
        return s;
    };
    auto made = std::make_shared<AppFlows>(signin, home);
    *flows = made;
    // This is the strong reference. The slot holds only a weak one, so without this line the flows
    // would die when the function returns and the hooks above would go on answering false or null.
    services.flows = made;
}

} // namespace wiring
