/*
 * Lets tests run the screen sharing side of a meeting page through plain fields. Calls made by the
 * page leave counters, stored arguments or text lines, and its questions are answered from values
 * the test sets beforehand. The window fakes own real Qt widgets and hand out their addresses, so
 * the page can place and show them. makeShareRoom supplies the joined room, and SharePage is the
 * real controller with its outgoing steps overridden and some of its inner methods opened to
 * tests.
 */
#pragma once

// Recording fakes of the sharing windows, the tool bar, the desktop window
// service, the window server and the recorder, and a meeting page that
// records what it sends to the whiteboard engine.

#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/SharePorts.h"

#include "capture/DesktopRecorder.h"
#include "capture/SharedWindowState.h"
#include "capture/WindowServer.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QStringList>
#include <QWidget>

#include <map>

namespace testsupport {

// present stores its arguments and starts nothing; a test plays the user's decision by calling
// start itself. A further present overwrites the stored arguments while presents keeps counting.
struct FakeSharePicker final : SharePicker {
    QWidget win;
    int presents = 0;
    ShareWindowViewModelPtr selVM;
    StartCallback start;
    bool fluency = false;
    bool shareVoice = false;
    QWidget* window() override { return &win; }
    void present(ShareWindowViewModelPtr sel, StartCallback cb, bool f, bool v) override
    {
        ++presents;
        selVM = std::move(sel);
        start = std::move(cb);
        fluency = f;
        shareVoice = v;
    }
};

struct FakeShareMenu final : ShareMenu {
    // A fixed size makes positions the page derives from the bar predictable.
    FakeShareMenu() { win.setFixedSize(707, 56); }
    QWidget win;
    // Keeps every type set, in order and with repeats, whereas the model, the delegate and the
    // media infos keep the last value.
    std::vector<ShareMenuType> types;
    int applied = 0;
    int binds = 0;
    int mediaInfoHidden = 0;
    std::shared_ptr<ShareMenuViewModel> model;
    QWidget* window() override { return &win; }
    void setShareType(const ShareMenuType& type) override { types.push_back(type); }
    void applyShareType() override { ++applied; }
    void setViewModel(std::shared_ptr<ShareMenuViewModel> m) override { model = std::move(m); }
    std::shared_ptr<ShareMenuViewModel> viewModel() const override { return model; }
    void bindViewModel() override { ++binds; }
    void hideMediaInfo() override { ++mediaInfoHidden; }
    // The QObject argument is dropped and the delegate kept as a raw pointer, so it is not cleared
    // when its owner goes. A test must not call through it after the page is deleted.
    void setDelegate(ShareMenuProtocol* d, QObject*) override { delegate = d; }
    void setMediaInfos(const std::vector<MediaInfo>& infos) override { mediaInfos = infos; }
    void setTimeText(const QString& text) override { timeText = text; }
    ShareMenuProtocol* delegate = nullptr;
    std::vector<MediaInfo> mediaInfos;
    QString timeText;
};

struct FakeToolBar final : ToolBar {
    FakeToolBar() { toolView.resize(600, 64); }
    QWidget toolView;
    // These objects serve as identities: the page gets their addresses and can compare them with
    // currentSelBtn.
    QObject mouse, laser, pen;
    // Starts on pen, so it equals neither mouseButton nor laserButton until a test points it
    // elsewhere. pointerTool is a separate answer and does not follow this field, so a test that
    // selects a pointer has to set both.
    const QObject* selected = &pen;
    bool pointerTool = false;
    std::vector<QRect> pickers;
    std::optional<QRect> bubble;
    QStringList calls;
    QWidget* view() override { return &toolView; }
    void setupTools(bool layout, bool dark, bool remark) override
    {
        // Flags print as 0 or 1: layout on, dark off and remark on gives "setup 1 0 1".
        calls << QStringLiteral("setup %1 %2 %3").arg(int(layout)).arg(int(dark)).arg(int(remark));
    }
    void setButtonEnabled(const QString& type, bool enabled) override
    {
        calls << QStringLiteral("%1=%2").arg(type).arg(int(enabled));
    }
    void setDark(bool dark) override { calls << QStringLiteral("dark %1").arg(int(dark)); }
    const QObject* currentSelBtn() const override { return selected; }
    const QObject* mouseButton() const override { return &mouse; }
    const QObject* laserButton() const override { return &laser; }
    bool isPointerToolSelected() const override { return pointerTool; }
    void hideColorPickers() override { calls << QStringLiteral("hidePickers"); }
    std::vector<QRect> shownColorPickerFrames() const override { return pickers; }
    std::optional<QRect> bubbleFrame() const override { return bubble; }
    void dismissBubble() override { calls << QStringLiteral("dismissBubble"); }
};

struct FakeDesktopService final : DesktopService {
    std::map<std::int32_t, QVariantMap> frames;
    QVariantMap state;
    QVariantMap replacement;
    // pid -> family present
    std::map<std::int32_t, bool> families;
    int clears = 0;
    std::vector<std::int64_t> clearedSources;
    int stateReads = 0;
    QStringList replacementAsks;
    // A window id missing from frames is answered like a window that is gone: an empty rectangle,
    // not on screen. A test that needs a window to be present must enter its id with both keys.
    QVariantMap getWinFrame(std::int32_t winID) override
    {
        const auto it = frames.find(winID);
        if (it != frames.end())
            return it->second;
        return {{QStringLiteral("rect"), QRectF()}, {QStringLiteral("isOnScreen"), false}};
    }
    // Ignores which window is asked about, so one state serves them all; stateReads shows how
    // often the page looked.
    QVariantMap observedWindowState(std::int32_t, std::int32_t, const QString&, const QString&) override
    {
        ++stateReads;
        return state;
    }
    QVariantMap replacementWindow(std::int32_t winID, std::int32_t pid, const QString&, const QString&, bool loose,
                                  bool preferFullscreen) override
    {
        // Leaves out the two text arguments. Window 7 of process 70, not loose and preferring full
        // screen, reads "7 70 0 1".
        replacementAsks << QStringLiteral("%1 %2 %3 %4").arg(winID).arg(pid).arg(int(loose)).arg(int(preferFullscreen));
        return replacement;
    }
    bool hasWindowFamily(std::int32_t pid, const QString&, const QString&, bool) override
    {
        // An unlisted process has no family. Looking up with find keeps the question from adding
        // an entry, as operator[] would.
        const auto it = families.find(pid);
        return it != families.end() && it->second;
    }
    void clearFullscreenDic() override { ++clears; }
    void clearObservedState(std::int64_t sourceID) override { clearedSources.push_back(sourceID); }
};

struct FakeWindowServer final : WindowServer {
    // One screen at the origin unless a test replaces the list; the list may hold several or none.
    std::vector<QRectF> screenList{QRectF(0, 0, 1440, 900)};
    std::vector<WindowServerWindow> windows;
    // The optional is filled even when windows is empty, so an empty desktop reads as a successful
    // answer and not as a failed query.
    std::optional<std::vector<WindowServerWindow>> windowList() override { return windows; }
    std::vector<QRectF> screens() override { return screenList; }
    // Offers no content and leaves the error text untouched. Together with the null images below,
    // nothing can be captured through this fake.
    std::optional<ShareableContent> shareableContent(QString*) override { return std::nullopt; }
    QImage windowImage(std::uint32_t) override { return {}; }
    QImage displayImage(const ShareableDisplay&) override { return {}; }

    // The process id and owner name sit on the window itself, the remaining values in its entry.
    // Without the last two arguments the window is on screen in layer 0.
    static WindowServerWindow window(std::int32_t id, std::int32_t pid, const QString& owner, const QString& title,
                                     const QRectF& frame, bool onScreen = true, std::int32_t layer = 0)
    {
        WindowServerWindow w;
        w.entry.windowID = id;
        w.entry.title = title;
        w.entry.frame = frame;
        w.entry.isOnScreen = onScreen;
        w.entry.windowLayer = layer;
        w.ownerPID = pid;
        w.ownerName = owner;
        return w;
    }
};

// A joined meeting whose own member is number 100.
inline std::shared_ptr<XmppJoinRoomItem> makeShareRoom()
{
    // Creates the nested room info, room status and own member so that code can follow these
    // pointers without meeting null. No participants are added here; a test that needs them fills
    // the list itself.
    auto room = std::make_shared<XmppJoinRoomItem>();
    room->roomInfo = std::make_shared<RoomInfo>();
    room->roomInfo->room_status = std::make_shared<Room_status>();
    room->myself_info = std::make_shared<Participants>();
    room->myself_info->number = QStringLiteral("100");
    return room;
}

// The page with the whiteboard engine, the full-screen step and the toasts recorded.
class SharePage : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    using ConferenceController::closeWhiteboard;
    using ConferenceController::refreshSidePanels;
    using ConferenceController::hideWhiteboardTool;
    using ConferenceController::showDesktopTool;
    QStringList sent;    // "type message"
    QStringList attach;  // "true"/"false"
    QStringList toasts;
    QStringList resized;
    // Splits at the first space and returns the rest whole, in sending order: "draw a b" yields "a
    // b" for the type "draw". This relies on the type holding no space; the message may hold any
    // number.
    QStringList sentOfType(const QString& type) const
    {
        QStringList out;
        for (const QString& s : sent)
            if (s.section(QLatin1Char(' '), 0, 0) == type)
                out << s.section(QLatin1Char(' '), 1);
        return out;
    }

protected:
    // None of these overrides calls its base method, so the step ends in the lists above and does
    // not go on to the engine or the screen.
    void sendWhiteboardMessage(const QString& type, const QString& message) override { sent << type + u' ' + message; }
    void attachWhiteboard(bool active) override { attach << (active ? QStringLiteral("true") : QStringLiteral("false")); }
    void showShareToast(const QString& key) override { toasts << key; }
    void sendWindowResized(const QString& json) override { resized << json; }
};

} // namespace testsupport
