// The outer frame of a window on a real X server with a window manager
// (kit_tests_xcb): the decoration the manager names now, also when it
// changed without moving the window (borders given back on a restore).

#include "kit/ViewGeometry.h"
#include "x11/FrameExtents.h"

#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

xcb_connection_t* frameDisplay()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t extentsAtom()
{
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    auto* reply
        = xcb_intern_atom_reply(frameDisplay(), xcb_intern_atom(frameDisplay(), 0, sizeof(name) - 1, name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// Left, right, top, bottom as the manager set them; empty when none yet.
std::vector<std::uint32_t> extents(QWidget& w)
{
    auto* reply = xcb_get_property_reply(frameDisplay(),
        xcb_get_property(frameDisplay(), 0, std::uint32_t(w.winId()), extentsAtom(), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && xcb_get_property_value_length(reply) == 16) {
        values.resize(4);
        std::memcpy(values.data(), xcb_get_property_value(reply), 16);
    }
    std::free(reply);
    return values;
}

} // namespace

TEST(WindowFrame, OuterFrameIsTheManagersFrameAlsoWhenItChangedWithoutAMove)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !frameDisplay())
        GTEST_SKIP() << "needs an X server with a window manager (kit_tests_xcb)";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Framed"));
    window.setGeometry(200, 150, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return extents(window).size() == 4; }, testsupport::waitBound(5000)))
        << "the window manager named no frame";
    // Settled: the frame Qt read and the manager's agree.
    (void)QTest::qWaitFor([&] { return window.frameGeometry() != window.geometry(); }, testsupport::waitBound(3000));
    const auto e = extents(window);
    const QMargins named {int(e[0]), int(e[2]), int(e[1]), int(e[3])};
    ASSERT_NE(named, QMargins()) << "the manager draws no decoration";
    EXPECT_EQ(windowFrameMargins(&window), named);
    EXPECT_EQ(windowOuterFrame(&window), window.geometry().marginsAdded(named));

    // As a manager does when a window is maximised or restored: the borders
    // change, the client window does not move (no configure reaches Qt).
    const std::uint32_t titleOnly[4] = {0, 0, e[2], 0};
    xcb_change_property(frameDisplay(), XCB_PROP_MODE_REPLACE, std::uint32_t(window.winId()), extentsAtom(),
        XCB_ATOM_CARDINAL, 32, 4, titleOnly);
    xcb_flush(frameDisplay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return extents(window)[0] == 0; }, testsupport::waitBound(3000)));
    const QMargins now {0, int(e[2]), 0, 0};
    EXPECT_EQ(windowFrameMargins(&window), now);
    EXPECT_EQ(windowOuterFrame(&window), window.geometry().marginsAdded(now))
        << "the side window would be placed by a border that is no longer there";

    // A window not shown has no frame of its own; a shown reference lends its.
    QWidget unshown;
    EXPECT_EQ(windowFrameMargins(&unshown), QMargins());
    EXPECT_EQ(windowFrameMargins(&unshown, &window), now);
}

// The manager gives one of two windows other borders without moving it: the
// watch names that window, and once gone names nothing.
TEST(WindowFrame, AWatchNamesTheWindowWhoseFrameTheManagerChanged)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !frameDisplay())
        GTEST_SKIP() << "needs an X server with a window manager (kit_tests_xcb)";
    QWidget first;
    QWidget second;
    first.setGeometry(100, 100, 300, 200);
    second.setGeometry(500, 100, 300, 200);
    first.show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return extents(first).size() == 4 && extents(second).size() == 4; },
                                testsupport::waitBound(5000)))
        << "the window manager named no frame";
    const auto e = extents(second);
    const auto setBorders = [&](std::uint32_t side) {
        const std::uint32_t values[4] = {side, side, e[2], e[3]};
        xcb_change_property(frameDisplay(), XCB_PROP_MODE_REPLACE, std::uint32_t(second.winId()), extentsAtom(),
            XCB_ATOM_CARDINAL, 32, 4, values);
        xcb_flush(frameDisplay());
    };
    const auto told = [](const std::vector<std::uint32_t>& seen, const QWidget& w) {
        return std::find(seen.begin(), seen.end(), std::uint32_t(w.winId())) != seen.end();
    };

    std::vector<std::uint32_t> seen;
    std::optional<x11::FrameExtentsWatch> watch;
    watch.emplace([&seen](std::uint32_t window) { seen.push_back(window); });
    setBorders(e[0] + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return told(seen, second); }, testsupport::waitBound(3000)))
        << "the window given other borders was not named";
    EXPECT_FALSE(told(seen, first));

    watch.reset();
    seen.clear();
    setBorders(e[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return extents(second)[0] == e[0]; }, testsupport::waitBound(3000)));
    QTest::qWait(50);
    EXPECT_TRUE(seen.empty()) << "a watch gone still named windows";
}
