#pragma once

// One shareable window or screen as the share picker hands it to the
// meeting page (the source being shared is held by identity).

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>

struct ShareWindowViewModel {
    bool isSelected = false;
    bool isPreSelected = false;
    QString winName; // the owning application's name
    QString title;
    QImage winImage;
    std::int32_t winID = 0;
    std::int32_t pid = 0;
    QRectF winFrame; // root coordinates
    bool isScreen = false;
    bool isShareVoice = false;
    bool isFluency = false;
    bool isPlaySwitchMode = false;
    bool isInited = false;
    bool isFullscreen = false;
    bool isPresentationMode = false;

    // For uploaded logs: no window title (titles name documents and mails).
    QString description() const;
};

using ShareWindowViewModelPtr = std::shared_ptr<ShareWindowViewModel>;

// A copy with the picker's fields and the share options; the three state
// flags (inited, full screen, presentation) start false.
ShareWindowViewModelPtr copyShareWindowViewModel(const ShareWindowViewModel& vm);
