// Prints one line per top-level window mapped on the X display, with the
// system's monotonic clock, for the benchmark to read:
//   MAP <monotonic ms> <window id>
// A line "PAINTS <window id>" on stdin counts the pictures drawn into that
// window from then on (another program's video window: each drawing of at
// least a quarter of it), printed about once a second while it draws, as the
// application prints its own painted frames:
//   PAINTED <monotonic ms> <running count> <window id>
// Runs until the display closes or stdin ends. "READY" follows the setup.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double mapwatchNowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A window whose drawings are counted.
struct Watched {
    xcb_window_t window = 0;
    xcb_damage_damage_t damage = 0;
    int area = 0; // the window's, when the watch began
    long long count = 0;
    long long printed = -1;
    double printedAt = 0;
};

// Starts counting the drawings into `window`; false when it cannot.
bool watchPaints(xcb_connection_t* c, xcb_window_t window, std::vector<Watched>& watched)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g)
        return false;
    Watched w;
    w.window = window;
    w.area = int(g->width) * int(g->height);
    free(g);
    w.damage = xcb_generate_id(c);
    // Each drawing reported as its rectangle: pictures drawn faster than
    // they are read are still counted one by one.
    xcb_void_cookie_t cookie =
        xcb_damage_create_checked(c, w.damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        free(error);
        return false;
    }
    w.printedAt = mapwatchNowMs();
    watched.push_back(w);
    return true;
}

void printCounts(std::vector<Watched>& watched)
{
    const double now = mapwatchNowMs();
    for (Watched& w : watched) {
        if (w.count == w.printed || now - w.printedAt < 1000)
            continue;
        std::printf("PAINTED %.3f %lld 0x%x\n", now, w.count, w.window);
        w.printed = w.count;
        w.printedAt = now;
    }
    std::fflush(stdout);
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
    int damageEvent = -1;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage && damage->present) {
        if (xcb_damage_query_version_reply_t* v =
                xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr)) {
            damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
            free(v);
        }
    }
    std::printf("READY\n");
    std::fflush(stdout);

    std::vector<Watched> watched;
    std::string input;
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                // Menus and tooltips bypass the window manager; a shown
                // window is a managed top level.
                if (!map->override_redirect)
                    std::printf("MAP %.3f 0x%x\n", mapwatchNowMs(), map->window);
                std::fflush(stdout);
            } else if (type == damageEvent) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                for (Watched& w : watched) {
                    if (w.damage == notify->damage && int(notify->area.width) * int(notify->area.height) * 4 >= w.area)
                        ++w.count;
                }
            }
            free(event);
        }
        printCounts(watched);
        if (xcb_connection_has_error(connection))
            break;
        if (poll(fds, 2, watched.empty() ? -1 : 250) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            input.append(buffer, std::size_t(n));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                const std::string line = input.substr(0, end);
                unsigned window = 0;
                if (std::sscanf(line.c_str(), "PAINTS %x", &window) != 1)
                    continue;
                if (damageEvent < 0 || !watchPaints(connection, window, watched))
                    std::printf("NOPAINTS 0x%x\n", window);
                xcb_flush(connection);
                std::fflush(stdout);
            }
        }
    }
    xcb_disconnect(connection);
    return 0;
}
