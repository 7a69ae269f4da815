#pragma once

// What the meeting page's sharing uses of the screen-sharing windows (the
// share picker, the share control bar, the desktop window service) and of
// the annotation tool bar. The application binds the real ones; tests use
// fakes.

#include "media/MediaInfo.h"
#include "sharing/DesktopService.h"
#include "sharing/ShareModels.h"

#include "capture/SharedWindowState.h"
#include "media/MediaInfo.h"
#include "whiteboard_tools/ToolButtonClickType.h"

#include "runtime/Subjects.h"

#include <QRect>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CaptureDevice;
class DesktopRecorder;
class ShareMenuProtocol;
class QObject;
class QWidget;
class WindowServer;

// The share control bar: its window and its content.
class ShareMenu {
public:
    virtual ~ShareMenu();
    virtual QWidget* window() = 0;
    virtual void setShareType(const ShareMenuType& type) = 0;
    virtual void applyShareType() = 0;
    virtual void setViewModel(std::shared_ptr<ShareMenuViewModel> model) = 0;
    virtual std::shared_ptr<ShareMenuViewModel> viewModel() const = 0;
    virtual void bindViewModel() = 0;
    // Closes the statistics window opened from the bar.
    virtual void hideMediaInfo() = 0;
    // Where the bar's actions go; `owner` holds it.
    virtual void setDelegate(ShareMenuProtocol* delegate, QObject* owner) = 0;
    // The page's statistics and meeting clock, shown by the bar.
    virtual void setMediaInfos(const std::vector<MediaInfo>& infos) = 0;
    virtual void setTimeText(const QString& text) = 0;
};

// The share picker window.
class SharePicker {
public:
    using StartCallback = std::function<void(ShareWindowViewModelPtr vm, bool isShareVoice, bool isFluency)>;
    virtual ~SharePicker();
    virtual QWidget* window() = 0;
    // A new picker content: the source shared now, the start action and the two check boxes.
    virtual void present(ShareWindowViewModelPtr selVM, StartCallback startCallback, bool fluency,
                         bool shareVoice) = 0;
};

// The annotation tool bar. Buttons are compared by identity (null: absent).
class ToolBar {
public:
    virtual ~ToolBar();
    virtual QWidget* view() = 0;
    virtual void setupTools(bool layout, bool isDark, bool isRemark) = 0;
    virtual void setButtonEnabled(const QString& type, bool enabled) = 0;
    virtual void setDark(bool dark) = 0;
    virtual const QObject* currentSelBtn() const = 0;
    virtual const QObject* mouseButton() const = 0;
    virtual const QObject* laserButton() const = 0;
    // The laser, select or text tool.
    virtual bool isPointerToolSelected() const = 0;
    virtual void hideColorPickers() = 0;
    // Shown colour pickers (pen, shape, highlighter, text), global frames.
    virtual std::vector<QRect> shownColorPickerFrames() const = 0;
    // The tool bubble's window frame while it shows.
    virtual std::optional<QRect> bubbleFrame() const = 0;
    virtual void dismissBubble() = 0;

    std::function<void(ToolButtonClickType, const QString&)> btnClickCallback;
    std::function<void()> mouseEnterCallback;
    std::function<void()> mouseExitCallback;
    std::function<void()> overlayMouseEnterCallback;
    std::function<void()> overlayMouseExitCallback;
    std::function<void()> overlayCloseCallback;
};

// Where the meeting page finds the sharing windows and the desktop. Unset
// factories: the feature is absent (nothing is opened).
struct ShareServices {
    std::function<std::unique_ptr<SharePicker>()> makePicker;
    std::function<std::unique_ptr<ShareMenu>()> makeShareMenu;
    std::function<std::unique_ptr<ToolBar>()> makeToolBar;
    // The tool bar's borderless draggable window; a plain frameless one when unset.
    std::function<QWidget*()> makeToolWindow;
    DesktopService* desktop = nullptr;
    WindowServer* windowServer = nullptr;
    DesktopRecorder* recorder = nullptr;
    // Screen capture is possible (the display has Composite); the probe when unset.
    std::function<bool()> screenCapturePermission;
    // The recorder's latest state of the window it tracks.
    std::function<std::optional<SharedWindowState>()> sharedWindowState;
    // The recorder tracks a shared window (the probe and the facade's debugOSTag when unset).
    std::function<bool()> recorderRoad;
    // The pointer in root coordinates; QCursor::pos() when unset.
    std::function<QPoint()> pointer;
};
