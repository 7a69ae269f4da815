#include "LoggerFixture.h"

#include "support/FreePort.h"
#include "support/HttpStub.h"

#include "NorvexLogger/LogEvent.h"
#include "runtime/SettingsStore.h"

#include <QFileInfo>
#include <QSettings>

#include <chrono>
#include <future>
#include <map>
#include <mutex>

namespace {

using testsupport::HttpStub;
using testsupport::StubResponse;

struct Part {
    QByteArray name;
    QByteArray filename;
    QByteArray data;
};

// Splits a multipart/form-data body into its parts.
QList<Part> parseMultipart(const testsupport::RecordedRequest& request)
{
    QList<Part> parts;
    const QByteArray type = request.header("content-type");
    const int at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return parts;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (request.body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headerEnd = request.body.indexOf("\r\n\r\n", pos);
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, headerEnd);
        if (headerEnd < 0 || next < 0)
            break;
        Part part;
        for (const QByteArray& line : request.body.mid(pos, headerEnd - pos).split('\n')) {
            if (!line.toLower().startsWith("content-disposition"))
                continue;
            for (QByteArray item : line.split(';')) {
                item = item.trimmed();
                if (item.startsWith("name="))
                    part.name = item.mid(5).replace('"', "");
                else if (item.startsWith("filename="))
                    part.filename = item.mid(9).replace('"', "");
            }
        }
        part.data = request.body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

QByteArray field(const QList<Part>& parts, const QByteArray& name)
{
    for (const auto& p : parts)
        if (p.name == name && p.filename.isEmpty())
            return p.data;
    return "<missing>";
}

QList<Part> fileParts(const QList<Part>& parts)
{
    QList<Part> out;
    for (const auto& p : parts)
        if (p.name == "file" && !p.filename.isEmpty())
            out.append(p);
    return out;
}

std::mutex gMessagesMutex;
QStringList gMessages;

void captureMessages(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (context.category && QByteArray(context.category) == "norvex.logger") {
        std::lock_guard lock(gMessagesMutex);
        gMessages.append(text);
    }
}

// The application's own store: what the app writes there, the library reads.
QSettings appSettings() { return rt::openSettingsStore(); }

class UploadTest : public LoggerFixture {
protected:
    void SetUp() override
    {
        LoggerFixture::SetUp();
        {
            std::lock_guard lock(gMessagesMutex);
            gMessages.clear();
        }
        previousHandler_ = qInstallMessageHandler(captureMessages);
    }

    void TearDown() override
    {
        qInstallMessageHandler(previousHandler_);
        auto s = appSettings();
        s.clear();
        s.sync();
        LoggerFixture::TearDown();
    }

    std::future<std::optional<QString>> startUpload()
    {
        auto done = std::make_shared<std::promise<std::optional<QString>>>();
        auto result = done->get_future();
        manager_->uploadLogs([done](const std::optional<QString>& error) { done->set_value(error); });
        return result;
    }

    static std::optional<QString> outcome(std::future<std::optional<QString>>& result)
    {
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return QStringLiteral("timeout");
        return result.get();
    }

    // Runs an upload and waits for its completion; "timeout" when none came.
    std::optional<QString> upload()
    {
        auto result = startUpload();
        return outcome(result);
    }

    static QStringList messages()
    {
        std::lock_guard lock(gMessagesMutex);
        return gMessages;
    }

    norvex::LogConfig configFor(const QString& url)
    {
        auto c = configWithKey(kKey);
        c.serverUrl = url;
        return c;
    }

    // Records on two days: 2024-05-17 and 2024-05-18.
    void logTwoDays()
    {
        log(2, {{"day", 17}});
        setNow(dayOne().addDays(1));
        log(2, {{"day", 18}});
        log(4, {{"day", 18}});
    }

    QtMessageHandler previousHandler_ = nullptr;
};

} // namespace

TEST_F(UploadTest, EachDayIsPostedOldestFirstAndOnlyUploadedFilesAreDeleted)
{
    HttpStub stub;
    stub.setDefaultResponse(StubResponse::json(200, R"({"code":0})"));
    stub.enqueue([] {
        auto r = StubResponse::json(200, R"({"code":0})");
        r.delayMs = 300;
        return r;
    }());
    manager_->initial(configFor(stub.baseUrl() + QStringLiteral("/log/upload")));
    logTwoDays();

    auto running = startUpload();
    ASSERT_TRUE(stub.waitForRequests(1));
    // Written while the upload runs: not part of it, must survive it.
    log(2, {{"during", "upload"}});
    const auto error = outcome(running);
    EXPECT_FALSE(error.has_value()) << error->toStdString();

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2);
    const QByteArray days[] = {"2024-05-17", "2024-05-18"};
    const int recordsPerDay[] = {1, 2};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, "/log/upload");
        const auto parts = parseMultipart(requests[i]);
        EXPECT_EQ(field(parts, "day"), days[i]);
        EXPECT_EQ(field(parts, "appId"), "com.example.app");
        EXPECT_EQ(field(parts, "unionId"), "u-1001");
        EXPECT_EQ(field(parts, "deviceId"), "D3C0D1E5-0000-4000-8000-000000000001");
        const auto files = fileParts(parts);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].filename.startsWith(days[i]));
        const auto uploaded = norvex::LogFileReader::readBytes(files[0].data, kKey, kKey);
        EXPECT_TRUE(uploaded.ok());
        EXPECT_EQ(uploaded.records.size(), recordsPerDay[i]);
    }

    const QStringList left = allFiles();
    ASSERT_EQ(left.size(), 1);
    const auto kept = norvex::LogFileReader::readFile(left.first(), kKey, kKey);
    ASSERT_EQ(kept.records.size(), 1);
    EXPECT_TRUE(kept.records.first().text->contains("during"));
    EXPECT_EQ(messages().count(QStringLiteral("上传成功啦 清除本地日志")), 2);

    // The next upload sends only what is left.
    stub.clear();
    stub.setDefaultResponse(StubResponse::json(200, "{}"));
    EXPECT_FALSE(upload().has_value());
    ASSERT_EQ(stub.requestCount(), 1);
    EXPECT_EQ(fileParts(parseMultipart(stub.requests().first())).size(), 1);
    EXPECT_TRUE(allFiles().isEmpty());
}

TEST_F(UploadTest, AnotherInstancesUploadLeavesTheFileBeingWrittenAlone)
{
    HttpStub stub;
    stub.setDefaultResponse(StubResponse::json(200, R"({"code":0})"));
    manager_->initial(configFor(stub.baseUrl() + QStringLiteral("/log/upload")));
    log(2, {{"first", 1}});

    // A second instance on the same folder uploads and deletes what it may.
    norvex::LogManager second(manager_->logDirectory());
    second.initial(configFor(stub.baseUrl() + QStringLiteral("/log/upload")));
    second.logEvent(norvex::LogEvent(2, 1, QStringLiteral("net"), {{"second", 1}}));
    auto done = std::make_shared<std::promise<std::optional<QString>>>();
    auto result = done->get_future();
    second.uploadLogs([done](const std::optional<QString>& error) { done->set_value(error); });
    EXPECT_FALSE(outcome(result).has_value());
    ASSERT_EQ(stub.requestCount(), 1);
    const auto sent = fileParts(parseMultipart(stub.requests().first()));
    ASSERT_EQ(sent.size(), 1) << "only the second instance's own, closed file";
    EXPECT_TRUE(norvex::LogFileReader::readBytes(sent[0].data, kKey, kKey).records.first().text->contains("second"));

    // The first instance goes on writing into its file; nothing it wrote is lost.
    log(2, {{"first", 2}});
    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(nlohmann::json::parse(records[i].text->toStdString()).at("event").at("first"), i + 1);
}

TEST_F(UploadTest, FailedUploadKeepsEveryFile)
{
    struct Case {
        const char* name;
        std::optional<StubResponse> reply; // nothing: no server listens
    };
    StubResponse dropped;
    dropped.dropConnection = true;
    const Case cases[] = {
        {"HTTP 500", StubResponse::json(500, R"({"error":"boom"})")},
        {"HTTP 404", StubResponse::json(404, "")},
        {"connection dropped", dropped},
        {"connection refused", std::nullopt},
    };
    manager_->initial(configWithKey(kKey));
    logTwoDays();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(gMessagesMutex);
            gMessages.clear();
        }
        std::unique_ptr<HttpStub> stub;
        QString url;
        if (c.reply) {
            stub = std::make_unique<HttpStub>();
            stub->setDefaultResponse(*c.reply);
            url = stub->baseUrl() + QStringLiteral("/log/upload");
        } else {
            url = QStringLiteral("http://127.0.0.1:%1/log/upload").arg(testsupport::freeLoopbackPort());
        }
        manager_->initial(configFor(url));
        const QStringList before = allFiles();
        ASSERT_EQ(before.size(), 2);

        const auto error = upload();
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(*error, QStringLiteral("timeout"));
        // Later days wait for the next upload.
        if (stub) {
            EXPECT_EQ(stub->requestCount(), 1) << "no retry";
        }
        EXPECT_EQ(allFiles(), before);
        const QStringList logged = messages();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged.first(), QStringLiteral("上传失败 ") + *error);
    }
}

TEST_F(UploadTest, UploadBeforeInitialUsesTheDefaultConfiguration)
{
    HttpStub stub;
    {
        auto s = appSettings();
        s.setValue(QStringLiteral("NorvexLogger.defaultServerUrl"), stub.baseUrl() + QStringLiteral("/default/up"));
        s.sync();
    }
    log(5, {{"before", "initial"}});
    ASSERT_FALSE(manager_->isInitial());

    EXPECT_FALSE(upload().has_value());
    EXPECT_TRUE(manager_->isInitial());
    ASSERT_TRUE(manager_->config().has_value());
    EXPECT_EQ(manager_->config()->serverUrl, stub.baseUrl() + QStringLiteral("/default/up"));
    EXPECT_EQ(manager_->config()->logFileMaxSize, 0);

    ASSERT_EQ(stub.requestCount(), 1);
    const auto request = stub.requests().first();
    EXPECT_EQ(request.path, "/default/up");
    const auto parts = parseMultipart(request);
    EXPECT_EQ(field(parts, "day"), "2024-05-17");
    EXPECT_EQ(field(parts, "appId"), "");
    EXPECT_EQ(field(parts, "unionId"), "");
    EXPECT_EQ(field(parts, "deviceId"), "");
    const auto files = fileParts(parts);
    ASSERT_EQ(files.size(), 1);
    const QByteArray builtIn = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b";
    const auto records = norvex::LogFileReader::readBytes(files[0].data, builtIn, builtIn);
    ASSERT_TRUE(records.ok()) << records.error.toStdString();
    ASSERT_EQ(records.records.size(), 1);
    EXPECT_TRUE(records.records.first().text->contains("12358_info"));
    EXPECT_TRUE(allFiles().isEmpty());
}

TEST_F(UploadTest, DefaultConfigurationComesFromSettingsWithBuiltInFallbacks)
{
    auto builtIn = norvex::LogManager::defaultConfig();
    EXPECT_EQ(builtIn.encryptionKey, "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b");
    EXPECT_EQ(builtIn.encryptionIV, "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b");
    EXPECT_TRUE(builtIn.serverUrl.startsWith(QStringLiteral("http://")));
    EXPECT_TRUE(builtIn.serverUrl.contains(QStringLiteral(":8989")));
    EXPECT_TRUE(builtIn.appId.isEmpty() && builtIn.unionId.isEmpty() && builtIn.deviceId.isEmpty());
    EXPECT_EQ(builtIn.logFileMaxSize, 0);

    {
        auto s = appSettings();
        s.setValue(QStringLiteral("NorvexLogger.defaultServerUrl"), QStringLiteral("https://logs.example.org/up"));
        s.setValue(QStringLiteral("NorvexLogger.defaultEncryptionKey"), QStringLiteral("deployment-key"));
        s.setValue(QStringLiteral("NorvexLogger.defaultEncryptionIV"), QStringLiteral("deployment-iv"));
        s.sync();
    }
    const auto configured = norvex::LogManager::defaultConfig();
    EXPECT_EQ(configured.serverUrl, QStringLiteral("https://logs.example.org/up"));
    EXPECT_EQ(configured.encryptionKey, "deployment-key");
    EXPECT_EQ(configured.encryptionIV, "deployment-iv");
}

TEST_F(UploadTest, NothingStoredMeansNoRequest)
{
    HttpStub stub;
    manager_->initial(configFor(stub.baseUrl()));
    EXPECT_FALSE(upload().has_value());
    EXPECT_EQ(stub.requestCount(), 0);
}
