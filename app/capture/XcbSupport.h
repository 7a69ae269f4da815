#pragma once

// Small helpers over one xcb connection, shared by the X11 capture stream and
// the X11 window server. Not thread-safe: one connection per thread of use.

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace xcbsupport {

using Window = std::uint32_t;

// X protocol error codes that mean the captured thing is gone.
constexpr int kBadWindow = 3;
constexpr int kBadMatch = 8;
constexpr int kBadDrawable = 9;

class Connection {
public:
    // `display` empty: $DISPLAY.
    explicit Connection(const QString& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const;
    // Flushes and waits for the server's answer: what was sent has been
    // handled, even if the connection closes right after.
    void sync();
    xcb_connection_t* get() const { return c_; }
    Window root() const { return root_; }
    // The root's size now (it follows a change of the screens).
    QSize rootSize();
    std::uint32_t atom(const char* name);

    // Composite 0.2 or later, and every child of the root redirected
    // (automatic), so that each top-level has a pixmap of its own.
    bool redirectTopLevels();

    // The child of the root that holds `window` (the WM frame); 0 when the
    // window is unknown.
    Window topLevelOf(Window window);
    // Process id of the client that made `window`, from X-Resource; the
    // window's _NET_WM_PID only when the server names none.
    std::optional<std::int32_t> processOf(Window window);
    // Root coordinates of the window's inside; none when unknown.
    std::optional<QRect> windowRect(Window window);
    // The window is mapped and every ancestor too (it can be seen or read).
    bool isViewable(Window window);
    // Size (border left out), depth and border width of a window or pixmap;
    // none when it is gone.
    std::optional<QSize> drawableSize(std::uint32_t drawable, std::uint8_t* depth = nullptr, int* border = nullptr);
    // The property's values (format 32), empty when missing.
    std::vector<std::uint32_t> cardinals(Window window, const char* property, std::uint32_t type);
    std::optional<QByteArray> bytes(Window window, std::uint32_t property, std::uint32_t type);
    // Managed clients, bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<Window> clientsStacking();
    // The root's children, bottom to top.
    std::vector<Window> topLevels();
    // RandR monitors in root coordinates, each with its id: its name atom,
    // else its place in the list from 1; the root (id 1) when none is
    // reported.
    std::vector<std::pair<std::uint32_t, QRect>> monitors();

    // BGRx pixels of a drawable's rectangle; the X error code in `error`
    // (0 when the request failed otherwise).
    QByteArray image(std::uint32_t drawable, QRect rect, int* error);
    // A pixmap naming the window's current contents; 0 and the X error code.
    std::uint32_t namePixmap(Window window, int* error);
    void freePixmap(std::uint32_t pixmap);

private:
    xcb_connection_t* c_ = nullptr;
    Window root_ = 0;
    bool hasRes_ = false;
    bool hasRandr_ = false;
    bool redirected_ = false;
    std::map<std::string, std::uint32_t> atoms_;
};

} // namespace xcbsupport
