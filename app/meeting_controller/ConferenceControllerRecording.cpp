// Cloud recording: the record menu, the record bar and the room commands.

#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/ControllerImages.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "signalling/models/RoomRole.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_window/DeviceItem.h"
#include "rtc/RtcClientPort.h"

#include <QLabel>

namespace {

// The defaults make a plain action row, so only the heading and the two permission rows pass more
// than a name and a type. The name is decoded as UTF-8 because the labels are Chinese literals.
DeviceItem recordRow(const char* name, PopoverType type, bool isTitle = false, bool selectable = false,
                     bool selected = false)
{
    DeviceItem item;
    item.name = QString::fromUtf8(name);
    item.type = type;
    item.isTitle = isTitle;
    item.isSelectable = selectable;
    item.isSel = selected;
    return item;
}

} // namespace

// The upper rows follow recordStatus and offer only the steps possible from it; the three
// permission rows are added in each state. Unstarted gives one action and so four rows in all,
// recording and paused give two actions and so five.
std::vector<DeviceItem> ConferenceController::recordMenuItems() const
{
    std::vector<DeviceItem> rows;
    switch (recordStatus) {
    case RecordStatus::unstart:
        rows.push_back(recordRow("开始录屏", PopoverType::start));
        break;
    case RecordStatus::recording:
        rows.push_back(recordRow("暂停录屏", PopoverType::puase));
        rows.push_back(recordRow("结束录屏", PopoverType::stop));
        break;
    case RecordStatus::puased:
        rows.push_back(recordRow("恢复录屏", PopoverType::resume));
        rows.push_back(recordRow("结束录屏", PopoverType::stop));
        break;
    }
    rows.push_back(recordRow("本地录制权限", PopoverType::none, true));
    // This row is ticked by isRecordForHost and the next by its negation, so exactly one of the
    // two has the tick.
    rows.push_back(recordRow("仅主持人可录制", PopoverType::forHost, false, true, isRecordForHost));
    rows.push_back(recordRow("全体成员可录制", PopoverType::forAll, false, true, !isRecordForHost));
    return rows;
}

void ConferenceController::showRecordMenu()
{
    showPopoverList(btnRecord->geometry(), recordMenuItems());
}

// Room and own number are read afresh on each call, so a change of role counts from the next
// click. A missing own number is passed on as an empty string.
bool ConferenceController::mayControlRecording() const
{
    const auto room = rtc_.roomModule();
    return isHostOrCohost(room.get(), Settings::ownNumber().value_or(QString()));
}

// Works in two passes. The first settles the permission rows and drops row types that are not
// about recording; the second runs the command, and only for a host or co-host.
void ConferenceController::handleRecordChoice(const DeviceItem& item)
{
    switch (item.type) {
    case PopoverType::forHost:
    case PopoverType::forAll:
        // Kept locally: only which row the menu ticks.
        isRecordForHost = item.type == PopoverType::forHost;
        // Returns before the role check, so the tick can be moved without being host and no room
        // command goes out.
        return;
    case PopoverType::start:
    case PopoverType::puase:
    case PopoverType::resume:
    case PopoverType::stop:
        break;
    default:
        return;
    }
    // The menu lists its commands whatever the role, so the refusal has to happen here, before any
    // state changes.
    if (!mayControlRecording()) {
        logProcess(QStringLiteral("非主持人不能控制云录制"), LogProcessType::meeting);
        return;
    }
    switch (item.type) {
    case PopoverType::start:
        // Only the first start asks for consent. Once it was confirmed, later starts on this page
        // go straight to beginRecording.
        if (!isFirstRecord) {
            beginRecording();
            return;
        }
        // Without a presenter nobody can confirm, and the first recording does not start.
        if (environment.alerts) {
            // The answer may come after the page is gone, so the callback holds a weak pointer and
            // not this.
            QPointer<ConferenceController> weak(this);
            environment.alerts->showTipsAlert(
                QStringLiteral("是否开启云录制？"),
                QStringLiteral("开启后，将录制会议中的音视频画面，共享屏幕内容到云端，并告知所有参会成员。"),
                QStringLiteral("开启"), l10n::text(QStringLiteral("cancel")), QString(), std::nullopt, std::nullopt,
                false, 3, 400, [weak](AlertClickType type) {
                    if (!weak || type != AlertClickType::confirm)
                        return;
                    weak->beginRecording();
                    // Cleared only after a confirmed start: if the user cancels, the next try asks
                    // again.
                    weak->isFirstRecord = false;
                });
        }
        return;
    case PopoverType::puase:
        pauseRecording();
        return;
    case PopoverType::resume:
        resumeRecording();
        return;
    // Only stop can arrive here, as the first switch has let through no other type than the four
    // commands.
    default:
        endRecording(true);
        return;
    }
}

// Any started state other than paused is paused, and paused is resumed. With no recording there is
// nothing to toggle, and the call ends without a command.
void ConferenceController::togglePauseRecording()
{
    if (recordStatus == RecordStatus::unstart || !mayControlRecording())
        return;
    if (recordStatus != RecordStatus::puased)
        pauseRecording();
    else
        resumeRecording();
}

void ConferenceController::stopRecording()
{
    if (recordStatus == RecordStatus::unstart || !mayControlRecording())
        return;
    // Ends without the closing notice, unlike the stop row of the menu, which passes true.
    endRecording(false);
}

// Makes no role check of its own; handleRecordChoice does that before calling, also on the path
// through the alert.
void ConferenceController::beginRecording()
{
    // The state turns to recording only together with the command.
    recordStatus = RecordStatus::recording;
    media_.sendRoomControl(RTCRoomControlCommandType::startRecord{recordWinMode, recordParams});
    // Must come before show(): building the bar ends with hide(), so if applyRecordLooks were the
    // first to build it, the bar would vanish again right after being shown.
    ensureRecordBar();
    if (recordView) {
        recordView->show();
        recordView->raise();
    }
    applyRecordLooks(RecordStatus::recording);
}

// The bar stays visible while paused, since its resume button is needed to go on. The callers have
// checked the role.
void ConferenceController::pauseRecording()
{
    recordStatus = RecordStatus::puased;
    media_.sendRoomControl(RTCRoomControlCommandType::suspend{});
    applyRecordLooks(RecordStatus::puased);
}

void ConferenceController::resumeRecording()
{
    recordStatus = RecordStatus::recording;
    media_.sendRoomControl(RTCRoomControlCommandType::recovery{});
    applyRecordLooks(RecordStatus::recording);
}

// Resetting the looks to unstart also hides the bar. The notice is optional and needs a presenter;
// state and command do not depend on it.
void ConferenceController::endRecording(bool withNotice)
{
    recordStatus = RecordStatus::unstart;
    media_.sendRoomControl(RTCRoomControlCommandType::stop{});
    applyRecordLooks(RecordStatus::unstart);
    if (withNotice && environment.alerts)
        environment.alerts->showTipsAlert(QStringLiteral("云录制已结束"),
                                          QStringLiteral("会议结束后，可通过\"个人中心/我的录制\"查看录制文件"),
                                          l10n::text(QStringLiteral("know_title")), QString(), QString(),
                                          std::nullopt, std::nullopt, true, 3, 400);
}

// Builds the bar's children once and can be called as often as needed. btnResume serves as the
// mark that they exist; without recordView nothing is built and the pointers stay as they were.
void ConferenceController::ensureRecordBar()
{
    if (btnResume || !recordView)
        return;
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // Qt draw it.
    recordView->setAttribute(Qt::WA_StyledBackground);
    recordView->setStyleSheet(QStringLiteral("#recordView { background-color: #181B29; border-radius: 2px; }"));
    // The children are placed by hand inside these 172 by 32 pixels: the text ends at 32 + 72 =
    // 104, the buttons cover 108 to 132 and 140 to 164, which leaves 8 at the right.
    recordView->setGeometry(10, 10, 172, 32);
    imgRecordStatus = new QLabel(recordView);
    imgRecordStatus->setGeometry(10, 8, 16, 16);
    txtRecordStatus = new QLabel(recordView);
    txtRecordStatus->setTextFormat(Qt::PlainText);
    txtRecordStatus->setStyleSheet(QStringLiteral("color: white;"));
    QFont font = txtRecordStatus->font();
    font.setFamily(QStringLiteral("PingFangSC-Regular"));
    font.setPixelSize(12);
    txtRecordStatus->setFont(font);
    txtRecordStatus->setGeometry(32, 0, 72, 32);
    // Takes the pointer by reference, so that the new button lands in the member passed in.
    const auto barButton = [this](FlatButton*& button, int x, const char* tip) {
        button = new FlatButton(recordView);
        button->setButtonColor(Qt::transparent);
        button->setActiveButtonColor(Qt::transparent);
        button->setImageTitleLayout(ImageTitleLayout::imageOnly);
        button->setCornerRadius_cus(2);
        button->setToolTip(QString::fromUtf8(tip));
        button->setGeometry(x, 4, 24, 24);
    };
    barButton(btnResume, 108, "暂停录制");
    barButton(btnEnd, 140, "结束录制");
    imgRecordStatus->setPixmap(controllerImage(QStringLiteral("icon_recording"), QSize(16, 16)));
    txtRecordStatus->setText(QStringLiteral("录制中"));
    btnResume->setImage(controllerImage(QStringLiteral("icon_record_puase"), QSize(24, 24)));
    btnEnd->setImage(controllerImage(QStringLiteral("icon_record_end"), QSize(24, 24)));
    recordView->hide();
}

// Sets bar and record button to match the state reached; it neither changes recordStatus nor sends
// a command.
void ConferenceController::applyRecordLooks(RecordStatus reached)
{
    const auto image = [](const char* name, int side) {
        return controllerImage(QString::fromLatin1(name), QSize(side, side));
    };
    ensureRecordBar();
    switch (reached) {
    case RecordStatus::recording:
    // Unstart shares the bar looks of recording, so after a stop from pause the bar is already
    // reset for the next start.
    case RecordStatus::unstart:
        // One test covers all the bar's widgets, because ensureRecordBar creates them together or
        // not at all.
        if (imgRecordStatus) {
            imgRecordStatus->setPixmap(image("icon_recording", 16));
            txtRecordStatus->setText(QStringLiteral("录制中"));
            btnResume->setImage(image("icon_record_puase", 24));
        }
        // The button names the next step, not the present state: while recording it offers the
        // end, when unstarted the start.
        btnRecord->setImage(image(reached == RecordStatus::unstart ? "record_start" : "record_end", 24));
        btnRecord->setTitle(reached == RecordStatus::unstart ? QStringLiteral("开始录制") : QStringLiteral("结束录制"));
        if (reached == RecordStatus::unstart && recordView)
            recordView->hide();
        break;
    case RecordStatus::puased:
        if (imgRecordStatus) {
            imgRecordStatus->setPixmap(image("icon_record_puased", 16));
            txtRecordStatus->setText(QStringLiteral("录制暂停"));
            btnResume->setImage(image("icon_record_resume", 24));
        }
        btnRecord->setImage(image("record_resume", 24));
        btnRecord->setTitle(QStringLiteral("恢复录制"));
        break;
    }
}
