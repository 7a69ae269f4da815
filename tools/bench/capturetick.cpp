// Times the shared-window watch on the X display: opens `count` plain
// windows, observes one as a shared window would be, and runs the watch's
// evaluation again and again while another thread keeps reading window
// pictures (as the picker's content refresh does). Prints one line:
//   TICK <min ms> <median ms> <max ms> <runs> <95th percentile ms>
// zt-bench reads it. The display is $DISPLAY.

#include "capture/ScreenRecorder.h"
#include "capture/SpeakerInjectionSink.h"
#include "capture/X11WindowServer.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bench times window capture only: system audio has nowhere to go.
class CaptureTickSink final : public SpeakerInjectionSink {
public:
    void deliver(const QByteArray&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
};

std::vector<std::uint32_t> captureTickWindows(xcb_connection_t* c, int count)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {0x303030u + std::uint32_t(i) * 0x0a0a0au};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, std::int16_t(40 + 60 * i), std::int16_t(40 + 30 * i),
                          480, 360, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const std::string title = "Bench window " + std::to_string(i + 1);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(title.size()), title.data());
        const char cls[] = "bench\0Bench";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
        xcb_map_window(c, id);
        ids.push_back(id);
    }
    xcb_flush(c);
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "zt-bench-capturetick: cannot open the display\n");
        return 1;
    }
    const auto ids = captureTickWindows(c, count);

    ScreenRecorder::Dependencies d;
    auto server = std::make_shared<X11WindowServer>();
    d.windowServer = server;
    d.audioModule = std::make_shared<CaptureTickSink>();
    ScreenRecorder recorder(std::move(d));
    // Every window managed and listed before timing starts.
    for (int i = 0; i < 200; ++i) {
        const auto list = server->windowList();
        if (list && int(list->size()) >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const auto list = server->windowList();
    if (!list || list->empty()) {
        std::fprintf(stderr, "zt-bench-capturetick: the window list is empty\n");
        return 1;
    }
    const auto& shared = list->front();
    recorder.startObservingSharedWindow(shared.entry.windowID, shared.ownerPID, shared.entry.title, shared.entry.frame);
    recorder.observationTimerCancellable.cancel(); // the runs below are the ticks

    std::atomic<bool> reading{true};
    std::thread pictures([&] {
        while (reading.load())
            for (const auto id : ids)
                server->windowImage(id);
    });
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        recorder.lastPublishedSharedWindowStateKey.clear(); // a full evaluation each time
        const auto start = std::chrono::steady_clock::now();
        recorder.updateSharedWindowState();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reading = false;
    pictures.join();
    recorder.stopObservingSharedWindow();
    std::sort(ms.begin(), ms.end());
    std::printf("TICK %.3f %.3f %.3f %d %.3f\n", ms.front(), ms[ms.size() / 2], ms.back(), runs,
                ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]);
    xcb_disconnect(c);
    return 0;
}
