#include "MeetingWindowTestSupport.h"

#include "core/LogManagerHelper.h"
#include "kit/Compositing.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/LocalWBController.h"
#include "meeting_window/OverlayGuard.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/WhiteboardJoinParams.h"
#include "meeting_window/ZuvanirPluginHandler.h"
#include "runtime/SettingsStore.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "whiteboard/MethodChannel.h"
#include "whiteboard/WhiteboardEngine.h"
#include "whiteboard/WhiteboardView.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWindow>

using mwtest::member;

namespace {

struct WhiteboardScreens final : ScreenInfo {
    std::optional<QRect> firstScreenAvailableGeometry() const override { return QRect(0, 0, 1440, 900); }
    QList<QSize> screenSizes() const override { return {QSize(1440, 900)}; }
};

// What the engine received of one type, after the queued sends ran.
QStringList sentOfType(WhiteboardEngine& engine, const QString& type)
{
    QCoreApplication::processEvents();
    QStringList out;
    for (const auto& [t, m] : engine.received())
        if (t == type)
            out << m;
    return out;
}

struct HandlerFixture : ::testing::Test {
    testsupport::ManualClock clock;
    WhiteboardScreens screens;
    std::shared_ptr<WhiteboardEngine> engine = std::make_shared<WhiteboardEngine>("my_flutter_engine");
    std::shared_ptr<MethodChannel> channel = std::make_shared<MethodChannel>("zuvanor_plugin", engine);
    std::shared_ptr<ZuvanirPluginHandler> handler = ZuvanirPluginHandler::create(channel, screens);

    QStringList sizes() { return sentOfType(*engine, "WindowResized"); }
};

} // namespace

TEST_F(HandlerFixture, SizesAreNormalisedAndRepeatsDropped)
{
    handler->sendMessage("WindowResized", R"({"height": 720.4, "width": 1279.6})");
    clock.advance(rt::Millis(400));
    EXPECT_EQ(sizes(), QStringList{R"({"width":1280,"height":720})"});
    handler->sendMessage("WindowResized", R"({"width":1280,"height":720})");
    clock.advance(rt::Millis(400));
    EXPECT_EQ(sizes().size(), 1);
    EXPECT_EQ(ZuvanirPluginHandler::normalizedWindowResizedMessage(R"({"width":1280.5,"height":-2.5})"),
              QString(R"({"width":1281,"height":-3})"));
    EXPECT_FALSE(ZuvanirPluginHandler::normalizedWindowResizedMessage(R"({"width":"1","height":2})"));

    // A new session sends the same size again.
    handler->sendMessage("JoinWhiteBoard", "{}");
    handler->sendMessage("WindowResized", R"({"width":1280,"height":720})");
    clock.advance(rt::Millis(400));
    EXPECT_EQ(sizes().size(), 2);
}

TEST_F(HandlerFixture, ScreenSizesGoNowNearlyFullAreIgnoredOthersWait)
{
    handler->sendMessage("WindowResized", R"({"width":1000,"height":700})"); // pending
    handler->sendMessage("WindowResized", R"({"width":1436,"height":895})"); // a screen: now
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes(), QStringList{R"({"width":1436,"height":895})"});
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(sizes().size(), 1); // the pending one was cancelled

    handler->sendMessage("WindowResized", R"({"width":1400,"height":860})");
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(sizes().size(), 1);

    // Three sizes 100 ms apart: only the third, 400 ms after it.
    handler->sendMessage("WindowResized", R"({"width":1100,"height":700})");
    clock.advance(rt::Millis(100));
    handler->sendMessage("WindowResized", R"({"width":1150,"height":750})");
    clock.advance(rt::Millis(100));
    handler->sendMessage("WindowResized", R"({"width":1200,"height":800})");
    clock.advance(rt::Millis(399));
    EXPECT_EQ(sizes().size(), 1);
    clock.advance(rt::Millis(1));
    EXPECT_EQ(sizes().last(), QString(R"({"width":1200,"height":800})"));
    EXPECT_EQ(sizes().size(), 2);

    // Not JSON: delayed, sent unchanged, then a repeat is dropped.
    handler->sendMessage("WindowResized", "garbage");
    clock.advance(rt::Millis(400));
    EXPECT_EQ(sizes().last(), QString("garbage"));
    handler->sendMessage("WindowResized", "garbage");
    clock.advance(rt::Millis(400));
    EXPECT_EQ(sizes().size(), 3);
}

TEST_F(HandlerFixture, CommandsKeepTheirOrderAndEngineCallsAreChecked)
{
    handler->sendMessage("tool_pen", R"({"color":"#E62222","size":"sm","brush":"normal"})");
    handler->sendMessage("tool_laserpen", R"({"enable":true})");
    EXPECT_TRUE(engine->received().empty()); // queued on the main loop
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->receivedTypes(), (QStringList{"tool_pen", "tool_laserpen"}));
    EXPECT_EQ(engine->currentTool(), QString("tool_pen"));
    EXPECT_TRUE(engine->laserActive());

    QStringList got;
    handler->enableCallback = [&](const QString& t, bool v) { got << QString("%1 %2").arg(t).arg(v); };
    handler->historyDealCallback = [&](bool v) { got << QString("history %1").arg(v); };
    handler->shutdownCallback = [&] { got << "shutdown"; };

    engine->answers = 0;
    engine->report("dealDataSucCallback", QString("yes")); // wrong type: nothing, no answer
    engine->report("undoEnableCompleteCallback", true);
    EXPECT_EQ(got, QStringList{"undo 1"});
    EXPECT_EQ(engine->answers, 0);
    engine->report("somethingElse", true);
    ASSERT_EQ(engine->answers, 1);
    EXPECT_TRUE(engine->lastAnswer->notImplemented);
    engine->report("shutdownCompleteCallback", QString("bye"));
    EXPECT_EQ(got.last(), QString("shutdown"));
    EXPECT_EQ(engine->lastAnswer->value.toString(), QString("ack:bye"));

    // A released handler answers nothing.
    handler.reset();
    engine->report("somethingElse", true);
    EXPECT_EQ(engine->answers, 2);
}

TEST(WhiteboardJoin, SevenKeysNoSpacesAndTheConfiguredHost)
{
    Settings::setServerUrl(std::nullopt);
    WhiteboardJoinParams p{"Ann", "8001", 0, "sid/1", "8001", false};
    const QString json = p.toJson();
    EXPECT_EQ(json, QString(R"({"nickName":"Ann","number":"8001","role":0,"sessionId":"sid/1","owerNumber":"8001",)"
                            R"("marsHost":"https://wb.zuvanor.com","isInfinity":0})"));
    Settings::setServerUrl(QString("https://meet.example/api"));
    EXPECT_TRUE(p.toJson().contains(R"("marsHost":"https://meet.example/api")"));
    Settings::setServerUrl(std::nullopt);
    rt::openSettingsStore().setValue("defaultServiceHost", "https://other.example");
    EXPECT_TRUE(p.toJson().contains(R"("marsHost":"https://other.example")"));
    rt::openSettingsStore().remove("defaultServiceHost");

    EXPECT_EQ(whiteboardRoleFromText("12"), 12);
    EXPECT_EQ(whiteboardRoleFromText("x"), 0);
    EXPECT_EQ(whiteboardRoleFromText(" 1"), 0);

    LocalWBController page;
    QStringList args;
    page.openWB(); // no callback: nothing
    page.btnClickCallback = [&](const QString& r, const QString& h, const QString& s) { args << r << h << s; };
    page.txtRole->setText("1");
    page.hostNumber->setText("8001");
    page.sessionid->setText("s");
    page.openWB();
    EXPECT_EQ(args, (QStringList{"1", "8001", "s"}));
}

namespace {

struct HostingFixture : ::testing::Test {
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    WhiteboardScreens screens;
    std::unique_ptr<ContainerController> container;
    QStringList messages;
    rx::Disposable recordSub;

    void SetUp() override
    {
        recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) {
            if (r.value("processTag", "") == "meeting")
                messages << QString::fromStdString(r.value("message", ""));
        });
        container = std::make_unique<ContainerController>(rtc, ContainerCallbacks{});
        container->whiteboardScreens = &screens;
        container->resize(900, 600);
    }
    void TearDown() override { recordSub.dispose(); }
};

} // namespace

TEST_F(HostingFixture, OpenCloseReleaseAndRefusals)
{
    QStringList tools;
    container->wbtoolEnableCallback = [&](const QString& t, bool v) { tools << QString("%1 %2").arg(t).arg(v); };
    // Closing while closed does nothing and logs nothing.
    container->setupWhiteboardStatus(false, "");
    EXPECT_EQ(container->flutterEngine, nullptr);
    EXPECT_TRUE(messages.isEmpty());

    container->setupWhiteboardStatus(true, "{\"p\":1}");
    auto engine = container->flutterEngine;
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->name(), QString("my_flutter_engine"));
    EXPECT_TRUE(container->whiteboardStatus);
    EXPECT_EQ(container->flutterViewController->parentWidget(), container.get());
    container->setupWhiteboardStatus(true, "again");
    EXPECT_EQ(container->flutterEngine, engine); // one engine

    clock.advance(rt::Millis(499));
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine->received().empty());
    clock.advance(rt::Millis(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->receivedTypes(), QStringList{"JoinWhiteBoard"});
    EXPECT_EQ(engine->received()[0].second, QString("{\"p\":1}"));

    engine->report("clearEnableCompleteCallback", true);
    EXPECT_EQ(tools, QStringList{"clear 1"});

    // Close: leave sent, engine kept until its report.
    engine->shutdownDelay = std::chrono::milliseconds(1000);
    container->setupWhiteboardStatus(false, "");
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->receivedTypes().last(), QString("LeaveWhiteBoard"));
    EXPECT_EQ(engine->received().back().second, QString());
    EXPECT_TRUE(container->flutterEngine);
    EXPECT_FALSE(container->flutterViewController);

    // Reopening before the report is refused and logged.
    container->setupWhiteboardStatus(true, "x");
    EXPECT_FALSE(container->whiteboardStatus);
    EXPECT_TRUE(messages.contains("白板开启失败 engine尚未销毁"));
    EXPECT_TRUE(messages.contains("开启白板{\"p\":1}"));
    EXPECT_TRUE(messages.contains("白板回调 type:clear enable:true"));
    EXPECT_TRUE(messages.contains("关闭白板 发送LeaveWhiteBoard"));

    clock.advance(rt::Millis(1000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(container->flutterEngine);
    EXPECT_FALSE(container->zuvanorHandler);
    EXPECT_TRUE(engine->isShutDown());
    EXPECT_TRUE(messages.contains("关闭flutterEngine"));
    container->setupWhiteboardStatus(true, "y");
    EXPECT_TRUE(container->flutterEngine);
    EXPECT_NE(container->flutterEngine, engine);
}

TEST_F(HostingFixture, SilentEngineIsFreedThreeSecondsAfterTheLeave)
{
    container->setupWhiteboardStatus(true, "p");
    auto engine = container->flutterEngine;
    engine->shutdownDelay.reset(); // never answers
    clock.advance(rt::Millis(500));
    container->setupWhiteboardStatus(false, "");
    clock.advance(rt::Millis(2999));
    EXPECT_TRUE(container->flutterEngine);
    clock.advance(rt::Millis(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(container->flutterEngine);
    container->setupWhiteboardStatus(true, "p2");
    EXPECT_TRUE(container->whiteboardStatus);
}

TEST_F(HostingFixture, ViewerOverlayNeedsAShareViewAndOnlyOneEngine)
{
    QWidget meetingWindow;
    meetingWindow.resize(960, 600);
    container->setParent(&meetingWindow);
    container->setGeometry(0, 30, 960, 540);
    container->recvShareOpenWB("p");
    EXPECT_FALSE(container->flutterEngine); // no share view

    auto share = ConferenceViewModel::make(member("100_sc", "A", false, "scSHARE"));
    container->setupViewStyle(RoomViewStyles::shareScreen{share, nullptr});
    meetingWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meetingWindow));
    container->recvShareOpenWB("p");
    ASSERT_TRUE(container->flutterEngine);
    ASSERT_TRUE(container->overlayWindow);
    EXPECT_EQ(container->overlayWindow->parentWidget(), &meetingWindow);
    EXPECT_EQ(container->overlayWindow->geometry(),
              QRect(container->shareView->mapToGlobal(QPoint(0, 0)), container->shareView->size()));
    QWindow* handle = container->overlayWindow->windowHandle();
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->flags() & Qt::WindowTransparentForInput); // click-through at first
    EXPECT_FALSE(container->whiteboardStatus);

    auto engine = container->flutterEngine;
    container->recvShareOpenWB("q"); // twice: nothing
    EXPECT_EQ(container->flutterEngine, engine);

    container->attachWhiteboardView(true);
    EXPECT_FALSE(handle->flags() & Qt::WindowTransparentForInput);
    container->attachWhiteboardView(false);
    EXPECT_TRUE(handle->flags() & Qt::WindowTransparentForInput);

    // Closing removes the overlay; while shutting down a new overlay is refused (F8).
    engine->shutdownDelay = std::chrono::milliseconds(1000);
    container->closeWhiteboard();
    QCoreApplication::processEvents();
    EXPECT_FALSE(container->overlayWindow);
    container->recvShareOpenWB("r");
    EXPECT_EQ(container->flutterEngine, engine);
    clock.advance(rt::Millis(1000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(container->flutterEngine);
    container->setParent(nullptr);
}

TEST_F(HostingFixture, AttachOnTheMeetingWindowItselfChangesNothing)
{
    container->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
    container->setupWhiteboardStatus(true, "p");
    QWindow* handle = container->windowHandle();
    const auto before = handle->flags();
    container->attachWhiteboardView(false);
    EXPECT_EQ(handle->flags(), before);
}

// Without a compositor the viewer overlay is cut to its strokes (its clear
// fill would paint black over the video); with one it stays whole.
TEST_F(HostingFixture, ViewerOverlayIsCutToItsStrokesWithoutACompositor)
{
    struct Restore {
        ContainerController* container;
        ~Restore()
        {
            Compositing::setOverride(std::nullopt);
            container->setParent(nullptr);
        }
    };
    Compositing::setOverride(false);
    QWidget meetingWindow;
    meetingWindow.resize(960, 600);
    const Restore restore{container.get()};
    container->setParent(&meetingWindow);
    container->setGeometry(0, 30, 960, 540);
    auto share = ConferenceViewModel::make(member("100_sc", "A", false, "scSHARE"));
    container->setupViewStyle(RoomViewStyles::shareScreen{share, nullptr});
    meetingWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meetingWindow));
    container->recvShareOpenWB("p");
    ASSERT_TRUE(container->overlayWindow && container->flutterViewController);
    QWidget* overlay = container->overlayWindow;
    const auto shown = [&] { return container->overlayGuard->shown(); };
    EXPECT_TRUE(shown().isEmpty()); // nothing drawn yet: nothing shows

    container->attachWhiteboardView(true);
    WhiteboardView* view = container->flutterViewController;
    QTest::mousePress(view, Qt::LeftButton, {}, view->mapFrom(overlay, QPoint(100, 100)));
    for (int x = 110; x <= 300; x += 10)
        QTest::mouseMove(view, view->mapFrom(overlay, QPoint(x, 100)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, view->mapFrom(overlay, QPoint(300, 100)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains(QPoint(200, 100)); }, 2000));
    EXPECT_FALSE(shown().contains(QPoint(200, 200)));
    EXPECT_FALSE(shown().contains(QPoint(500, 100)));

    // A compositor that starts later blends the fill: whole again; it goes, cut again.
    Compositing::setOverride(true);
    EXPECT_EQ(shown(), QRegion(overlay->rect()));
    Compositing::setOverride(false);
    EXPECT_TRUE(shown().contains(QPoint(200, 100)));
    EXPECT_FALSE(shown().contains(QPoint(200, 200)));
    container->closeWhiteboard();
}
