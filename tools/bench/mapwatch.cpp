// Prints one line per top-level window mapped on the X display, with the
// system's monotonic clock, for the benchmark to read:
//   MAP <monotonic ms> <window id>
// Runs until the display closes or stdin ends. "READY" follows the setup.

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double mapwatchNowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "zt-bench-mapwatch: cannot open the display\n");
        if (connection)
            xcb_disconnect(connection);
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection, it.data->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::fprintf(stderr, "zt-bench-mapwatch: cannot watch the root window (error %d)\n", error->error_code);
        free(error);
        xcb_disconnect(connection);
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);

    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                // Menus and tooltips bypass the window manager; a shown
                // window is a managed top level.
                if (!map->override_redirect)
                    std::printf("MAP %.3f 0x%x\n", mapwatchNowMs(), map->window);
                std::fflush(stdout);
            }
            free(event);
        }
        if (xcb_connection_has_error(connection))
            break;
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
