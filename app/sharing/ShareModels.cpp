#include "sharing/ShareModels.h"

#include "sharing/DesktopService.h"

#include "capture/WindowGeometry.h"

QString ShareWindowViewModel::description() const
{
    return QStringLiteral("isScreen:%1 winName:%2 winID:%3 pid:%4 winFrame:%5")
        .arg(isScreen ? QStringLiteral("true") : QStringLiteral("false"), winName)
        .arg(winID)
        .arg(pid)
        .arg(WindowGeometry::rectString(winFrame));
}

ShareWindowViewModelPtr copyShareWindowViewModel(const ShareWindowViewModel& vm)
{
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
