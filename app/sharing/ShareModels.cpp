/*
 * Gives the shareable window model its log lines, its re-reading from the desktop, its ordering by
 * height and its copying. refresh() changes the model in place, so whoever holds the same pointer
 * sees the new frame and thumbnail. A copy is a separate object that later refreshes of the source
 * do not touch.
 */
#include "sharing/ShareModels.h"

#include "sharing/DesktopService.h"
#include "sharing/DesktopWindowService.h"

#include "capture/WindowGeometry.h"

#include <algorithm>

QString ShareWindowViewModel::description() const
{
    return QStringLiteral("isScreen:%1 winName:%2 winID:%3 pid:%4 winFrame:%5")
        .arg(isScreen ? QStringLiteral("true") : QStringLiteral("false"), winName)
        .arg(winID)
        .arg(pid)
        .arg(WindowGeometry::rectString(winFrame));
}

QString ShareWindowViewModel::logDescription() const
{
    return QStringLiteral("isScreen: ") + (isScreen ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(" winName: ") + winName + QStringLiteral(" title: ") + title + QStringLiteral(" winID: ") +
           QString::number(winID) + QStringLiteral(" pid: ") + QString::number(pid) + QStringLiteral(" winFrame: ") +
           WindowGeometry::rectString(winFrame);
}

void ShareWindowViewModel::refresh(DesktopWindowService& desktop)
{
    if (isScreen)
        return;
    const QVariant rect = desktop.getWinFrame(winID).value(QStringLiteral("rect"));
    // Without a QRectF under "rect" the last known frame stays; the thumbnail is replaced either
    // way.
    if (rect.typeId() == QMetaType::QRectF)
        winFrame = rect.toRectF();
    winImage = desktop.windowImage(winID);
}

void sortShareWindowsByHeight(std::vector<ShareWindowViewModelPtr>& windows)
{
    // The comparison dereferences both pointers, so the list must hold no null entry.
    std::stable_sort(windows.begin(), windows.end(), [](const ShareWindowViewModelPtr& a, const ShareWindowViewModelPtr& b) {
        return a->winFrame.height() > b->winFrame.height();
    });
}

ShareWindowViewModelPtr copyShareWindowViewModel(const ShareWindowViewModel& vm)
{
    // Copied field by field: a field added to the struct keeps its default in the copy until it is
    // listed here too.
    auto copy = std::make_shared<ShareWindowViewModel>();
    copy->isSelected = vm.isSelected;
    copy->isPreSelected = vm.isPreSelected;
    copy->winName = vm.winName;
    copy->title = vm.title;
    copy->winImage = vm.winImage;
    copy->winID = vm.winID;
    copy->pid = vm.pid;
    copy->winFrame = vm.winFrame;
    copy->isScreen = vm.isScreen;
    copy->isShareVoice = vm.isShareVoice;
    copy->isFluency = vm.isFluency;
    copy->isPlaySwitchMode = vm.isPlaySwitchMode;
    return copy;
}

DesktopService::~DesktopService() = default;
