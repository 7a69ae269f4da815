#pragma once

// What a share started from the home window is given: the shared facade and
// its commands, the alert window, the desktop window service, the
// application's activation policy and multi-share flag, the share record,
// the share control bar's sources and the hooks beside the share. Main
// thread.

#include <functional>
#include <memory>

class AlertPresenter;
class HomeAnnotation;
class AppCallUi;
class RTCClient;
class SharePickerPort;
struct HomeShareServices;

namespace wiring {

// `annotation`: the home page's annotation over its share, while there is
// one; `client`: the facade the share runs on.
std::shared_ptr<const HomeShareServices> homeShareServices(AlertPresenter* alerts, std::shared_ptr<AppCallUi> callUi,
                                                           std::function<HomeAnnotation*()> annotation,
                                                           std::function<std::shared_ptr<RTCClient>()> client);
// The picker of the home window's shares.
std::shared_ptr<SharePickerPort> homeSharePicker(AlertPresenter* alerts);

} // namespace wiring
