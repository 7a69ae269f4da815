/*
 * Checks the WeChat QR page from its first code request to the moment it closes. A getWxCode reply
 * names a session key and an address; the page fetches that address, gives the HTML to the web
 * host and shows it after loadFinished. It then ends through a navigation carrying a code, a
 * result polled for the own app, an unusable reply, or Cancel. Timers follow a ManualClock while
 * the fetch from the HTTP stub takes real time, so tests advance the clock for delays and run the
 * event loop for replies and pages.
 */
#include "SigninHarness.h"

#include "signin/LoginHomeViewModel.h"
#include "signin/WXController.h"

#include "kit/FlatButton.h"
#include "runtime/SettingsStore.h"
#include "support/HttpStub.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace signin_test;
using nlohmann::json;

namespace {

// The web view for tests: records loads, answers "fordevtool" from a field,
// and lets the test finish loads and navigate.
class FakeQrHost final : public QrWebHost {
public:
    QWidget* view() override { return view_; }
    void loadHtml(const QString& html, const QUrl& baseUrl) override
    {
        loads.append({html, baseUrl});
    }
    void evaluate(const QString& expression, std::function<void(const QVariant&)> completion) override
    {
        evaluated << expression;
        // Answers before evaluate returns, so whatever the page does with the value has begun by
        // the time the test's loadFinished signal comes back.
        completion(fordevtool);
    }

    QList<QPair<QString, QUrl>> loads;
    QStringList evaluated;
    // Stays an invalid QVariant unless a test sets it, so the polling for the own app has no
    // address to start from by default.
    QVariant fordevtool;

private:
    QWidget* view_ = new QWidget();
};

// The clock is the first member: it is in place before the harness and the page are created and
// outlives them both.
struct QrFixture {
    testsupport::ManualClock clock;
    SigninHarness h;
    testsupport::HttpStub stub;
    // The page's unique_ptr owns this object from the constructor on; the raw pointer serves the
    // checks and is valid only as long as the page.
    FakeQrHost* host = new FakeQrHost();
    std::unique_ptr<WXController> page;
    QStringList keys;
    QList<QPair<QString, QString>> scans;
    bool closed = false;

    QrFixture()
    {
        // Both settings are written before the page is created. The stub answers on the loopback
        // address named here.
        rt::openSettingsStore().setValue(QString::fromLatin1(WXController::testHostKey), QStringLiteral("127.0.0.1"));
        rt::openSettingsStore().setValue(QString::fromLatin1(WXController::displayNameKey), QStringLiteral("Zuvanor"));
        stub.setDefaultResponse(testsupport::StubResponse{200, {}, QByteArray("<html>qr page</html>")});
        page = std::make_unique<WXController>(h.services, std::unique_ptr<QrWebHost>(host));
        QObject::connect(page.get(), &WXController::closed, [this] { closed = true; });
    }
    ~QrFixture()
    {
        // The page goes first, while the settings and the clock it was created with are still
        // there. The keys are then removed because the store is shared with later tests.
        page.reset();
        rt::openSettingsStore().remove(QString::fromLatin1(WXController::testHostKey));
        rt::openSettingsStore().remove(QString::fromLatin1(WXController::displayNameKey));
        rt::openSettingsStore().remove(QString::fromLatin1(WXController::pollIntervalKey));
    }

    // Builds a reply the page accepts: a true status with both a session key and an address on the
    // stub. UnusableRepliesCloseWithoutCallback shows what happens when a part is not right.
    json codeReply(const char* key, const QString& path = QStringLiteral("/qr")) const
    {
        return json{{"status", true},
                    {"data", {{"sessionkey", key}, {"url", (stub.baseUrl() + path).toStdString()}}}};
    }

    void start()
    {
        // The two callbacks keep the endings apart: keys collects session keys from WeChat scans,
        // scans the number and token from the own app.
        page->start([this](const QString& k) { keys << k; },
                    [this](const QString& n, const QString& t) { scans.append({n, t}); });
        // The first refresh is due at once.
        clock.advance(rt::Millis(0));
    }

    // Runs the event loop until the host got `count` pages.
    bool waitForLoads(int count)
    {
        // At most 500 rounds of 10 ms, about five seconds of real time. The manual clock stands
        // still meanwhile, so waiting for a page does not bring the next refresh closer.
        for (int i = 0; i < 500 && host->loads.size() < count; ++i)
            QTest::qWait(10);
        return host->loads.size() >= count;
    }

    int codeRequests() const { return int(h.api->requestNames().count(QStringLiteral("getWxCode"))); }
};

} // namespace

TEST(WeChatQrPage, RefreshAtStartAndEverySixtySeconds)
{
    QrFixture f;
    f.h.api->enqueue(QStringLiteral("getWxCode"), f.codeReply("K1"));
    f.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.codeRequests(), 1) << "the first page is asked for at once";
    ASSERT_TRUE(f.waitForLoads(1));
    EXPECT_EQ(f.host->loads[0].second, QUrl(f.stub.baseUrl() + QStringLiteral("/qr")));
    EXPECT_FALSE(f.host->view()->isVisibleTo(f.page.get())) << "hidden until the first load";
    // The fake host does not finish loads by itself, so the hidden state above can be checked
    // before the signal.
    emit f.host->loadFinished(true);
    EXPECT_TRUE(f.host->view()->isVisibleTo(f.page.get()));
    EXPECT_EQ(f.host->view()->size(), QSize(180, 180));
    EXPECT_EQ(f.host->view()->geometry().center().x(), f.page->rect().center().x());
    EXPECT_FALSE(f.page->lblTips->isVisibleTo(f.page.get()));
    EXPECT_EQ(f.page->sessionKey, "K1");
    f.h.api->enqueue(QStringLiteral("getWxCode"), f.codeReply("K2"));
    // 59000 ms is one second short of the period. The next 1000 ms complete 60000 ms from the
    // start, and the second request goes out.
    f.clock.advance(rt::Millis(59000));
    EXPECT_EQ(f.codeRequests(), 1);
    f.clock.advance(rt::Millis(1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.codeRequests(), 2);
}

TEST(WeChatQrPage, UnusableRepliesCloseWithoutCallback)
{
    // Each reply fails in one way: a false status with complete data, a missing session key, and
    // an array in place of an object.
    const json replies[] = {
        json{{"status", false}, {"data", {{"sessionkey", "K"}, {"url", "https://x.example/qr"}}}},
        json{{"status", true}, {"data", {{"url", "https://x.example/qr"}}}},
        json::array(),
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.dump());
        QrFixture f;
        f.h.api->enqueue(QStringLiteral("getWxCode"), reply);
        f.start();
        QCoreApplication::processEvents();
        bool toast = false;
        // The message has no member to ask for, so it is looked up by its text among the page's
        // labels.
        for (auto* label : f.page->findChildren<QLabel*>())
            toast = toast || label->text() == l10n::text(QStringLiteral("qrcode_req_error"));
        EXPECT_TRUE(toast);
        // 2400 ms and then 100 ms add up to the 2.5 s delay, so the first check fails if the page
        // closes early and the second if it closes late.
        f.clock.advance(rt::Millis(2400));
        EXPECT_FALSE(f.closed);
        f.clock.advance(rt::Millis(100));
        EXPECT_TRUE(f.closed) << "closed 2.5 s later";
        EXPECT_TRUE(f.keys.isEmpty());
        EXPECT_TRUE(f.scans.isEmpty());
    }
}

TEST(WeChatQrPage, OnlySecureAddressesAreLoaded)
{
    // Neither the local file nor the ftp address gets through, although the latter points at the
    // configured test host; plain http is refused for another host.
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/qr", "http://evil.example/qr"}) {
        SCOPED_TRACE(address);
        QrFixture f;
        f.h.api->enqueue(QStringLiteral("getWxCode"),
                         json{{"status", true}, {"data", {{"sessionkey", "K"}, {"url", address}}}});
        f.start();
        // A refused address gives no signal to wait for, so the test allows some real time in
        // which a wrong fetch would show up.
        QTest::qWait(100);
        EXPECT_TRUE(f.host->loads.isEmpty());
        EXPECT_EQ(f.stub.requestCount(), 0);
        EXPECT_FALSE(f.closed) << "an invalid address changes nothing";
    }
    // The fixtures have removed the test host key by now, so an https address is accepted without
    // it.
    EXPECT_TRUE(WXController::acceptedPageUrl(QUrl(QStringLiteral("https://open.example.com/qr?x=1"))));
}

TEST(WeChatQrPage, FragmentsRemoved)
{
    const QString scan =
        QStringLiteral(R"(jQuery(".js_status").hide(),jQuery(".js_qr_img").hide(),jQuery(".js_wx_after_scan").show(),)");
    const QString cancel =
        QStringLiteral(R"(jQuery(".js_status").hide(),jQuery(".js_qr_img").hide(),jQuery(".js_wx_after_cancel").show(),)");
    // The tips block is spelled out with its line breaks and its indents of ten and twelve spaces,
    // and it has the display name inside, which is why the name is passed along with the page.
    const QString ws10(10, QLatin1Char(' '));
    const QString tips =
        QStringLiteral(R"(<div class="web_qrcode_tips js_web_qrcode_tips_normal"><i class="web_qrcode_tips_logo"></i>使用微信扫一扫登录</div>)") +
        "\n" + ws10 +
        QStringLiteral(R"(<div class="web_qrcode_tips js_web_qrcode_tips_fast" style="display:none;"><i class="web_qrcode_tips_logo"></i>使用微信快捷登录</div>)") +
        "\n" + ws10 + QStringLiteral(R"(<div class="web_qrcode_app_wrp">)") + "\n" + QString(12, ' ') +
        QStringLiteral("「<strong class=\"web_qrcode_app\">Zuvanor</strong>」") + "\n" + ws10 + "</div>";
    struct Case {
        QString page;
        QString displayName;
        QString expected;
    };
    // The first row loses all three fragments and leaves "abcd". With the scan fragment twice in a
    // row only one copy is taken out, so the other stays between "a" and "b".
    const Case cases[] = {
        {"a" + scan + "b" + cancel + "c" + tips + "d", "Zuvanor", "abcd"},
        {"a" + cancel + "c", "Zuvanor", "ac"},
        {"a" + scan + scan + "b", "Zuvanor", "a" + scan + "b"},
        {"a" + tips + "d", "", "a" + tips + "d"},
        {"nothing to remove", "Zuvanor", "nothing to remove"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WXController::strippedPage(c.page, c.displayName), c.expected);
}

// A WeChat scan hands back the key of the page on screen, even when a new
// page is being fetched in that second.
TEST(WeChatQrPage, CodeNavigationGivesTheShownPagesKey)
{
    QrFixture f;
    f.h.api->enqueue(QStringLiteral("getWxCode"), f.codeReply("SHOWN"));
    f.start();
    ASSERT_TRUE(f.waitForLoads(1));
    emit f.host->loadFinished(true);
    // A data: address does not count even with a code in the main frame, and neither does an https
    // one outside it.
    emit f.host->navigationRequested(QUrl(QStringLiteral("data:text/html,x?code=1")), true);
    emit f.host->navigationRequested(QUrl(QStringLiteral("https://open.example/cb?code=abc")), false);
    f.clock.advance(rt::Millis(2000));
    EXPECT_TRUE(f.keys.isEmpty()) << "data: and sub-frame navigations count for nothing";

    f.h.api->enqueue(QStringLiteral("getWxCode"), f.codeReply("NEXT"));
    // The clock now stands at 59.5 s, half a second before the refresh is due, with a reply queued
    // that a wrong refresh would use.
    f.clock.advance(rt::Millis(57500));
    // The code parameter is empty here: its presence is enough, and its value is not needed.
    emit f.host->navigationRequested(QUrl(QStringLiteral("https://open.example/cb?state=1&code=")), true);
    // At 60.1 s the refresh time has passed without a new request, and the key is still held back.
    // Another 400 ms bring the clock to 60.5 s, one second after the navigation, when the key is
    // delivered.
    f.clock.advance(rt::Millis(600));
    EXPECT_TRUE(f.keys.isEmpty());
    f.clock.advance(rt::Millis(400));
    EXPECT_EQ(f.keys, QStringList{"SHOWN"});
    EXPECT_TRUE(f.closed);
    EXPECT_EQ(f.codeRequests(), 1) << "detection stopped the refresh";
}

TEST(WeChatQrPage, OwnAppPollingIsPacedAndEndsWithTheScan)
{
    QrFixture f;
    // The poll's uuid comes from this address: "uuid=U1" leads to a request for U1.
    f.host->fordevtool = QStringLiteral("https://web.example/app?uuid=U1");
    f.h.api->enqueue(QStringLiteral("getWxCode"), f.codeReply("K1"));
    f.start();
    ASSERT_TRUE(f.waitForLoads(1));
    // Queued before loadFinished because the first poll follows the load at once. Its number is a
    // JSON number, and only a string counts as a result.
    f.h.api->enqueue(QStringLiteral("getScanQRLoginPC"), json{{"data", {{"number", 1001}, {"token", "t"}}}});
    emit f.host->loadFinished(true);
    EXPECT_EQ(f.host->evaluated, QStringList{"fordevtool"});
    QCoreApplication::processEvents();
    auto polls = [&f] { return int(f.h.api->requestNames().count(QStringLiteral("getScanQRLoginPC"))); };
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(std::get<ZuvanAPI::getScanQRLoginPC>(f.h.api->lastRequest("getScanQRLoginPC")->value).uuid, "U1");
    // One millisecond short of the 2000 ms pause; the reply queued next is taken by the poll that
    // the last millisecond sets off.
    f.clock.advance(rt::Millis(1999));
    EXPECT_EQ(polls(), 1) << "a numeric number is no result; the next poll waits 2 s";
    f.h.api->enqueue(QStringLiteral("getScanQRLoginPC"), json{{"data", {{"number", "1001"}, {"token", "tok"}}}});
    f.clock.advance(rt::Millis(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), 2);
    EXPECT_EQ(f.scans, (QList<QPair<QString, QString>>{{"1001", "tok"}}));
    EXPECT_TRUE(f.closed);
    // Five more polls would fit into these 10 s if the timer were still running.
    f.clock.advance(rt::Millis(10000));
    EXPECT_EQ(polls(), 2) << "nothing polls after the end";
}

TEST(WeChatQrPage, CancelHandsBackNothing)
{
    QrFixture f;
    f.h.api->enqueue(QStringLiteral("getWxCode"), f.codeReply("K1"));
    f.start();
    f.page->btnCancel->click();
    EXPECT_TRUE(f.closed);
    // Two full refresh periods pass, yet the only request remains the one made at the start.
    f.clock.advance(rt::Millis(120000));
    EXPECT_TRUE(f.keys.isEmpty());
    EXPECT_TRUE(f.scans.isEmpty());
    EXPECT_EQ(f.codeRequests(), 1);
}

TEST(WeChatQrPage, WeChatTapOpensTheModalPage)
{
    // Created before the harness so that the page's timers follow it from the outset.
    testsupport::ManualClock clock;
    SigninHarness h;
    auto services = std::const_pointer_cast<SigninServices>(h.services);
    // Set before the tap, since the page is created with its web host only then; each call gives a
    // new fake.
    services->qrWebHost = [] { return std::make_unique<FakeQrHost>(); };
    LoginHomeController* landing = h.start(true);
    landing->viewModel()->input->wxTap.onNext({});
    auto* window = h.mainWindow->findChild<WXWindowController*>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    clock.advance(rt::Millis(0));
    EXPECT_EQ(h.api->requestNames().count(QStringLiteral("getWxCode")), 1);
    // The window deletes itself through a deferred delete, so from here on only the guarded
    // pointer may be asked about it.
    QPointer<WXWindowController> guard(window);
    window->content()->btnCancel->click();
    flushDeferredDeletes();
    EXPECT_TRUE(guard.isNull()) << "the window goes when the page ends";
}
