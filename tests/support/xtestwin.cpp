// xtestwin: one fake application on an X display, for the desktop tests. It
// reads commands from standard input, one a line, fields separated by '|',
// and answers each with one line ("ok ..." or "err ...") on standard output:
//
//   create|x|y|w|h|rrggbb|type|class|title   a window; answers "ok <xid>" once shown
//         type: normal, dialog, utility, toolbar, splash, dock
//   shadowed|x|y|w|h|rrggbb|n|class|title[|0]   a 32-bit window without WM
//         decoration whose outer n pixels are clear (a client-side shadow,
//         announced in _GTK_FRAME_EXTENTS unless the last field is 0);
//         answers "ok <xid>" once shown
//   color|xid|rrggbb        repaint the window in one colour
//   title|xid|text          rename it
//   icon|xid|rrggbb         a 16×16 _NET_WM_ICON of one colour
//   iconify|xid             ask the window manager to minimise it
//   activate|xid            ask the window manager to show and focus it
//   fullscreen|xid|0 or 1   leave or enter full screen
//   move|xid|x|y|w|h        move and resize the frame
//   destroy|xid             destroy it
//   sync                    a round trip to the server
//   record|xid              print the window's pointer and key events, one
//                           JSON object a line, as they come
//
// The display is $DISPLAY. The program ends at the end of its input.

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Set once in main() before the first command is read; the functions below use the connection and
// the screen without checking them.
xcb_connection_t* conn = nullptr;
xcb_screen_t* screen = nullptr;
xcb_key_symbols_t* keySymbols = nullptr;

// What paint() needs to draw a window again. The server need not keep a window's contents, so they
// are redrawn from here on each Expose.
struct TestWindow {
    // 0xRRGGBB without alpha; paint() adds the alpha byte for 32-bit windows.
    uint32_t color = 0;
    xcb_gcontext_t gc = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t shadow = 0; // clear border of a 32-bit window
};
// Holds only windows made by this process and not yet destroyed by command; paint() passes over
// other ids.
std::map<xcb_window_t, TestWindow> windows;
// Windows whose "ok <xid>" is still owed. The first MapNotify takes the id out, so a window shown
// again after being minimised gives no second answer.
std::set<xcb_window_t> awaitingMap;

xcb_atom_t atom(const std::string& name)
{
    auto* r = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

// Fields cannot hold '|' themselves, as there is no escape for it. An empty line gives no fields
// at all.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '|'))
        parts.push_back(part);
    // getline() does not report an empty field at the end, so it is added here: "title|5|" gives
    // "title", "5" and "", which clears the title rather than being short of a field.
    if (!line.empty() && line.back() == '|')
        parts.emplace_back();
    return parts;
}

void answer(const std::string& text)
{
    // std::endl flushes; on a pipe the line would otherwise stay in the buffer while the test
    // waits for it.
    std::cout << text << std::endl;
}

// The focus itself is of no interest. The server handles a client's requests in order, so once
// this reply is here the earlier ones have been handled. It says nothing about the window manager,
// which acts on its messages in its own time.
void roundTrip()
{
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

void paint(xcb_window_t w)
{
    auto it = windows.find(w);
    // An Expose can still be queued for a window that "destroy" has already taken out of the map.
    if (it == windows.end())
        return;
    const TestWindow& tw = it->second;
    if (tw.shadow) {
        // In a 32-bit window a pixel of 0 is fully transparent. The whole window is cleared first
        // and the inner part filled after it; the other way round the clearing would wipe the
        // colour.
        const uint32_t clear = 0;
        xcb_change_gc(conn, tw.gc, XCB_GC_FOREGROUND, &clear);
        // Larger than the test windows need; the server clips it to the window, so the current
        // size need not be known.
        xcb_rectangle_t all{0, 0, 8192, 8192};
        xcb_poly_fill_rectangle(conn, w, tw.gc, 1, &all);
        // Full alpha in the top byte: colour 336699 becomes 0xff336699.
        const uint32_t opaque = 0xff000000u | tw.color;
        xcb_change_gc(conn, tw.gc, XCB_GC_FOREGROUND, &opaque);
        // A 300x200 window with a shadow of 20 gets its colour at 20,20 in a size of 260x160.
        xcb_rectangle_t inner{int16_t(tw.shadow), int16_t(tw.shadow), uint16_t(tw.width - 2 * tw.shadow),
                              uint16_t(tw.height - 2 * tw.shadow)};
        xcb_poly_fill_rectangle(conn, w, tw.gc, 1, &inner);
        xcb_flush(conn);
        return;
    }
    const uint32_t fg = tw.color;
    xcb_change_gc(conn, tw.gc, XCB_GC_FOREGROUND, &fg);
    xcb_rectangle_t r{0, 0, 8192, 8192};
    xcb_poly_fill_rectangle(conn, w, tw.gc, 1, &r);
    xcb_flush(conn);
}

// Sends a request to the window manager: the event goes to the root window, where the manager
// listens with these masks, and names in its window field the window it is about.
void clientMessage(xcb_window_t w, xcb_atom_t type, uint32_t d0, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0,
                   uint32_t d4 = 0)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    ev.data.data32[4] = d4;
    xcb_send_event(conn, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Sets the UTF-8 name and the older WM_NAME to the same bytes, so that readers of either property
// find the title.
void setTitle(xcb_window_t w, const std::string& title)
{
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        uint32_t(title.size()), title.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                        title.data());
}

std::string windowTypeAtom(const std::string& type)
{
    static const std::map<std::string, std::string> names = {
        {"normal", "_NET_WM_WINDOW_TYPE_NORMAL"}, {"dialog", "_NET_WM_WINDOW_TYPE_DIALOG"},
        {"utility", "_NET_WM_WINDOW_TYPE_UTILITY"}, {"toolbar", "_NET_WM_WINDOW_TYPE_TOOLBAR"},
        {"splash", "_NET_WM_WINDOW_TYPE_SPLASH"}, {"dock", "_NET_WM_WINDOW_TYPE_DOCK"}};
    auto it = names.find(type);
    // Empty for a type not in the table, which create() answers with "err type".
    return it == names.end() ? std::string() : it->second;
}

// Only errors are answered here; "ok <xid>" follows from handleEvents() once the window is mapped.
// The numbers are parsed before anything is made, so a bad one throws to main() and leaves no
// half-made window behind.
void create(const std::vector<std::string>& f)
{
    if (f.size() < 9) {
        answer("err fields");
        return;
    }
    const int16_t x = int16_t(std::stoi(f[1]));
    const int16_t y = int16_t(std::stoi(f[2]));
    const uint16_t w = uint16_t(std::stoi(f[3]));
    const uint16_t h = uint16_t(std::stoi(f[4]));
    const uint32_t color = uint32_t(std::stoul(f[5], nullptr, 16));
    const std::string typeName = windowTypeAtom(f[6]);
    if (typeName.empty()) {
        answer("err type");
        return;
    }
    const std::string& cls = f[7];
    const std::string& title = f[8];

    const xcb_window_t win = xcb_generate_id(conn);
    // The values must stand in the order of the mask's bits. Exposure brings the repaints,
    // StructureNotify the MapNotify on which the answer depends.
    const uint32_t values[] = {color, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    setTitle(win, title);
    std::string instance = cls;
    for (auto& c : instance)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // WM_CLASS is two strings, instance and class, each closed by a zero byte. Class "Demo" gives
    // "demo", zero, "Demo", zero: 10 bytes, all counted by size().
    std::string wmClass = instance + '\0' + cls + '\0';
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.data());
    const xcb_atom_t type = atom(typeName);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_size_hints_t hints{};
    // The 1 marks position and size as the user's own choice, which window managers generally
    // respect instead of placing the window themselves.
    xcb_icccm_size_hints_set_position(&hints, 1, x, y);
    xcb_icccm_size_hints_set_size(&hints, 1, w, h);
    xcb_icccm_set_wm_normal_hints(conn, win, &hints);

    TestWindow tw;
    tw.color = color;
    tw.gc = xcb_generate_id(conn);
    tw.width = w;
    tw.height = h;
    xcb_create_gc(conn, tw.gc, win, XCB_GC_FOREGROUND, &color);
    windows[win] = tw;
    awaitingMap.insert(win);
    xcb_map_window(conn, win);
    xcb_flush(conn);
}

// The first 32-bit TrueColor visual of the screen, whose extra byte serves as alpha; 0 when the
// screen has none.
xcb_visualid_t argbVisual()
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                return v.data->visual_id;
    }
    return 0;
}

// Goes the way of create(), with the answer coming from the MapNotify, but makes the window with
// an alpha visual and draws its shadow border itself.
void createShadowed(const std::vector<std::string>& f)
{
    if (f.size() < 9) {
        answer("err fields");
        return;
    }
    const xcb_visualid_t visual = argbVisual();
    if (!visual) {
        answer("err no 32-bit visual");
        return;
    }
    const int16_t x = int16_t(std::stoi(f[1]));
    const int16_t y = int16_t(std::stoi(f[2]));
    const uint16_t w = uint16_t(std::stoi(f[3]));
    const uint16_t h = uint16_t(std::stoi(f[4]));
    const uint32_t color = uint32_t(std::stoul(f[5], nullptr, 16));
    const uint16_t shadow = uint16_t(std::stoi(f[6]));
    // A window whose visual is not its parent's needs a colormap made for that visual; the
    // inherited one would make the server refuse the window.
    const xcb_colormap_t colormap = xcb_generate_id(conn);
    xcb_create_colormap(conn, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    const xcb_window_t win = xcb_generate_id(conn);
    // In the order of the mask's bits: background, border, events, colormap. The border pixel is
    // given although the border is 0 wide, because the default is taken from the parent, which
    // does not fit a different depth.
    const uint32_t values[] = {0, 0, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap};
    xcb_create_window(conn, 32, win, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    setTitle(win, f[8]);
    const std::string wmClass = f[7] + '\0' + f[7] + '\0';
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.data());
    // No decoration (Motif hints: flags = decorations, decorations = none).
    const uint32_t motif[5] = {2, 0, 0, 0, 0};
    // The same atom serves as the property's name and as its type.
    const xcb_atom_t motifAtom = atom("_MOTIF_WM_HINTS");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, motifAtom, motifAtom, 32, 5, motif);
    // A missing tenth field means that the shadow is announced; only "0" leaves it out.
    if (f.size() < 10 || f[9] != "0") {
        const uint32_t extents[4] = {shadow, shadow, shadow, shadow};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                            extents);
    }
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, x, y);
    xcb_icccm_size_hints_set_size(&hints, 1, w, h);
    xcb_icccm_set_wm_normal_hints(conn, win, &hints);
    TestWindow tw;
    tw.color = color;
    tw.gc = xcb_generate_id(conn);
    tw.width = w;
    tw.height = h;
    tw.shadow = shadow;
    // Made for this window and thus for its depth. No foreground is given, since paint() sets one
    // before each fill.
    xcb_create_gc(conn, tw.gc, win, 0, nullptr);
    windows[win] = tw;
    awaitingMap.insert(win);
    xcb_map_window(conn, win);
    xcb_flush(conn);
}

void setIcon(xcb_window_t w, uint32_t color)
{
    // The icon format is width, height and then the pixels row by row as ARGB: 2 + 16 * 16 = 258
    // values. The resize keeps the first two and fills in the rest.
    std::vector<uint32_t> data{16, 16};
    data.resize(2 + 256, 0xff000000u | color);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        uint32_t(data.size()), data.data());
}

// "create", "shadowed" and "sync" answer for themselves. The others take a window id in the second
// field and share the ending: flush, round trip, "ok". That "ok" means the server has taken the
// request, not that the window manager has acted on it. A known command with too few fields ends
// in "err command".
void command(const std::string& line)
{
    const auto f = split(line);
    if (f.empty())
        return;
    const std::string& cmd = f[0];
    if (cmd == "create") {
        create(f);
        return;
    }
    if (cmd == "shadowed") {
        createShadowed(f);
        return;
    }
    if (cmd == "sync") {
        roundTrip();
        answer("ok");
        return;
    }
    if (f.size() < 2) {
        answer("err fields");
        return;
    }
    // Decimal, as the answer to "create" gives it.
    const xcb_window_t w = xcb_window_t(std::stoul(f[1]));
    if (cmd == "color" && f.size() >= 3) {
        // Looked up first because operator[] would add an entry for a window that is not ours.
        if (windows.count(w))
            windows[w].color = uint32_t(std::stoul(f[2], nullptr, 16));
        paint(w);
    } else if (cmd == "title" && f.size() >= 3) {
        setTitle(w, f[2]);
    } else if (cmd == "icon" && f.size() >= 3) {
        setIcon(w, uint32_t(std::stoul(f[2], nullptr, 16)));
    } else if (cmd == "iconify") {
        clientMessage(w, atom("WM_CHANGE_STATE"), 3 /* IconicState */);
    } else if (cmd == "activate") {
        // The 2 names a pager-like source, whose requests stand for a direct wish of the user.
        clientMessage(w, atom("_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME, 0);
    } else if (cmd == "fullscreen" && f.size() >= 3) {
        // 1 adds the state and 0 removes it; the next 0 says that no second state is changed, and
        // the 2 is the source again.
        clientMessage(w, atom("_NET_WM_STATE"), f[2] == "1" ? 1 : 0, atom("_NET_WM_STATE_FULLSCREEN"), 0, 2);
    } else if (cmd == "move" && f.size() >= 6) {
        // North-west gravity, x, y, width and height given, from a pager-like source.
        const uint32_t flags = 1u | (0xfu << 8) | (2u << 12);
        // The flags come to 0x2f01. A negative position keeps its bits through the cast: -10
        // travels as 0xfffffff6 and reads as -10 again when taken as signed.
        clientMessage(w, atom("_NET_MOVERESIZE_WINDOW"), flags, uint32_t(std::stoi(f[2])), uint32_t(std::stoi(f[3])),
                      uint32_t(std::stoi(f[4])), uint32_t(std::stoi(f[5])));
    } else if (cmd == "record") {
        // The new mask replaces the old one, so exposure and structure events are listed again;
        // without them the window would no longer be repainted.
        const uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
                              XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                              XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_change_window_attributes(conn, w, XCB_CW_EVENT_MASK, &mask);
    } else if (cmd == "destroy") {
        // Forgotten before it is destroyed, so that a late Expose does not draw into a window that
        // is gone.
        windows.erase(w);
        xcb_destroy_window(conn, w);
    } else {
        answer("err command");
        return;
    }
    xcb_flush(conn);
    roundTrip();
    answer("ok");
}

// Pointer and key events share their layout (xcb_key_press_event_t).
void printInput(const char* type, const xcb_generic_event_t* ev)
{
    const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(ev);
    std::ostringstream line;
    // The detail is an 8-bit number, which a stream would print as a character without the cast.
    line << "{\"type\":\"" << type << "\",\"window\":" << e->event << ",\"detail\":" << int(e->detail)
         << ",\"root_x\":" << e->root_x << ",\"root_y\":" << e->root_y << ",\"event_x\":" << e->event_x
         << ",\"event_y\":" << e->event_y << ",\"state\":" << e->state
         << ",\"synthetic\":" << ((ev->response_type & 0x80) ? "true" : "false");
    // Only key events get a keysym; the button and motion codes lie above KeyRelease. Column 0 is
    // the symbol without modifiers, so Shift+A gives the keysym of "a" and the Shift shows in
    // "state".
    if (keySymbols && (ev->response_type & 0x7f) <= XCB_KEY_RELEASE)
        line << ",\"keysym\":" << xcb_key_symbols_get_keysym(keySymbols, e->detail, 0);
    line << "}";
    answer(line.str());
}

// Empties the event queue without blocking. The masked type treats events sent by other clients
// like the server's own; printInput() tells them apart by the bit dropped here.
void handleEvents()
{
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        switch (ev->response_type & 0x7f) {
        case XCB_EXPOSE:
            paint(reinterpret_cast<xcb_expose_event_t*>(ev)->window);
            break;
        case XCB_MAP_NOTIFY: {
            const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
            paint(w);
            // erase() returns 1 only the first time, which makes this the one place where a new
            // window is answered.
            if (awaitingMap.erase(w))
                answer("ok " + std::to_string(w));
            break;
        }
        case XCB_KEY_PRESS:
            printInput("KeyPress", ev);
            break;
        case XCB_KEY_RELEASE:
            printInput("KeyRelease", ev);
            break;
        case XCB_BUTTON_PRESS:
            printInput("ButtonPress", ev);
            break;
        case XCB_BUTTON_RELEASE:
            printInput("ButtonRelease", ev);
            break;
        case XCB_MOTION_NOTIFY:
            printInput("MotionNotify", ev);
            break;
        default:
            break;
        }
        free(ev);
    }
}

} // namespace

// Serves the X connection and standard input in one thread, so answers and recorded events never
// mix within a line. Ends with 0 at the end of input, 2 without a display and 3 when the
// connection is lost.
int main()
{
    int screenNumber = 0;
    conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "xtestwin: no display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The number comes from the display name: ":5.1" means screen 1, reached by one step.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    screen = it.data;
    keySymbols = xcb_key_symbols_alloc(conn);
    std::ios::sync_with_stdio(false);

    std::string pending;
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(conn), POLLIN, 0}};
        // Needed before each poll: a round trip inside a command may already have read events from
        // the socket into xcb's queue. The socket then shows nothing to read, and the events would
        // wait for the next wake-up.
        handleEvents();
        if (::poll(fds, 2, 200) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            handleEvents();
            if (xcb_connection_has_error(conn))
                return 3;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            // Read straight from the descriptor; std::cin could take several lines into its own
            // buffer, where poll() does not see them.
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0)
                return 0;
            pending.append(buf, size_t(n));
            size_t nl;
            // One read may bring several lines or part of one. After "sync\ncol" the first line
            // runs and "col" waits for the rest.
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                // Taken out before it runs, so a line that throws is not run again.
                pending.erase(0, nl + 1);
                try {
                    command(line);
                } catch (const std::exception&) {
                    // std::stoi and std::stoul throw on text that is no number or is out of range;
                    // the test still gets its one answer and the program goes on with the next
                    // line.
                    answer("err parse");
                }
            }
        }
    }
}
