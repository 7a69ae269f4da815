// A tool window transient for the program's group, on a real X server with a
// window manager (kit_tests_xcb): minimised, it goes alone; its Qt parent's
// window stays as it was.

#include "kit/TransientForGroup.h"

#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* display()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t windowProperty(QWidget& w, xcb_atom_t property, xcb_atom_t type)
{
    auto* reply = xcb_get_property_reply(display(), xcb_get_property(display(), 0, std::uint32_t(w.winId()), property,
                                                                     type, 0, 1),
                                         nullptr);
    std::uint32_t value = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&value, xcb_get_property_value(reply), 4);
    std::free(reply);
    return value;
}

// ICCCM's WM_STATE: 1 shown, 3 minimised, 0 when the manager has none.
std::uint32_t wmState(QWidget& w)
{
    auto* atom = xcb_intern_atom_reply(display(), xcb_intern_atom(display(), 0, 8, "WM_STATE"), nullptr);
    const xcb_atom_t state = atom ? atom->atom : XCB_ATOM_NONE;
    std::free(atom);
    return windowProperty(w, state, state);
}

std::uint32_t rootOf(QWidget& w)
{
    auto* tree = xcb_query_tree_reply(display(), xcb_query_tree(display(), std::uint32_t(w.winId())), nullptr);
    const std::uint32_t root = tree ? tree->root : 0;
    std::free(tree);
    return root;
}

} // namespace

TEST(TransientForGroup, AToolWindowMinimisedGoesAloneEachTimeItShows)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !display())
        GTEST_SKIP() << "needs an X server with a window manager (kit_tests_xcb)";
    const auto bound = [](int ms) { return testsupport::waitBound(ms); };
    QWidget meeting;
    meeting.setWindowTitle(QStringLiteral("Meeting"));
    meeting.setGeometry(100, 100, 500, 400);
    meeting.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meeting));
    auto* panel = new QWidget(&meeting, Qt::Tool);
    new QObject(panel); // a window has children of its own
    panel->setWindowTitle(QStringLiteral("Panel"));
    panel->setGeometry(650, 100, 300, 400);
    keepTransientForGroup(panel);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first show" : "shown again");
        panel->showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return wmState(*panel) == 1 && wmState(meeting) == 1; }, bound(5000)));
        // Named transient for the group after Qt named the meeting window.
        QTest::qWaitFor(
            [&] { return windowProperty(*panel, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW) == rootOf(*panel); },
            bound(3000));
        // As the minimise button of its title bar does.
        panel->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return wmState(*panel) == 3; }, bound(5000)));
        QTest::qWait(300);
        EXPECT_EQ(wmState(meeting), 1u) << "the meeting window was minimised with its tool window";
        EXPECT_FALSE(meeting.isMinimized());
        if (meeting.isMinimized())
            meeting.showNormal();
        panel->hide();
    }
}
