/*
 * Tests small application helpers: JSON text in both directions, blank checks, detection of a
 * version's first launch, running code on the main thread, the documents folder, permission
 * answers and a subview ordering function. These are plain tests without a fixture, so those that
 * touch UserDefaults prepare and remove keys themselves. The threading test needs a running
 * QCoreApplication, because queued work arrives through the main thread's event loop.
 */
#include "core/DocumentsPath.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/UserDefaults.h"
#include "support/SingleAnswer.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThread>

#include <thread>

using nlohmann::json;

TEST(Tools, JsonStringIsCompactWithSlashesAndUtf8Unescaped)
{
    EXPECT_EQ(Tools::jsonString(json::object()), QStringLiteral("{}"));
    // A null value is written like an empty object, not as the text "null".
    EXPECT_EQ(Tools::jsonString(json()), QStringLiteral("{}"));
    EXPECT_EQ(Tools::jsonString(json{{"url", "http://a/b"}}), QStringLiteral(R"({"url":"http://a/b"})"));
    // nlohmann::json keeps object keys sorted, so "n" comes out before "name" although it was
    // given second.
    EXPECT_EQ(Tools::jsonString(json{{"name", "张三"}, {"n", 1}}), QStringLiteral(R"({"n":1,"name":"张三"})"));
    // Invalid UTF-8 can't be written: empty text, no exception.
    EXPECT_EQ(Tools::jsonString(json{{"bad", std::string("\xff\xfe")}}), QString());
}

TEST(Tools, DictionaryFromJsonText)
{
    auto obj = Tools::dictionary(QStringLiteral(R"({"a":1,"b":"x"})"));
    ASSERT_TRUE(obj.has_value());
    EXPECT_EQ((*obj)["a"], 1);

    testing::internal::CaptureStdout();
    // An array is valid JSON but no dictionary, so it gives nullopt silently. Only text that fails
    // to parse prints a message.
    EXPECT_FALSE(Tools::dictionary(QStringLiteral("[1,2]")).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Text that is no JSON, and JSON whose number does not fit a double.
    for (const char* bad : {"{not json", R"({"a":1e999})", "\xff"}) {
        SCOPED_TRACE(bad);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Tools::dictionary(QString::fromUtf8(bad)).has_value());
        const std::string out = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The count below then requires the message to be exactly one line.
        EXPECT_EQ(out.rfind("Failed to load: ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    }
}

TEST(Tools, IsBlank)
{
    const struct {
        std::optional<QString> text;
        bool blank;
    } cases[] = {
        {std::nullopt, true},
        {QString(), true},
        {QStringLiteral("  \n\t "), true},
        {QStringLiteral(" a "), false},
        {QStringLiteral("张"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tools::isBlank(c.text), c.blank) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(Tools, FirstLaunchOfAVersionIsTrueOnce)
{
    // With no stored version the next call counts as a first launch. That call also records the
    // version, which is why repeating it gives false.
    UserDefaults::remove(QString::fromLatin1(Settings::kAppVersion));
    EXPECT_TRUE(Tools::isFirstLaunchOfVersion());
    EXPECT_FALSE(Tools::isFirstLaunchOfVersion());
    // An update.
    EXPECT_TRUE(Tools::isFirstLaunchOfVersion(QStringLiteral("99.0.0")));
    EXPECT_FALSE(Tools::isFirstLaunchOfVersion(QStringLiteral("99.0.0")));
    EXPECT_EQ(UserDefaults::string(QString::fromLatin1(Settings::kAppVersion)), QStringLiteral("99.0.0"));

    // What comes along is asked for and kept only on a first launch.
    int asked = 0;
    const auto alongside = [&asked] {
        ++asked;
        return UserDefaults::Values{{QStringLiteral("alongsideKey"), QStringLiteral("reset")}};
    };
    UserDefaults::remove(QStringLiteral("alongsideKey"));
    // 99.0.0 is already stored, so the callable must not run at all. With 99.1.0 it runs once, and
    // its values are stored together with the new version.
    EXPECT_FALSE(Tools::isFirstLaunchOfVersion(QStringLiteral("99.0.0"), alongside));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(UserDefaults::contains(QStringLiteral("alongsideKey")));
    EXPECT_TRUE(Tools::isFirstLaunchOfVersion(QStringLiteral("99.1.0"), alongside));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(UserDefaults::string(QStringLiteral("alongsideKey")), QStringLiteral("reset"));
    EXPECT_EQ(UserDefaults::string(QString::fromLatin1(Settings::kAppVersion)), QStringLiteral("99.1.0"));
    UserDefaults::remove(QStringLiteral("alongsideKey"));
}

TEST(Tools, RunOnMainIsInlineOnTheMainThreadAndQueuedFromWorkers)
{
    bool inlineRan = false;
    Tools::runOnMain([&] { inlineRan = true; });
    // No events are processed between the call and this check, so a queued call would still be
    // pending here.
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> ran{false};
    QThread* ranOn = nullptr;
    std::thread worker([&] {
        Tools::runOnMain([&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
    });
    // Joining before any event is processed shows that runOnMain returns to the worker without
    // waiting for the main thread. If it waited, this join would deadlock.
    worker.join();
    // qWaitFor processes events while it waits, which delivers the queued call. ranOn is written
    // before the atomic flag is set, so it can be read once the flag is seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 2000));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(DocumentsPath, IsTheUsersDocumentsFolderAndExists)
{
    const QString& path = documentsPath();
    EXPECT_EQ(path, QDir::homePath() + QStringLiteral("/Documents"));
    EXPECT_FALSE(path.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir(path).exists());
    // Equal addresses show that both calls return a reference to the same string, not a fresh one
    // each time.
    EXPECT_EQ(&documentsPath(), &path);
}

TEST(ToolsPermissions, EachAnswerIsOneValueOnTheMainThreadThenCompletion)
{
    for (auto single : {Tools::microphoneAccess(), Tools::screenCaptureAccess()})
        testsupport::expectOneValueOnTheMainThreadThenCompletion(single);
}

TEST(ToolsPermissions, FrontSubviewOrderPutsTheContextLast)
{
    int a = 0;
    int b = 0;
    // The two ints merely supply distinct addresses, so the function under test may compare these
    // pointers but must not dereference them.
    const auto* va = reinterpret_cast<const QWidget*>(&a);
    const auto* vb = reinterpret_cast<const QWidget*>(&b);
    const QWidget* front = va;
    // The context points to the pointer of the view that belongs in front. The view it names sorts
    // after the other, so it is descending as first argument and ascending as second. If it names
    // neither view, or the context is null, the two rank the same.
    EXPECT_EQ(Tools::frontSubviewOrder(va, vb, &front), ComparisonResult::orderedDescending);
    EXPECT_EQ(Tools::frontSubviewOrder(vb, va, &front), ComparisonResult::orderedAscending);
    const QWidget* other = nullptr;
    EXPECT_EQ(Tools::frontSubviewOrder(va, vb, &other), ComparisonResult::orderedSame);
    EXPECT_EQ(Tools::frontSubviewOrder(va, vb, nullptr), ComparisonResult::orderedSame);
}
