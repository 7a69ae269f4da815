/*
 * Shows the page that turns the room-device session on and off, lists the discovered devices and
 * connects to the one picked. The host model holds the session state: its relays drive the rows
 * and notices here, while the switch, the rows and the page's own showing and hiding call back
 * into it. Turning the switch on starts discovery, found devices fill the table, picking one opens
 * its link, and the call starts once that link is up. The host model must be set before
 * loadViewIfNeeded(), because the subscriptions are made there, once. Switching off and hiding the
 * page both go through stopByomSession().
 */
#include "room_device/ByomController.h"

#include "room_device/ByomDeviceCell.h"
#include "room_device/HostAppModel.h"

#include "kit/AlertPresenter.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/QPSwitch.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"
#include "sharing/SpacingRowView.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

const QString ByomController::searchingStatus = QStringLiteral("正在搜索局域网 BYOM 设备");

namespace {
// Leaves the text empty; refreshTexts() and refreshMediaNotice() fill it in, so a language change
// needs no new labels.
QLabel* makeLabel(QWidget* parent, const char* name, const QFont& font, const char* color)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    return label;
}

// `image` is the bare file name: "img_searching" loads ":/sharing/images/img_searching.svg", drawn
// at 120 by 120.
QLabel* makePicture(QWidget* parent, const char* name, const char* image)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(QLatin1String(name));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(svgPixmap(QStringLiteral(":/sharing/images/") + QLatin1String(image) + QStringLiteral(".svg"),
                                 QSize(120, 120)));
    return picture;
}
} // namespace

// Builds the widgets and their layout only. Nothing is subscribed and no text is set until
// loadViewIfNeeded() runs.
ByomController::ByomController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ByomController"));

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(20, 20, 20, 10);
    body->setSpacing(0);
    auto* startRow = new QHBoxLayout();
    lblStartTitle = makeLabel(this, "lblStartTitle", kitFont(QStringLiteral("PingFangSC-Medium"), 15), "#333333");
    swtStart = new QPSwitch(22.0, this);
    swtStart->setObjectName(QStringLiteral("swtStart"));
    startRow->addWidget(lblStartTitle, 1);
    startRow->addWidget(swtStart);
    body->addLayout(startRow);
    lblCameraNotice =
        makeLabel(this, "lblCameraNotice", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#E6A23C");
    lblCameraNotice->hide();
    lblMediaNotice = makeLabel(this, "lblMediaNotice", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#E6A23C");
    lblMediaNotice->hide();
    body->addSpacing(8);
    body->addWidget(lblCameraNotice);
    body->addWidget(lblMediaNotice);
    body->addSpacing(12);
    lblDeviceTitle = makeLabel(this, "lblDeviceTitle", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#999999");
    body->addWidget(lblDeviceTitle);
    body->addSpacing(10);

    deviceTable = new QListWidget(this);
    deviceTable->setObjectName(QStringLiteral("deviceTable"));
    deviceTable->setFrameShape(QFrame::NoFrame);
    deviceTable->setSelectionMode(QAbstractItemView::NoSelection);
    deviceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceTable->setFocusPolicy(Qt::NoFocus);
    deviceTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    deviceTable->setItemDelegate(new SpacingRowView(deviceTable));
    body->addWidget(deviceTable, 1);

    imgSeaching = makePicture(this, "imgSeaching", "img_searching");
    lblSearching = makeLabel(this, "lblSearching", kitFont(QStringLiteral("PingFangSC-Regular"), 13), "#999999");
    imgEmpty = makePicture(this, "imgEmpty", "img_device_empty");
    lblEmpty = makeLabel(this, "lblEmpty", kitFont(QStringLiteral("PingFangSC-Regular"), 13), "#999999");
    for (QLabel* label : {lblSearching, lblEmpty})
        label->setAlignment(Qt::AlignCenter);
    body->addSpacing(0);
    for (QLabel* view : {imgSeaching, lblSearching, imgEmpty, lblEmpty})
        body->addWidget(view);
    body->addStretch(0);
    // Hidden widgets take no room in the layout, so without this filler the rows would spread over
    // the page while the table is hidden. When the table shows, both have stretch 1 and share the
    // spare height.
    auto* filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    body->addWidget(filler, 1);

    // The page paints itself white, and the table and its viewport stay transparent so that this
    // white shows through behind the rows.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    deviceTable->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    deviceTable->viewport()->setAutoFillBackground(false);
}

// Only the subscriptions end here, while the members their handlers use still exist. A running
// session is ended by stopByomSession(), from the switch or from the page being hidden.
ByomController::~ByomController()
{
    pendingCallStart_.dispose();
    cancellables_.dispose();
    observations_.dispose();
}

// Safe to call repeatedly: the flag is set first, so a second call can't subscribe twice and make
// every change be handled twice.
void ByomController::loadViewIfNeeded()
{
    if (loaded_)
        return;
    loaded_ = true;
    setupUI();
    bindEvent();
    refreshTexts();
}

// Clears everything below the switch. The two notices are left out because their own relays decide
// when they show.
void ByomController::setStateViewsHidden()
{
    for (QWidget* view : std::initializer_list<QWidget*>{lblDeviceTitle, imgSeaching, lblSearching, imgEmpty, lblEmpty,
                                                         deviceTable})
        view->hide();
}

void ByomController::setupUI()
{
    // Reported through the callback once the knob has moved, which runs the
    // off reaction once on every load.
    swtStart->setOn(false);
    setStateViewsHidden();
}

// Handlers hold the page through a QPointer, since a report already on its way to the main thread
// may arrive after the page is gone. Without a host model only the switch and the two
// notifications are bound.
void ByomController::bindEvent()
{
    QPointer<ByomController> weak(this);
    swtStart->callback = [weak](bool on) {
        if (weak)
            weak->switchChanged(on);
    };
    if (byomHostModel) {
        cancellables_.insert(byomHostModel->discoveredBYOMDevices.subscribe(
            this, [weak](const QList<BYOMDiscoveredDevice>& list) {
                if (weak)
                    weak->devicesChanged(list);
            }));
        // The value itself is ignored: reloadTable() reads the model's current state for each row.
        // Moving to the main thread comes before the handler because it touches widgets, and
        // repeated equal values are dropped so they cause no reload.
        cancellables_.insert(byomHostModel->isBYOMRTCStarted.asObservable()
                                 .distinctUntilChanged()
                                 .observeOnMain()
                                 .subscribe(this, [weak](bool) {
                                     if (weak)
                                         weak->reloadTable();
                                 }));
        cancellables_.insert(byomHostModel->isWaitingForCameraDevice.asObservable()
                                 .distinctUntilChanged()
                                 .observeOnMain()
                                 .subscribe(this, [weak](bool waiting) {
                                     if (weak)
                                         weak->lblCameraNotice->setVisible(waiting);
                                 }));
        // Both relays share one handler, which reads the two values again, so either one changing
        // yields the full notice.
        for (const rx::Relay<bool>* unavailable :
             {&byomHostModel->isRoomCameraUnavailable, &byomHostModel->isRoomMicrophoneUnavailable})
            cancellables_.insert(unavailable->asObservable().distinctUntilChanged().observeOnMain().subscribe(
                this, [weak](bool) {
                    if (weak)
                        weak->refreshMediaNotice();
                }));
        cancellables_.insert(byomHostModel->isBYOMDeviceAway.asObservable()
                                 .distinctUntilChanged()
                                 .observeOnMain()
                                 .subscribe(this, [weak](bool away) {
                                     if (weak)
                                         weak->deviceAwayChanged(away);
                                 }));
        // Only a change to true is acted on; the flag going back to false stays silent.
        cancellables_.insert(byomHostModel->hasBYOMCallFailed.asObservable()
                                 .distinctUntilChanged()
                                 .observeOnMain()
                                 .subscribe(this, [weak](bool failed) {
                                     if (weak && failed)
                                         weak->callFailed();
                                 }));
    }
    auto& center = rt::NotificationCenter::defaultCenter();
    observations_.insert(center.observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        rt::onMain([weak] {
            if (weak)
                weak->refreshTexts();
        });
    }));
    // Closes the whole top-level window around the page. That hides the page, and hideEvent() then
    // ends the session.
    observations_.insert(center.observe(k_Logout_Notify_Name, this, [weak](const auto&) {
        rt::onMain([weak] {
            if (weak)
                weak->window()->close();
        });
    }));
}

// Runs at load and again on every language change, so a fixed text added to the page belongs here.
// The media notice is composed from the model's state and therefore goes through its own method.
void ByomController::refreshTexts()
{
    lblStartTitle->setText(l10n::text(QStringLiteral("start_byom")));
    swtStart->setAccessibleName(lblStartTitle->text());
    lblDeviceTitle->setText(l10n::text(QStringLiteral("byom_device_desc")));
    lblSearching->setText(l10n::text(QStringLiteral("ifpd_searching")));
    lblEmpty->setText(l10n::text(QStringLiteral("ifpd_empty")));
    lblCameraNotice->setText(l10n::text(QStringLiteral("byom_camera_device_missing")));
    refreshMediaNotice();
}

// Builds the notice from scratch: with both the camera and the microphone unavailable it has two
// lines, with one of them a single line, and with neither the label is hidden and takes no room.
void ByomController::refreshMediaNotice()
{
    QStringList notices;
    if (byomHostModel && byomHostModel->isRoomCameraUnavailable.value())
        notices << l10n::text(QStringLiteral("byom_camera_unavailable"));
    if (byomHostModel && byomHostModel->isRoomMicrophoneUnavailable.value())
        notices << l10n::text(QStringLiteral("byom_microphone_unavailable"));
    lblMediaNotice->setText(notices.join(QLatin1Char('\n')));
    lblMediaNotice->setVisible(!notices.isEmpty());
}

void ByomController::callFailed()
{
    // The row has gone back to Connect; the user learns why.
    reloadTable();
    if (alerts)
        alerts->showTipsAlert(std::nullopt, l10n::text(QStringLiteral("byom_call_failed")),
                              l10n::text(QStringLiteral("know_title")), QString(), QString());
}

void ByomController::deviceAwayChanged(bool away)
{
    // A room device that went away feeds nothing: what captured or played
    // there moves to the default devices and says so; they come back with it.
    if (away) {
        removedWhileAway_ = true;
        if (removeVirtualAudioDevices)
            removeVirtualAudioDevices();
    } else if (std::exchange(removedWhileAway_, false) && swtStart->isOn() && installVirtualAudioDriver) {
        installVirtualAudioDriver();
    }
}

// Off hides the list area and ends the session. On shows the searching views first and then starts
// discovery; the table itself waits for devicesChanged() to bring a device.
void ByomController::switchChanged(bool on)
{
    if (!on) {
        setStateViewsHidden();
        stopByomSession();
        return;
    }
    lblDeviceTitle->show();
    imgSeaching->show();
    lblSearching->show();
    if (installVirtualAudioDriver)
        installVirtualAudioDriver();
    if (byomHostModel) {
        byomHostModel->byomDiscoveryStatus.accept(searchingStatus);
        byomHostModel->byomDiscoveryService().start();
    }
}

void ByomController::devicesChanged(const QList<BYOMDiscoveredDevice>& list)
{
    // An empty list leaves the views as they are, so the clearing done by stopByomSession()
    // doesn't bring back what switching off has just hidden. The rows still go, as reloadTable()
    // runs either way.
    if (!list.isEmpty()) {
        imgSeaching->hide();
        lblSearching->hide();
        deviceTable->show();
    }
    devices = list;
    reloadTable();
}

// Reached from the switch and from the page being hidden, so it has to cope with a session that
// never started or has already ended.
void ByomController::stopByomSession()
{
    // Dropped before the link is touched, so no later connection report can start a call for a
    // session being ended.
    pendingCallStart_.dispose();
    // Without this, a device coming back after the session ended and the switch was turned on
    // again would install the driver a second time.
    removedWhileAway_ = false;
    // Nobody would feed them: what plays or captures there moves elsewhere.
    if (removeVirtualAudioDevices)
        removeVirtualAudioDevices();
    if (!byomHostModel)
        return;
    byomHostModel->stopVirtualMicrophoneOutput();
    byomHostModel->stopBYOMRTC();
    byomHostModel->disconnectBYOMTCP();
    // Discovery stops before the list is cleared; the other way round, a search still running
    // could fill it again.
    byomHostModel->byomDiscoveryService().stop();
    byomHostModel->clearBYOMDevices();
}

// Brings the table in line with `devices`, reusing rows and cells where they exist and configuring
// each one afresh.
void ByomController::reloadTable()
{
    // Set only while the link is up, so a device that is picked but not yet connected isn't passed
    // to the cells as selected.
    std::optional<QString> selected;
    if (byomHostModel && byomHostModel->isBYOMTCPConnected.value())
        selected = byomHostModel->selectedBYOMDeviceID.value();
    // takeItem() hands the item to the caller, so it must be deleted here. Going from 5 rows to 3
    // devices removes row 4, then row 3.
    while (deviceTable->count() > devices.size())
        delete deviceTable->takeItem(deviceTable->count() - 1);
    QPointer<ByomController> weak(this);
    for (int row = 0; row < devices.size(); ++row) {
        QListWidgetItem* item = deviceTable->item(row);
        if (!item) {
            // Constructing the item with the table appends it, and since rows are filled in
            // ascending order it lands at index `row`.
            item = new QListWidgetItem(deviceTable);
            item->setFlags(Qt::ItemIsEnabled);
            item->setSizeHint(QSize(0, rowHeight));
        }
        auto* cell = qobject_cast<ByomDeviceCell*>(deviceTable->itemWidget(item));
        if (!cell) {
            cell = new ByomDeviceCell();
            deviceTable->setItemWidget(item, cell);
        }
        cell->configure(devices[row], selected, [weak](const BYOMDiscoveredDevice& device) {
            if (weak)
                weak->connectDevice(device);
        });
        // The row's widget is not in the accessible tree: the row tells what it shows.
        item->setData(Qt::AccessibleTextRole, QStringList{cell->lblName->text(), cell->lblNumber->text(),
                                                          cell->btnConnect->title()}
                                                  .join(QLatin1Char(' ')));
    }
}

// Null for a row outside the table, as item() returns null there, and for a row without a device
// cell.
ByomDeviceCell* ByomController::cellAt(int row) const
{
    QListWidgetItem* item = deviceTable->item(row);
    return item ? qobject_cast<ByomDeviceCell*>(deviceTable->itemWidget(item)) : nullptr;
}

// Picking another device replaces the wait for the previous one, so at most one call start is
// pending.
void ByomController::connectDevice(const BYOMDiscoveredDevice& device)
{
    pendingCallStart_.dispose();
    if (!byomHostModel)
        return;
    byomHostModel->selectBYOMDevice(device);
    byomHostModel->connectSelectedBYOMDevice();
    // The call starts once this device's link is up, however long that takes.
    const QString id = device.id();
    QPointer<ByomController> weak(this);
    // Shared with the handler, which may run while subscribe() is still executing.
    // `pendingCallStart_` doesn't hold the new subscription at that point, so disposing it inside
    // the handler wouldn't end this one; the flag blocks a second start and lets the check after
    // subscribe() dispose it.
    auto started = std::make_shared<bool>(false);
    pendingCallStart_ = byomHostModel->isBYOMTCPConnected.subscribe([weak, id, started](bool connected) {
        if (!connected || *started || !weak || !weak->byomHostModel)
            return;
        // The link may belong to another device by now: if A was awaited and B is selected when
        // the report comes, the call isn't started and the wait goes on.
        const auto selected = weak->byomHostModel->selectedBYOMDeviceID.value();
        if (!selected || *selected != id)
            return;
        *started = true;
        weak->pendingCallStart_.dispose();
        weak->byomHostModel->startBYOMRTC();
    });
    if (*started)
        pendingCallStart_.dispose();
}

// True while a picked device's link is awaited; false again once the call has been started or the
// session stopped.
bool ByomController::hasPendingCallStart() const
{
    return !pendingCallStart_.isDisposed();
}

void ByomController::viewDidAppear()
{
    if (byomHostModel)
        byomHostModel->activateCameraExtension();
}

// The session ends before the camera activation is cancelled, and `didDisappear` is told last,
// when both are done.
void ByomController::viewDidDisappear()
{
    stopByomSession();
    // The camera program is started again when the page shows again.
    if (byomHostModel)
        byomHostModel->cancelCameraExtensionActivation();
    if (didDisappear)
        didDisappear();
}

void ByomController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when the window is minimised or restored.
    // Leaving them out here and in hideEvent() keeps a running call alive while the window is
    // minimised.
    if (!event->spontaneous())
        viewDidAppear();
}

void ByomController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        viewDidDisappear();
}
