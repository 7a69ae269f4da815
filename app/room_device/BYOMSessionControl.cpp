/*
 * Drives the link to a chosen device and the call that runs over it. Its state is split between
 * the flags here and the model's published values, and its waits are work items of the model. A
 * connect arms automatic reconnecting; a loss then tears the call down and schedules the next
 * attempt. A call lost with the link is restarted once the device's lists arrive, one that failed
 * on its own after a short delay. A start sends the device selection, then the start event, and
 * makes an offer unless the device's own comes first.
 */
#include "room_device/BYOMSessionControl.h"

#include "room_device/HostAppModel.h"
#include "roomwire/BYOMFrame.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace {

using WorkItem = HostAppModel::WorkItem;
using namespace std::chrono_literals;

constexpr rt::Millis kOfferDelay = 350ms;
// handleBYOMAnswerTimeout() spells out the 5 seconds as fixed text, so a change here needs one
// there too.
constexpr rt::Millis kAnswerTimeout = 5000ms;
// Used both after a call failed on a live link and after the device's lists came back on a new
// one.
constexpr rt::Millis kRestoreDelay = 2000ms;
// A call whose device sends no picture or sound by then has failed, however
// often it was restored meanwhile.
constexpr rt::Millis kMediaStartBound = 30000ms;

// The wait before reconnect attempt `attempt` (counted from 0).
rt::Millis reconnectDelay(int attempt)
{
    switch (attempt) {
    case 0:
        return 5s;
    case 1:
        return 10s;
    case 2:
        return 20s;
    default:
        return 30s;
    }
}

} // namespace

bool BYOMSessionControl::isLinkConnected() const
{
    // disconnectBYOMTCP() lowers this value itself, so the link counts as down even before its
    // loss report arrives.
    return model_.isBYOMTCPConnected.value();
}

// Looks the selected id up in the current discovery list. A selected device that has dropped out
// of that list gives nothing, even while its link is still up.
std::optional<BYOMDiscoveredDevice> BYOMSessionControl::selectedBYOMDevice() const
{
    const auto id = model_.selectedBYOMDeviceID.value();
    if (!id)
        return std::nullopt;
    // Held in a local so that both iterators belong to one list that lives until `it` is read.
    const QList<BYOMDiscoveredDevice> devices = model_.discoveredBYOMDevices.value();
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id() == *id; });
    if (it == devices.end())
        return std::nullopt;
    return *it;
}

void BYOMSessionControl::handleDiscoveredDevicesChanged(const QList<BYOMDiscoveredDevice>& devices)
{
    model_.discoveredBYOMDevices.accept(devices);
    const int count = int(devices.size());
    // Only a change in the number is logged. The count starts at 0, so a first empty list logs
    // nothing, and neither does one device replaced by another.
    if (count != lastLoggedBYOMDeviceCount) {
        lastLoggedBYOMDeviceCount = count;
        model_.appendActivityLog(QStringLiteral("BYOM 设备列表已刷新：") + QString::number(count) +
                                 QStringLiteral(" 台。"));
    }
    if (devices.isEmpty()) {
        // The link stays as it is.
        model_.selectedBYOMDeviceID.accept(std::nullopt);
        model_.byomDiscoveryStatus.accept(QStringLiteral("暂未发现 BYOM 设备"));
        return;
    }
    const auto selected = model_.selectedBYOMDeviceID.value();
    if (selected && std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id() == *selected; })) {
        model_.byomDiscoveryStatus.accept(QStringLiteral("已发现 ") + QString::number(count) +
                                          QStringLiteral(" 台 BYOM 设备，当前选择 ") + *selected);
        return;
    }
    // The selection was empty or its device is gone from the list: the first entry takes its
    // place. This changes the selection only and opens no link.
    const BYOMDiscoveredDevice& first = devices.first();
    model_.selectedBYOMDeviceID.accept(first.id());
    model_.byomDiscoveryStatus.accept(QStringLiteral("已发现 ") + QString::number(count) +
                                      QStringLiteral(" 台 BYOM 设备，已选择 ") + first.deviceName +
                                      QStringLiteral("（") + first.id() + QStringLiteral("）"));
}

void BYOMSessionControl::selectBYOMDevice(const BYOMDiscoveredDevice& device)
{
    const auto selected = model_.selectedBYOMDeviceID.value();
    // Another device ends the link or the connect under way. Choosing the device that is already
    // selected leaves a running link alone.
    if ((!selected || *selected != device.id()) &&
        (model_.isBYOMTCPConnected.value() || model_.isConnectingBYOMTCP.value()))
        disconnectBYOMTCP();
    model_.selectedBYOMDeviceID.accept(device.id());
    model_.byomDiscoveryStatus.accept(QStringLiteral("已选择 ") + device.deviceName + QStringLiteral("（") +
                                      device.id() + QStringLiteral("）"));
    model_.appendActivityLog(QStringLiteral("已选择 BYOM 设备：") + device.deviceName + QStringLiteral("，地址 ") +
                             device.id() + QStringLiteral("。"));
}

void BYOMSessionControl::clearBYOMDevices()
{
    model_.selectedBYOMDeviceID.accept(std::nullopt);
    model_.discoveredBYOMDevices.accept({});
    model_.byomDiscoveryStatus.accept(QStringLiteral("已清空 BYOM 设备列表"));
    // Clearing the list ends the link too, unlike a discovery that merely comes back empty.
    disconnectBYOMTCP();
    model_.byomDiscoveryService().clearDevices();
}

void BYOMSessionControl::connectSelectedBYOMDevice()
{
    const auto device = selectedBYOMDevice();
    if (!device) {
        model_.byomTCPStatus.accept(QStringLiteral("请先在左侧选择一个 BYOM 设备"));
        model_.appendActivityLog(QStringLiteral("未选择 BYOM 设备，无法建立 TCP 连接。"));
        return;
    }
    model_.isConnectingBYOMTCP.accept(true);
    model_.byomTCPStatus.accept(QStringLiteral("正在连接 ") + device->id());
    model_.hasBYOMCallFailed.accept(false);
    // Armed before the connect is issued, so a first attempt that fails is retried just like a
    // lost link, after 5 s.
    shouldAutoReconnectBYOM = true;
    isIntentionalBYOMDisconnect = false;
    // Kept apart from the selection, which an empty discovery list clears; scheduleBYOMReconnect()
    // falls back on it.
    lastBYOMConnectionTarget = device;
    byomReconnectAttempt = 0;
    model_.cancelWorkItem(WorkItem::reconnect);
    clearRemoteBYOMDevices();
    connectLink(*device);
}

// The user's connect and the automatic one both come through here, so that the loss reports still
// owed are marked as stale each time. For example, a disconnect followed at once by a connect
// leaves both counters at 1; the old link's report takes both to 0 and is dropped, and the next
// loss is taken as the new link's own.
void BYOMSessionControl::connectLink(const BYOMDiscoveredDevice& device)
{
    staleDisconnectReports = pendingDisconnectReports;
    model_.byomTCPClientService().connect(device);
}

void BYOMSessionControl::disconnectBYOMTCP()
{
    // A failure told is over with the session it ended.
    model_.hasBYOMCallFailed.accept(false);
    model_.isBYOMDeviceAway.accept(false);
    // These flags go down before the client and the link are told to stop, so that reports which
    // follow find nothing to reconnect or restore.
    shouldAutoReconnectBYOM = false;
    isIntentionalBYOMDisconnect = true;
    shouldRestoreBYOMRTCOnReconnect = false;
    isBYOMRTCWanted = false;
    model_.cancelWorkItem(WorkItem::reconnect);
    model_.cancelWorkItem(WorkItem::rtcRestart);
    model_.isConnectingBYOMTCP.accept(false);
    model_.isBYOMTCPConnected.accept(false);
    model_.isBYOMRTCStarted.accept(false);
    model_.byomRTCStatus.accept(QStringLiteral("RTC 尚未建立"));
    model_.cancelWorkItem(WorkItem::offer);
    model_.cancelWorkItem(WorkItem::answerTimeout);
    endMediaWait();
    hasReceivedRemoteBYOMOffer = false;
    // Has to come before clearRemoteBYOMDevices(), which empties the selections read here.
    rememberRemoteBYOMSelection();
    model_.byomWebRTCClient().stop();
    model_.dropPendingRTCDirectFrame();
    model_.videoOutputService().stopOutput(QStringLiteral("BYOM WebRTC 已断开"));
    model_.stopRemoteAudioOutput(QStringLiteral("BYOM WebRTC 已断开，虚拟麦克风已停止"));
    clearRemoteBYOMDevices();
    // The link reports the loss; the handler sees it was asked for.
    ++pendingDisconnectReports;
    // Comes after the count is raised: a report that arrived with the count still at 0 would not
    // be matched to this disconnect.
    model_.byomTCPClientService().disconnect();
}

// Handles both directions of a link change. Coming up only settles the state and stops the
// reconnect timer; the call is not touched until the lists arrive. Going down ends the call's
// media and timers, then either schedules a reconnect or drops the wish for the call.
void BYOMSessionControl::handleTCPConnectionStateChange(bool isConnected, const QString& message)
{
    if (!isConnected && pendingDisconnectReports > 0) {
        --pendingDisconnectReports;
        // The old link's goodbye while a new connect is under way.
        if (staleDisconnectReports > 0) {
            --staleDisconnectReports;
            return;
        }
    }
    // Read before the value is overwritten below: a failed connect must not mark as away a device
    // that was never reached. While attempts keep failing after a real loss, the mark stays as it
    // is.
    const bool wasConnected = model_.isBYOMTCPConnected.value();
    model_.isConnectingBYOMTCP.accept(false);
    // Lowered before the WebRTC client is stopped further down, so that a failure it reports then
    // does not schedule a restore over a dead link.
    model_.isBYOMTCPConnected.accept(isConnected);
    model_.byomTCPStatus.accept(message);
    if (isConnected) {
        model_.isBYOMDeviceAway.accept(false);
        // A restore waits for the device's lists.
        model_.cancelWorkItem(WorkItem::reconnect);
        byomReconnectAttempt = 0;
        return;
    }

    // A lost link and a failed connect look alike.
    const bool willReconnect = shouldAutoReconnectBYOM && !isIntentionalBYOMDisconnect;
    // Away once a device that was connected is lost; until it is back.
    if (!willReconnect)
        model_.isBYOMDeviceAway.accept(false);
    else if (wasConnected)
        model_.isBYOMDeviceAway.accept(true);
    if (willReconnect) {
        rememberRemoteBYOMSelection();
        // A call counts when it was started here or is merely running, as after an offer from the
        // device. The old value is kept in the OR because the running state is cleared below:
        // without it, a second failed attempt would forget a call that was only running.
        shouldRestoreBYOMRTCOnReconnect =
            shouldRestoreBYOMRTCOnReconnect || isBYOMRTCWanted || model_.isBYOMRTCStarted.value();
    }
    model_.cancelWorkItem(WorkItem::offer);
    model_.cancelWorkItem(WorkItem::answerTimeout);
    // A restore planned for the old link is void; the one after a reconnect is planned by
    // handleRemoteCapabilitiesChanged().
    model_.cancelWorkItem(WorkItem::rtcRestart);
    // The lost link shows; the restored call waits for its media afresh.
    endMediaWait();
    hasReceivedRemoteBYOMOffer = false;
    model_.byomWebRTCClient().stop();
    model_.dropPendingRTCDirectFrame();
    model_.videoOutputService().stopOutput(QStringLiteral("BYOM TCP 已断开，RTC 已停止"));
    model_.stopRemoteAudioOutput(QStringLiteral("BYOM TCP 已断开，虚拟麦克风已停止"));
    model_.isBYOMRTCStarted.accept(false);
    clearRemoteBYOMDevices();
    if (willReconnect) {
        // Replaces the status set above with the countdown to the next attempt.
        scheduleBYOMReconnect(message);
    } else {
        shouldRestoreBYOMRTCOnReconnect = false;
        isBYOMRTCWanted = false;
    }
    // The mark covers one loss only; a later one is judged afresh.
    isIntentionalBYOMDisconnect = false;
}

void BYOMSessionControl::scheduleBYOMReconnect(const QString& reason)
{
    if (!shouldAutoReconnectBYOM)
        return;
    std::optional<BYOMDiscoveredDevice> target = selectedBYOMDevice();
    // An empty or changed discovery list may no longer hold the selected device; the last target
    // still allows a retry.
    if (!target)
        target = lastBYOMConnectionTarget;
    if (!target) {
        model_.appendActivityLog(QStringLiteral("BYOM TCP 已断开，但没有可用于自动重连的设备。"));
        return;
    }
    lastBYOMConnectionTarget = target;
    model_.cancelWorkItem(WorkItem::reconnect);
    // The count is read before it is raised: the first loss reads 0, waits 5 s and leaves 1, so
    // the next failure waits 10 s.
    const rt::Millis delay = reconnectDelay(byomReconnectAttempt);
    ++byomReconnectAttempt;
    // The cast drops fractions; the delays are whole seconds, so the texts give the exact wait.
    const QString seconds = QString::number(std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    model_.byomTCPStatus.accept(QStringLiteral("TCP 已断开，") + seconds + QStringLiteral(" 秒后自动重连 ") +
                                target->id());
    model_.appendActivityLog(QStringLiteral("BYOM TCP 异常断开：") + reason + QStringLiteral("。") + seconds +
                             QStringLiteral(" 秒后自动重连 ") + target->id() + QStringLiteral("。"));
    // The device is copied into the work item, because `target` is gone by the time it runs.
    model_.scheduleWorkItem(WorkItem::reconnect, delay,
                            [this, device = *target](HostAppModel&) { performBYOMReconnect(device); });
}

// Does not reset the attempt count. Only an established link or the user's connect does, so
// failures in a row keep lengthening the wait up to 30 s.
void BYOMSessionControl::performBYOMReconnect(const BYOMDiscoveredDevice& target)
{
    if (!shouldAutoReconnectBYOM)
        return;
    // The discovery table may know the device better by now.
    BYOMDiscoveredDevice device = target;
    const QList<BYOMDiscoveredDevice> devices = model_.discoveredBYOMDevices.value();
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id() == target.id(); });
    if (it != devices.end())
        device = *it;
    // Puts the selection back on the target if an empty list cleared it during the wait.
    model_.selectedBYOMDeviceID.accept(device.id());
    lastBYOMConnectionTarget = device;
    model_.isConnectingBYOMTCP.accept(true);
    model_.byomTCPStatus.accept(QStringLiteral("正在自动重连 ") + device.id());
    model_.appendActivityLog(QStringLiteral("正在自动重连 BYOM TCP：") + device.id() + QStringLiteral("。"));
    connectLink(device);
}

// Publishes the device's lists, chooses an entry from each, and is the point where a call lost
// with the link is brought back. It waits for the lists because a start sends the selected
// devices, which are looked up in them.
void BYOMSessionControl::handleRemoteCapabilitiesChanged(const BYOMRemoteDeviceCapabilities& capabilities)
{
    model_.remoteBYOMCameras.accept(capabilities.cameras);
    model_.remoteBYOMMicrophones.accept(capabilities.microphones);
    model_.remoteBYOMSpeakers.accept(capabilities.speakers);
    // After a loss the selections are empty, so the remembered id is what brings the earlier
    // choice back. If the device no longer offers it, the first entry is taken.
    const auto pick = [](const rx::Relay<std::optional<QString>>& selection, const std::optional<QString>& remembered,
                         const QList<BYOMRemoteMediaDevice>& devices) {
        selection.accept(pickRemoteDeviceID(remembered ? remembered : selection.value(), devices));
    };
    pick(model_.selectedRemoteBYOMCameraID, lastRemoteBYOMCameraID, capabilities.cameras);
    pick(model_.selectedRemoteBYOMMicrophoneID, lastRemoteBYOMMicrophoneID, capabilities.microphones);
    pick(model_.selectedRemoteBYOMSpeakerID, lastRemoteBYOMSpeakerID, capabilities.speakers);
    model_.byomTCPStatus.accept(QStringLiteral("已获取远端设备列表：摄像头 ") +
                                QString::number(capabilities.cameras.size()) + QStringLiteral("，麦克风 ") +
                                QString::number(capabilities.microphones.size()) + QStringLiteral("，扬声器 ") +
                                QString::number(capabilities.speakers.size()));
    if (shouldRestoreBYOMRTCOnReconnect && isLinkConnected()) {
        // Lowered right away, not at the restart 2 s later, so that a second list report in
        // between does not plan another restore.
        shouldRestoreBYOMRTCOnReconnect = false;
        model_.appendActivityLog(QStringLiteral("TCP 已恢复，准备自动恢复 BYOM WebRTC。"));
        scheduleBYOMRTCRestore(QStringLiteral("TCP 重连后恢复 RTC"));
    }
}

std::optional<QString> BYOMSessionControl::pickRemoteDeviceID(const std::optional<QString>& preferred,
                                                              const QList<BYOMRemoteMediaDevice>& devices)
{
    if (preferred &&
        std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == *preferred; }))
        return preferred;
    if (devices.isEmpty())
        return std::nullopt;
    return devices.first().id;
}

// Turns a selected id into its full entry. Unlike pickRemoteDeviceID() it does not fall back on
// the first entry: an id missing from the list gives nothing.
std::optional<BYOMRemoteMediaDevice>
BYOMSessionControl::selectedRemoteBYOMDevice(const QList<BYOMRemoteMediaDevice>& devices,
                                             const std::optional<QString>& selectedID)
{
    if (!selectedID)
        return std::nullopt;
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == *selectedID; });
    if (it == devices.end())
        return std::nullopt;
    return *it;
}

// Overwrites an id only when something is selected. Several losses in a row call this with
// selections already cleared, and the ids from the first one survive.
void BYOMSessionControl::rememberRemoteBYOMSelection()
{
    if (const auto id = model_.selectedRemoteBYOMCameraID.value())
        lastRemoteBYOMCameraID = id;
    if (const auto id = model_.selectedRemoteBYOMMicrophoneID.value())
        lastRemoteBYOMMicrophoneID = id;
    if (const auto id = model_.selectedRemoteBYOMSpeakerID.value())
        lastRemoteBYOMSpeakerID = id;
}

// Empties lists and selections together, so that no selection points into the lists of a device
// that is gone.
void BYOMSessionControl::clearRemoteBYOMDevices()
{
    model_.remoteBYOMCameras.accept({});
    model_.remoteBYOMMicrophones.accept({});
    model_.remoteBYOMSpeakers.accept({});
    model_.selectedRemoteBYOMCameraID.accept(std::nullopt);
    model_.selectedRemoteBYOMMicrophoneID.accept(std::nullopt);
    model_.selectedRemoteBYOMSpeakerID.accept(std::nullopt);
}

// Also a step of each start, where it tells the device its camera, microphone and speaker before
// the start event. A kind without a valid selection is passed as empty.
void BYOMSessionControl::sendRemoteBYOMDeviceSelection()
{
    if (!isLinkConnected()) {
        model_.byomTCPStatus.accept(QStringLiteral("请先建立 TCP 连接"));
        return;
    }
    model_.byomTCPClientService().sendChangeDevice(
        selectedRemoteBYOMDevice(model_.remoteBYOMCameras.value(), model_.selectedRemoteBYOMCameraID.value()),
        selectedRemoteBYOMDevice(model_.remoteBYOMMicrophones.value(), model_.selectedRemoteBYOMMicrophoneID.value()),
        selectedRemoteBYOMDevice(model_.remoteBYOMSpeakers.value(), model_.selectedRemoteBYOMSpeakerID.value()));
    model_.byomTCPStatus.accept(QStringLiteral("已发送远端设备切换指令"));
}

// Starts a call for the user and for a restore alike. Needs a connected link; without one it
// changes only the status text. Leftover timers go first, so that an offer or restart planned for
// an earlier call cannot fire into this one.
void BYOMSessionControl::startBYOMRTC()
{
    if (!isLinkConnected()) {
        model_.byomRTCStatus.accept(QStringLiteral("请先建立 TCP 连接"));
        return;
    }
    model_.cancelWorkItem(WorkItem::offer);
    model_.cancelWorkItem(WorkItem::answerTimeout);
    model_.cancelWorkItem(WorkItem::rtcRestart);
    hasReceivedRemoteBYOMOffer = false;
    isBYOMRTCWanted = true;
    // This start is the restore; lists reported from now on restart nothing.
    shouldRestoreBYOMRTCOnReconnect = false;
    sendRemoteBYOMDeviceSelection();
    // A restore keeps the wait of the call it restores.
    isMediaFlowing = false;
    model_.expectRemoteMedia();
    // With a start at 0 s, a failure at 10 s and a restart at 12 s, the pending wait still ends at
    // 30 s, leaving the restored call 18 s to bring media.
    if (!model_.hasPendingWorkItem(WorkItem::mediaStart))
        model_.scheduleWorkItem(WorkItem::mediaStart, kMediaStartBound,
                                [this](HostAppModel&) { handleBYOMMediaTimeout(); });
    model_.videoOutputService().startOutput(QStringLiteral("正在接收 BYOM WebRTC 视频流"));
    model_.prepareRemoteAudioOutput();
    model_.byomTCPClientService().sendJSON(nlohmann::json::object({{"Event", "StartRTCCall"}}));
    model_.byomTCPClientService().reportRTCState(true, QStringLiteral("已发送建立 RTC 连接请求"));
    model_.byomRTCStatus.accept(QStringLiteral("已通知远端开始 RTC，正在准备 WebRTC Offer"));
    // The delay gives the device 350 ms to be first with an offer; handleRemoteOfferSDP() then
    // cancels this item.
    model_.scheduleWorkItem(WorkItem::offer, kOfferDelay, [this](HostAppModel&) { createBYOMOfferIfNeeded(); });
}

void BYOMSessionControl::createBYOMOfferIfNeeded()
{
    if (!isLinkConnected()) {
        model_.byomRTCStatus.accept(QStringLiteral("TCP 已断开，无法创建 WebRTC Offer"));
        return;
    }
    if (hasReceivedRemoteBYOMOffer) {
        model_.appendActivityLog(QStringLiteral("已收到远端 Offer，跳过本地 Offer 创建。"));
        return;
    }
    // The SDP is not available here: it comes back through handleLocalOfferSDP(), which sends it
    // to the device.
    model_.byomWebRTCClient().createOffer();
    model_.byomRTCStatus.accept(QStringLiteral("正在创建 WebRTC Offer"));
}

void BYOMSessionControl::handleLocalOfferSDP(const QString& sdp)
{
    model_.byomTCPClientService().sendSignalling(BYOMFrame::offerSDPDataType, sdp);
    // The 5 s run from the sending of the offer, not from the request to create it.
    armBYOMAnswerTimeout();
}

void BYOMSessionControl::armBYOMAnswerTimeout()
{
    model_.scheduleWorkItem(WorkItem::answerTimeout, kAnswerTimeout,
                            [this](HostAppModel&) { handleBYOMAnswerTimeout(); });
}

// Only reports. The call goes on, a late answer is still passed on by handleRemoteAnswerSDP(), and
// it is the media wait that ends a call for good.
void BYOMSessionControl::handleBYOMAnswerTimeout()
{
    model_.appendActivityLog(QStringLiteral("已等待 5 秒仍未收到远端 Answer SDP。请确认设备端是否接受当前 WebRTC "
                                            "Offer，或设备端是否返回了错误 JSON。"));
    model_.byomRTCStatus.accept(QStringLiteral("未收到远端 Answer SDP"));
}

void BYOMSessionControl::handleRemoteOfferSDP(const QString& sdp)
{
    hasReceivedRemoteBYOMOffer = true;
    // Read before the item is cancelled. An offer 200 ms after the start finds it pending and logs
    // the skip; one after 600 ms finds it already run, logs no skip and is handed over all the
    // same.
    const bool offerPending = model_.hasPendingWorkItem(WorkItem::offer);
    model_.cancelWorkItem(WorkItem::offer);
    model_.cancelWorkItem(WorkItem::answerTimeout);
    model_.appendActivityLog(QStringLiteral("TCP 收到远端 Offer SDP，交给 WebRTC 生成 Answer。"));
    // The device was first: our own offer is not made.
    if (offerPending)
        model_.appendActivityLog(QStringLiteral("已收到远端 Offer，跳过本地 Offer 创建。"));
    model_.byomWebRTCClient().handleRemoteOffer(sdp);
}

void BYOMSessionControl::handleRemoteAnswerSDP(const QString& sdp)
{
    model_.cancelWorkItem(WorkItem::answerTimeout);
    model_.appendActivityLog(QStringLiteral("TCP 收到远端 Answer SDP，交给 WebRTC 设置远端描述。"));
    model_.byomWebRTCClient().handleRemoteAnswer(sdp);
}

// Ends the call but keeps the link, and leaves automatic reconnecting armed. With both call flags
// cleared, a later loss brings back the link alone.
void BYOMSessionControl::stopBYOMRTC()
{
    model_.byomRTCStatus.accept(QStringLiteral("正在停止 RTC"));
    model_.cancelWorkItem(WorkItem::offer);
    model_.cancelWorkItem(WorkItem::answerTimeout);
    endMediaWait();
    hasReceivedRemoteBYOMOffer = false;
    shouldRestoreBYOMRTCOnReconnect = false;
    // Cleared before the client is stopped, so that a state report caused by the stop is not taken
    // for a failure to recover from.
    isBYOMRTCWanted = false;
    model_.cancelWorkItem(WorkItem::rtcRestart);
    rememberRemoteBYOMSelection();
    model_.byomWebRTCClient().stop();
    model_.byomTCPClientService().sendJSON(nlohmann::json::object({{"Event", "StopRTCCall"}}));
    model_.byomTCPClientService().reportRTCState(false, QStringLiteral("已发送停止 RTC 请求"));
    model_.dropPendingRTCDirectFrame();
    model_.videoOutputService().stopOutput(QStringLiteral("BYOM WebRTC 已停止"));
    model_.stopRemoteAudioOutput(QStringLiteral("BYOM WebRTC 已停止，虚拟麦克风已停止"));
    model_.isBYOMRTCStarted.accept(false);
    model_.byomRTCStatus.accept(QStringLiteral("BYOM WebRTC 已停止"));
}

void BYOMSessionControl::handleWebRTCStateChange(bool isStarted, const QString& message)
{
    model_.isBYOMRTCStarted.accept(isStarted);
    model_.byomRTCStatus.accept(message);
    // A failure is recognised by its text alone, \"失败\" (failed) or \"断开\" (disconnected).
    // Rewording those messages where they are made would silently end the automatic restore.
    const bool failed = message.contains(QStringLiteral("失败")) || message.contains(QStringLiteral("断开"));
    // Restores only a call the user still wants, on a live link. When the link itself is down, its
    // own loss handling brings the call back.
    if (isStarted || !failed || !shouldAutoReconnectBYOM || !isBYOMRTCWanted || !isLinkConnected())
        return;
    model_.stopRemoteAudioOutput(QStringLiteral("WebRTC 异常断开，等待自动恢复虚拟麦克风"));
    // The restored call has to bring media within the bound again.
    if (isMediaFlowing) {
        isMediaFlowing = false;
        model_.scheduleWorkItem(WorkItem::mediaStart, kMediaStartBound,
                                [this](HostAppModel&) { handleBYOMMediaTimeout(); });
    }
    scheduleBYOMRTCRestore(message);
}

void BYOMSessionControl::scheduleBYOMRTCRestore(const QString& reason)
{
    if (!shouldAutoReconnectBYOM || !isLinkConnected())
        return;
    model_.byomRTCStatus.accept(QStringLiteral("RTC 已断开，准备自动恢复"));
    model_.appendActivityLog(QStringLiteral("BYOM RTC 需要自动恢复：") + reason + QStringLiteral("。"));
    model_.scheduleWorkItem(WorkItem::rtcRestart, kRestoreDelay, [this](HostAppModel&) { performBYOMRTCRestore(); });
}

void BYOMSessionControl::performBYOMRTCRestore()
{
    if (!shouldAutoReconnectBYOM || !isLinkConnected())
        return;
    model_.appendActivityLog(QStringLiteral("正在自动恢复 BYOM RTC。"));
    rememberRemoteBYOMSelection();
    // The old session is closed on this side only. The device gets no stop event, just a new start
    // event from startBYOMRTC().
    model_.byomWebRTCClient().stop();
    startBYOMRTC();
}

// A wait left pending would be taken by startBYOMRTC() for that of the next call, which would then
// fail too early.
void BYOMSessionControl::endMediaWait()
{
    model_.cancelWorkItem(WorkItem::mediaStart);
    isMediaFlowing = false;
}

void BYOMSessionControl::handleRemoteMediaStarted()
{
    // Media still arriving after a stop does not count, and within a running call only the first
    // report is logged.
    if (!isBYOMRTCWanted || isMediaFlowing)
        return;
    isMediaFlowing = true;
    model_.cancelWorkItem(WorkItem::mediaStart);
    model_.appendActivityLog(QStringLiteral("已收到 BYOM 设备的媒体。"));
}

void BYOMSessionControl::handleBYOMMediaTimeout()
{
    const auto device = selectedBYOMDevice();
    model_.appendActivityLog(QStringLiteral("BYOM 通话在 ") +
                             QString::number(std::chrono::duration_cast<std::chrono::seconds>(kMediaStartBound).count()) +
                             QStringLiteral(" 秒内没有收到设备的媒体，已结束通话并断开 ") +
                             (device ? device->id() : QString()) + QStringLiteral("。"));
    // Nothing is retried behind the user's back: the row offers Connect again.
    disconnectBYOMTCP();
    // Both lines have to follow the disconnect, which sets the RTC status back to its idle text
    // and clears the failure mark.
    model_.byomRTCStatus.accept(QStringLiteral("BYOM 通话失败：设备没有发送媒体"));
    model_.hasBYOMCallFailed.accept(true);
}
