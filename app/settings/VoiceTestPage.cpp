#include "settings/VoiceTestPage.h"

#include "settings/AudioLevels.h"
#include "settings/SettingsLooks.h"
#include "settings/VoiceAudio.h"

#include "core/AudioDevicesManager.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "kit/CommonMenuConfig.h"
#include "kit/FlatButton.h"
#include "kit/MaskView.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "kit/base/TapStreams.h"
#include "kit/ButtonExtensions.h"
#include "runtime/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>

namespace {

constexpr int kLeft = 40;
constexpr int kTop = 28;
constexpr int kRowHeight = 142;
constexpr int kPopUpHeight = 30;
constexpr int kBarHeight = 6;
const QColor kBarTrack{0xEE, 0xEE, 0xEE};

QWidget* makeBar(QWidget* parent, const char* name)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background:#017AFF;border-radius:3px;"));
    return bar;
}

QProgressBar* makeIndicator(QWidget* parent, const char* name)
{
    auto* indicator = new QProgressBar(parent);
    indicator->setObjectName(QLatin1String(name));
    indicator->setTextVisible(false);
    indicator->setRange(0, 100);
    indicator->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:3px;}"
                                            "QProgressBar::chunk{background:transparent;}")
                                 .arg(kBarTrack.name()));
    return indicator;
}

} // namespace

VoiceTestPage::VoiceTestPage(SettingsServicesPtr services, const Variant& variant, QWidget* parent)
    : QWidget(parent), config(std::make_shared<CommonMenuConfig>()), services_(std::move(services)),
      variant_(variant)
{
    setObjectName(QLatin1String(variant.objectName));
    config->radius = 2;
    config->presentXOffset = 0;
    config->presentOffset = 0;
    config->edgeInsets = QMarginsF(14, 2, 4, 2);
    config->setContentWidth(menuWidth);
    config->setMenuItemHeight(menuRowHeight);

    lblPlayTitle = new QLabel(this);
    lblPlayTip = new QLabel(this);
    popPlayDevice = new FlatButton(this);
    popPlayDevice->setObjectName(QStringLiteral("popPlayDevice"));
    playIndicator = makeIndicator(this, "playIndicator");
    playIndicatorView = makeBar(this, "playIndicatorView");
    btnPlay = new FlatButton(this);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    lblRecordTitle = new QLabel(this);
    lblRecordTip = new QLabel(this);
    popRecordDevice = new FlatButton(this);
    popRecordDevice->setObjectName(QStringLiteral("popRecordDevice"));
    recordIndicator = makeIndicator(this, "recordIndicator");
    recordIndicatorView = makeBar(this, "recordIndicatorView");
    btnRecord = new FlatButton(this);
    btnRecord->setObjectName(QStringLiteral("btnRecord"));
    styleTestButton(btnPlay, false);
    styleTestButton(btnRecord, true);

    setupUI();
    bindEvent();
    reloadTexts();
    reloadDevices();
}

VoiceTestPage::~VoiceTestPage()
{
    timer.cancel();
    for (auto* menu : {playMenu.get(), recordMenu.get()})
        if (menu && menu->isOpen())
            menu->dismiss(false, false);
    if (engine && engine->isRunning())
        engine->stop();
    engine.reset();
    if (player) {
        player->disconnect(this);
        player->stop();
    }
}

void VoiceTestPage::styleTestButton(FlatButton* button, bool record)
{
    button->setFont(settings_look::regular(14));
    button->setTextColor(settings_look::blue);
    button->setActiveTextColor(record ? QColor(Qt::white) : settings_look::bluePressed);
    button->setButtonColor(Qt::transparent);
    if (record)
        button->setActiveButtonColor(settings_look::blue);
    button->setBorderColor_cus(settings_look::blue);
    QColor activeBorder = record ? settings_look::blue : settings_look::bluePressed;
    if (record)
        activeBorder.setAlphaF(0.5);
    button->setActiveBorderColor(activeBorder);
    button->setBorderWidth_cus(1);
    button->setCornerRadius_cus(4);
    button->applyStateColors(false);
}

void VoiceTestPage::setupUI()
{
    settings_look::setFill(this, Qt::white);
    MaskView::insertAtBottom(this);
    for (QLabel* title : {lblPlayTitle, lblRecordTitle}) {
        title->setFont(settings_look::medium(16));
        settings_look::setTextColor(title, settings_look::title);
    }
    for (QLabel* tip : {lblPlayTip, lblRecordTip}) {
        tip->setFont(settings_look::regular(12));
        settings_look::setTextColor(tip, settings_look::subText);
    }
    playIndicator->setValue(0);
    recordIndicator->setValue(0);
    settings_look::stylePopUp(popPlayDevice);
    settings_look::stylePopUp(popRecordDevice);
    setPlayWidth(0);
    setRecordWidth(0);
    layoutControls();
}

void VoiceTestPage::bindEvent()
{
    QPointer<VoiceTestPage> weak(this);
    disposeBag_.insert(safeDrive(taps(btnPlay), [weak] {
        if (weak)
            weak->preparePlayback1();
    }));
    btnRecord->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (weak)
            weak->recordMouse(type);
    });
    rt::NotificationCenter::defaultCenter().observe(audioDeviceListDidChange, this, [weak](const rt::Notification&) {
        Tools::runOnMain([weak] {
            if (weak)
                weak->reloadDevices();
        });
    });
    settings_look::onLanguageChange(this, [this] { reloadTexts(); });
    for (FlatButton* popUp : {popPlayDevice, popRecordDevice})
        connect(popUp, &QAbstractButton::clicked, this, [weak, popUp] {
            if (weak)
                weak->popUpWillShow(popUp);
        });
}

void VoiceTestPage::reloadTexts()
{
    lblPlayTitle->setText(settings_look::text("voice_playTitle"));
    lblPlayTip->setText(settings_look::text("voice_playTip"));
    btnPlay->setTitle(settings_look::text("voice_play"));
    lblRecordTitle->setText(settings_look::text("voice_recordTitle"));
    lblRecordTip->setText(settings_look::text("voice_recordTip"));
    btnRecord->setTitle(settings_look::text("voice_record"));
    // A chooser of an empty list shows the notice in the new language.
    for (const auto& [popUp, empty] :
         {std::pair{popPlayDevice, playListEmpty_}, std::pair{popRecordDevice, recordListEmpty_}})
        if (empty)
            popUp->setTitle(settings_look::text("no_device_tips"));
    if (variant_.measuredButtons) {
        const QFontMetrics metrics(settings_look::regular(14));
        int widest = 0;
        for (const char* key : {"voice_play", "voice_record"})
            widest = std::max(widest, metrics.boundingRect(QRect(0, 0, 0, 30), 0, settings_look::text(key)).width());
        buttonWidth_ = std::max(widest + 30, buttonMinWidth);
    }
    layoutControls();
}

void VoiceTestPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void VoiceTestPage::layoutControls()
{
    const int textWidth = std::max(width() - kLeft - 20, 200);
    struct Row {
        QLabel* title;
        QLabel* tip;
        FlatButton* popUp;
        FlatButton* button;
        QProgressBar* track;
        QWidget* bar;
        double width;
    };
    const Row rows[] = {{lblPlayTitle, lblPlayTip, popPlayDevice, btnPlay, playIndicator, playIndicatorView, playWidth_},
                        {lblRecordTitle, lblRecordTip, popRecordDevice, btnRecord, recordIndicator,
                         recordIndicatorView, recordWidth_}};
    int top = kTop;
    for (const Row& row : rows) {
        row.title->setGeometry(kLeft, top, textWidth, 24);
        row.tip->setGeometry(kLeft, top + 28, textWidth, 20);
        row.popUp->setGeometry(kLeft, top + 56, menuWidth, kPopUpHeight);
        const int h = variant_.buttonHeight;
        row.button->setGeometry(row.popUp->geometry().right() + 1 + 20, top + 56 + (kPopUpHeight - h) / 2,
                                buttonWidth_, h);
        row.track->setGeometry(kLeft, top + 56 + kPopUpHeight + 14, int(audio_levels::maxBarWidth), kBarHeight);
        row.bar->setGeometry(kLeft, row.track->y(), int(std::clamp(row.width, 0.0, audio_levels::maxBarWidth)),
                             kBarHeight);
        row.bar->raise();
        top += kRowHeight;
    }
}

void VoiceTestPage::setPlayWidth(double width)
{
    playWidth_ = width;
    playIndicatorView->resize(int(std::clamp(width, 0.0, audio_levels::maxBarWidth)), kBarHeight);
}

void VoiceTestPage::setRecordWidth(double width)
{
    recordWidth_ = width;
    recordIndicatorView->resize(int(std::clamp(width, 0.0, audio_levels::maxBarWidth)), kBarHeight);
}

void VoiceTestPage::stopEngine()
{
    if (!engine)
        return;
    engine->stop();
    engine->reset();
}

void VoiceTestPage::reloadDevices()
{
    if (engine && engine->isRunning()) {
        stopEngine();
        setRecordWidth(0);
        if (btnRecord->isOn())
            btnRecord->setOn(false);
        btnRecord->setEnabled(false);
    }
    const std::shared_ptr<AudioDeviceLayer>& layer = services_->audioDevices;
    outputDevices = layer ? layer->allOutputDevices() : std::vector<AudioDevice>();
    inputDevices = layer ? layer->allInputDevices() : std::vector<AudioDevice>();
    for (auto* list : {&outputDevices, &inputDevices})
        std::erase_if(*list, [](const AudioDevice& d) { return d.aggregate; });
    QPointer<VoiceTestPage> weak(this);
    rt::after(rt::Millis(refreshDelayMs), this, [weak] {
        if (weak)
            weak->rebuildDeviceMenus();
    });
}

std::unique_ptr<Menu> VoiceTestPage::makeMenu(const std::vector<AudioDevice>& devices, bool output)
{
    std::vector<MenuItem> items;
    QPointer<VoiceTestPage> weak(this);
    for (const AudioDevice& device : devices)
        items.emplace_back(device.name, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr, true,
                           false, QString(), [weak, device, output](const QUuid&) {
                               if (weak)
                                   weak->selectDevice(device, output);
                           });
    return std::make_unique<Menu>(std::nullopt, std::move(items), std::nullopt, config);
}

void VoiceTestPage::rebuildDeviceMenus()
{
    const std::shared_ptr<AudioDeviceLayer>& layer = services_->audioDevices;
    struct Side {
        const std::vector<AudioDevice>& devices;
        FlatButton* popUp;
        FlatButton* button;
        std::unique_ptr<Menu>& menu;
        bool output;
        bool& listEmpty;
    };
    for (const Side& side : {Side{outputDevices, popPlayDevice, btnPlay, playMenu, true, playListEmpty_},
                             Side{inputDevices, popRecordDevice, btnRecord, recordMenu, false, recordListEmpty_}}) {
        side.listEmpty = side.devices.empty();
        if (side.devices.empty()) {
            side.popUp->setEnabled(false);
            side.popUp->setTitle(settings_look::text("no_device_tips"));
            side.button->setEnabled(false);
            continue;
        }
        side.button->setEnabled(true);
        side.popUp->setEnabled(true);
        if (side.menu && side.menu->isOpen())
            side.menu->dismiss(false, false);
        side.menu = makeMenu(side.devices, side.output);
        const std::optional<AudioDevice> current =
            !layer ? std::nullopt : side.output ? layer->systemDefaultOutputDevice() : layer->systemDefaultInputDevice();
        if (current)
            side.popUp->setTitle(current->name);
    }
    if (!inputDevices.empty())
        prepareMonitor();
}

void VoiceTestPage::selectDevice(const AudioDevice& device, bool output)
{
    stopEngine();
    if (const std::shared_ptr<AudioDeviceLayer>& layer = services_->audioDevices) {
        const bool done = output ? layer->setDefaultOutputDevice(device) : layer->setDefaultInputDevice(device);
        if (!done)
            logError(QStringLiteral("The system refused the default device ") + device.uid);
    }
    (output ? popPlayDevice : popRecordDevice)->setTitle(device.name);
}

void VoiceTestPage::popUpWillShow(FlatButton* popUp)
{
    Menu* menu = popUp == popPlayDevice ? playMenu.get() : popUp == popRecordDevice ? recordMenu.get() : nullptr;
    if (!menu || !popUp->isEnabled())
        return;
    menu->show(popUp, nullptr, true, std::nullopt);
}

void VoiceTestPage::prepareMonitor()
{
    if (!engine) {
        if (!services_->makeMonitorEngine)
            return;
        engine = services_->makeMonitorEngine();
    }
    if (variant_.voiceProcessing && !engine->enableVoiceProcessing())
        logInfo(QStringLiteral("-=-=-=-=-=-=-=-=-=-="));
    QPointer<VoiceTestPage> weak(this);
    engine->prepare(variant_.monitorVolume, variant_.tapFrames,
                    [weak](const float* samples, qsizetype frames, qsizetype stride) {
                        const double width =
                            audio_levels::microphoneBarWidth(audio_levels::rmsDecibels(samples, frames, stride));
                        Tools::runOnMain([weak, width] {
                            // A level measured before a stop arrives late: the bar stays empty.
                            if (weak && weak->engine && weak->engine->isRunning())
                                weak->setRecordWidth(width);
                        });
                    });
    btnRecord->setEnabled(true);
}

void VoiceTestPage::recordMouse(MouseType type)
{
    if (inputDevices.empty())
        return;
    if (type == MouseType::exit) {
        pointerInRecord_ = false;
        if (btnRecord->isOn())
            btnRecord->setOn(false);
        if (engine && engine->isRunning()) {
            setRecordWidth(0);
            stopEngine();
        }
        return;
    }
    if (type != MouseType::enter)
        return;
    pointerInRecord_ = true;
    if (!services_->microphoneAccess)
        return;
    QPointer<VoiceTestPage> weak(this);
    services_->microphoneAccess([weak](bool granted) {
        if (!weak)
            return;
        if (!granted) {
            showDeviceAccessAlert(weak->services_, "voice_access_error");
            return;
        }
        if (!weak->pointerInRecord_)
            return;
        if (!weak->btnRecord->isOn())
            weak->btnRecord->setOn(true);
        weak->startEngine();
    });
}

void VoiceTestPage::startEngine()
{
    if (!engine)
        return;
    if (const std::optional<QString> error = engine->start())
        logInfo(*error);
}

void VoiceTestPage::preparePlayback1()
{
    const QString path = QDir(services_->soundResources).filePath(speakerTestSound);
    if (!QFile::exists(path) || !services_->makeMeteredPlayer)
        return;
    if (player) {
        player->disconnect(this);
        player->stop();
    }
    player = services_->makeMeteredPlayer();
    connect(player.get(), &MeteredPlayer::finished, this, &VoiceTestPage::playbackFinished);
    connect(player.get(), &MeteredPlayer::decodeError, this, &VoiceTestPage::playbackDecodeError);
    if (const std::optional<QString> error = player->play(path, 1.0)) {
        player.reset();
        logError(*error);
        return;
    }
    btnPlay->setEnabled(false);
    timer.cancel();
    QPointer<VoiceTestPage> weak(this);
    timer = rt::every(rt::Millis(meterIntervalMs), this, [weak] {
        if (weak)
            weak->listenVol();
    }, rt::Millis(meterIntervalMs));
    listenVol();
}

void VoiceTestPage::listenVol()
{
    if (player) {
        setPlayWidth(audio_levels::speakerBarWidth(player->averagePower()));
        return;
    }
    setPlayWidth(0);
    timer.cancel();
    timer = {};
    btnPlay->setEnabled(true);
}

void VoiceTestPage::endSpeakerTest()
{
    if (player) {
        player->disconnect(this);
        player->stop();
        // Emitted by the player itself: released once its signal returns.
        player.release()->deleteLater();
    }
    setPlayWidth(0);
    timer.cancel();
    timer = {};
    btnPlay->setEnabled(true);
}

void VoiceTestPage::playbackFinished() { endSpeakerTest(); }

void VoiceTestPage::playbackDecodeError(const QString& description)
{
    logError(description);
    endSpeakerTest();
}

SetupVoiceController::SetupVoiceController(SettingsServicesPtr services, QWidget* parent)
    : VoiceTestPage(std::move(services), {"SetupVoiceController", 0.7, 88200, 24, true, true}, parent)
{
}

SetupVoiceController1::SetupVoiceController1(SettingsServicesPtr services, QWidget* parent)
    : VoiceTestPage(std::move(services), {"SetupVoiceController1", 1.0, 1024, 30, false, false}, parent)
{
}
