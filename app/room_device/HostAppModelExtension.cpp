// The room-device model's activation of the camera extension.

#include "core/Settings.h"
#include "room_device/ExtensionActivator.h"
#include "room_device/HostAppModel.h"
#include "room_device/StartedPrograms.h"

#include <QFileInfo>

#include <chrono>
#include <iterator>
#include <utility>

namespace {

const QString kUnknownBundleIdentifier = QStringLiteral("未知 bundle id");
const QString kApprovalStatus = QStringLiteral("等待你在“系统设置”中批准扩展");

using namespace std::chrono_literals;
// Also bounds how late an end is noticed: checkCameraProgram polls rather than being told, so a
// program can be gone for about half a second before the first wait starts.
constexpr rt::Millis kCameraWatchInterval = 500ms;
// The waits before the restarts of a camera program that keeps ending; one
// more end and it is given up until the page shows again.
constexpr rt::Millis kCameraRestartDelays[] = {1000ms, 2000ms, 4000ms};
// Up this long, the next end starts the waits afresh.
constexpr rt::Millis kCameraStableAfter = 30000ms;

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

const QString HostAppModel::extensionBundleIdentifier = QStringLiteral("com.yoq.virtualcamera.extension");

// Entered both when the page shows and from the timer set in checkCameraProgram, so it must
// tolerate a watch that already runs and a request still under way.
void HostAppModel::activateCameraExtension()
{
    // Comes before the pending check so that a watch that was cancelled resumes even when no new
    // request is made. A running watch is kept as it is.
    if (!cameraWatch_.isActive())
        cameraWatch_ = rt::every(kCameraWatchInterval, this, [this] { checkCameraProgram(); });
    if (pendingActivation_)
        return;
    logEmbeddedSystemExtensions();
    const auto sink = Settings::virtualCameraSink();
    // Set anew for each activation: a changed sink takes effect at the next start, and a removed
    // one brings back the arguments the activator was made with.
    extensionActivator_->setProgramArguments(sink ? QStringList{QStringLiteral("--sink=") + *sink}
                                                  : extensionArguments_);
    // Must be stored before the request is submitted, because the callbacks installed there
    // compare themselves with this member to decide whether to clear it.
    pendingActivation_ = ExtensionActivator::activationRequest(extensionBundleIdentifier);
    submitExtensionRequest(pendingActivation_, QStringLiteral("激活"));
}

// One tick of the watch. A running program refreshes the published state and the stability clock;
// an ended one gets at most one delayed restart at a time, until the waits are used up.
void HostAppModel::checkCameraProgram()
{
    const pid_t pid = extensionActivator_->startedProgram();
    if (pid <= 0 || StartedPrograms::isStopping())
        return;
    if (StartedPrograms::isRunning(pid)) {
        // A new pid restarts the stability clock but leaves cameraRestarts_ alone. Resetting the
        // count here would let a program that dies right after each start be restarted forever at
        // the shortest wait.
        if (pid != cameraWatched_) {
            cameraWatched_ = pid;
            cameraWatchedSince_ = rt::monotonicNow();
        } else if (rt::monotonicNow() - cameraWatchedSince_ >= kCameraStableAfter) {
            cameraRestarts_ = 0;
        }
        // Lowered only once a program is seen running, so the flag stays up through the wait and
        // the new activation.
        isRoomCameraUnavailable.accept(false);
        return;
    }
    // Ended: started again unless a start is under way or waited for.
    if (pendingActivation_ || cameraRestart_.isActive())
        return;
    // Reached once per end while a restart is waited for or requested. If the request is over and
    // startedProgram() still gives the ended pid, the next tick counts as a further end.
    isRoomCameraUnavailable.accept(true);
    // Giving up leaves the flag raised and the count at its limit; cancelCameraExtensionActivation
    // resets both.
    if (cameraRestarts_ >= int(std::size(kCameraRestartDelays))) {
        appendActivityLog(QStringLiteral("虚拟摄像头程序多次退出，已停止重新启动。"));
        cameraWatch_.cancel();
        return;
    }
    // The count picks the wait and then moves on: ends in quick succession wait 1000, 2000 and
    // 4000 ms, leaving the count at 3, and the fourth end takes the branch above.
    const rt::Millis delay = kCameraRestartDelays[cameraRestarts_++];
    appendActivityLog(QStringLiteral("虚拟摄像头程序已退出，") + QString::number(delay.count()) +
                      QStringLiteral(" 毫秒后重新启动。"));
    cameraRestart_ = rt::after(delay, this, [this] { activateCameraExtension(); });
}

void HostAppModel::cancelCameraExtensionActivation()
{
    // The page is gone: nothing is started again until it shows again.
    cameraWatch_.cancel();
    cameraRestart_.cancel();
    cameraRestarts_ = 0;
    isRoomCameraUnavailable.accept(false);
    // Taken out of the member before cancelling, so a report arriving from the cancelled request
    // no longer matches and cannot clear a later one.
    const auto request = std::exchange(pendingActivation_, nullptr);
    // With no activation pending, isRequestInFlight is left untouched.
    if (!request)
        return;
    extensionActivator_->cancel(request);
    isRequestInFlight.accept(false);
}

QStringList HostAppModel::embeddedExtensionURLs() const { return extensionActivator_->embeddedExtensionPaths(); }

// The first match in the activator's order wins; extensions that cannot be read are skipped. The
// folder is read afresh on each call.
std::optional<QString> HostAppModel::matchingExtensionURL() const
{
    for (const QString& path : embeddedExtensionURLs()) {
        const auto extension = ExtensionActivator::readExtension(path);
        if (extension && extension->bundleIdentifier == extensionBundleIdentifier)
            return path;
    }
    return std::nullopt;
}

void HostAppModel::logEmbeddedSystemExtensions()
{
    const QStringList paths = embeddedExtensionURLs();
    if (paths.isEmpty()) {
        appendActivityLog(QStringLiteral("系统扩展目录为空：") + extensionActivator_->extensionsFolder());
        return;
    }
    QStringList labels;
    for (const QString& path : paths) {
        // An unreadable extension is still listed, with the placeholder in place of its id, so the
        // log shows that it is there.
        const auto extension = ExtensionActivator::readExtension(path);
        labels << QFileInfo(path).fileName() + QStringLiteral(" [") +
                      (extension ? extension->bundleIdentifier : kUnknownBundleIdentifier) + QLatin1Char(']');
    }
    appendActivityLog(QStringLiteral("检测到嵌入扩展：") + labels.join(QStringLiteral("，")));
    if (const auto match = matchingExtensionURL())
        appendActivityLog(QStringLiteral("将使用匹配的扩展：") + *match);
    else
        appendActivityLog(QStringLiteral("没有找到 bundle id 为 ") + extensionBundleIdentifier +
                          QStringLiteral(" 的扩展。"));
}

// Installs the callbacks and hands the request to the activator. The request must not be null, and
// callbacks already set on it are replaced.
void HostAppModel::submitExtensionRequest(const std::shared_ptr<ExtensionActivationRequest>& request,
                                          const QString& action)
{
    isRequestInFlight.accept(true);
    const QPointer<HostAppModel> self(this);
    // The page's own request is no longer pending once it ends.
    const auto ended = [self, request = std::weak_ptr<ExtensionActivationRequest>(request)] {
        if (self && self->pendingActivation_ && self->pendingActivation_ == request.lock())
            self->pendingActivation_.reset();
    };
    // The answer is given even when the model is gone; only the log line depends on it.
    request->actionForReplacingExtension = [self](const ExtensionProperties& existing,
                                                  const ExtensionProperties& extension) {
        if (self)
            self->requestActionForReplacingExtension(existing, extension);
        // Always the embedded one, whatever the versions.
        return ExtensionActivationRequest::ReplacementAction::replace;
    };
    request->needsUserApproval = [self] {
        if (self)
            self->requestNeedsUserApproval();
    };
    // The pending request is cleared first, so whatever reacts to the published result can already
    // activate again.
    request->didFinishWithResult = [self, ended](int result) {
        ended();
        if (self)
            self->requestDidFinishWithResult(result);
    };
    request->didFailWithError = [self, ended](const ExtensionActivationError& error) {
        ended();
        if (self)
            self->requestDidFailWithError(error);
    };
    request->foundProperties = [self](const std::vector<ExtensionProperties>& properties) {
        if (self)
            self->requestFoundProperties(properties);
    };
    appendActivityLog(QStringLiteral("正在提交") + action + QStringLiteral("请求：") + request->identifier);
    extensionActivator_->submitRequest(request);
}

// Only logs the two versions; the decision to replace is made in the callback.
void HostAppModel::requestActionForReplacingExtension(const ExtensionProperties& existing,
                                                      const ExtensionProperties& extension)
{
    appendActivityLog(QStringLiteral("检测到旧版本扩展，准备从 ") + existing.bundleVersion + QStringLiteral(" 替换为 ") +
                      extension.bundleVersion + QStringLiteral("。"));
}

// The request stays in flight and pending here; finishing or failing ends the wait.
void HostAppModel::requestNeedsUserApproval()
{
    // Here the approval a camera extension waits for is a loopback camera
    // device for the program to write to.
    isWaitingForCameraDevice.accept(true);
    extensionStatus.accept(kApprovalStatus);
    appendActivityLog(QStringLiteral("系统要求用户批准后，扩展才能完成激活。"));
}

void HostAppModel::requestDidFinishWithResult(int result)
{
    isRequestInFlight.accept(false);
    isWaitingForCameraDevice.accept(false);
    switch (result) {
    case 0:
        extensionStatus.accept(QStringLiteral("请求已完成"));
        appendActivityLog(QStringLiteral("系统扩展请求已成功完成。"));
        break;
    case 1:
        extensionStatus.accept(QStringLiteral("需要重启后才会生效"));
        appendActivityLog(QStringLiteral("请求已完成，但需要重启 macOS 才会真正生效。"));
        break;
    default:
        extensionStatus.accept(QStringLiteral("系统返回了未知结果"));
        appendActivityLog(QStringLiteral("收到了未知的系统扩展返回结果。"));
        break;
    }
}

// Codes without a text of their own fall back to the error's own description.
QString HostAppModel::extensionFailureText(const ExtensionActivationError& error)
{
    switch (error.code) {
    case ExtensionActivationError::unsupportedParentBundleLocation:
        return QStringLiteral("宿主 App 所在位置不受支持。请把 App 放到 /Applications 后再试。");
    case ExtensionActivationError::extensionNotFound:
        return QStringLiteral("没有在 App 包内找到匹配 bundle id 的系统扩展。请确认扩展已嵌入到 "
                              "Contents/Library/SystemExtensions，并且其 bundle identifier 与宿主请求完全一致。");
    case ExtensionActivationError::authorizationRequired:
        return QStringLiteral("当前操作需要管理员授权，请检查系统弹窗或系统设置。");
    default:
        return error.localizedDescription;
    }
}

void HostAppModel::requestDidFailWithError(const ExtensionActivationError& error)
{
    isRequestInFlight.accept(false);
    isWaitingForCameraDevice.accept(false);
    const QString text = extensionFailureText(error);
    extensionStatus.accept(QStringLiteral("请求失败：") + text);
    appendActivityLog(text);
    // Keeps the raw code, which the readable text above hides.
    appendActivityLog(QStringLiteral("错误详情：domain=") + ExtensionActivationError::domain + QStringLiteral(" code=") +
                      QString::number(error.code));
}

// Only the first entry is reported. For example, enabled with short version 1.2 and bundle version
// 34 gives "已启用（1.2 / build 34）".
void HostAppModel::requestFoundProperties(const std::vector<ExtensionProperties>& properties)
{
    isRequestInFlight.accept(false);
    if (properties.empty()) {
        extensionStatus.accept(QStringLiteral("当前未安装扩展"));
        appendActivityLog(QStringLiteral("当前没有找到匹配的系统扩展。"));
        return;
    }
    const ExtensionProperties& first = properties.front();
    extensionStatus.accept(first.enabled ? QStringLiteral("已启用（") + first.shortVersion + QStringLiteral(" / build ") +
                                               first.bundleVersion + QStringLiteral("）")
                                         : QStringLiteral("已安装，但尚未启用"));
    appendActivityLog(QStringLiteral("扩展状态：启用=") + flagText(first.enabled) + QStringLiteral("，等待批准=") +
                      flagText(first.awaitingUserApproval) + QStringLiteral("，卸载中=") +
                      flagText(first.uninstalling) + QStringLiteral("。"));
}
