#include "LoggerFixture.h"

#include "NorvexLogger/LogEvent.h"
#include "NorvexLogger/WallClock.h"

#include <QDir>
#include <QTimeZone>

std::mutex LoggerFixture::clockMutex_;
QDateTime LoggerFixture::now_;
const QByteArray LoggerFixture::kKey = "0123456789abcdef0123456789abcdef";

QDateTime LoggerFixture::dayOne() { return QDateTime(QDate(2024, 5, 17), QTime(2, 0), QTimeZone::utc()); }

void LoggerFixture::SetUp()
{
    ASSERT_TRUE(tempDir_.isValid());
    setNow(dayOne());
    norvex::setWallClock([] {
        std::lock_guard lock(clockMutex_);
        return now_;
    });
    manager_ = std::make_unique<norvex::LogManager>(tempDir_.path() + QStringLiteral("/logs"));
}

void LoggerFixture::TearDown()
{
    manager_.reset();
    norvex::setWallClock({});
}

void LoggerFixture::setNow(const QDateTime& t)
{
    std::lock_guard lock(clockMutex_);
    now_ = t;
}

norvex::LogConfig LoggerFixture::configWithKey(const QByteArray& key, qint64 maxSize)
{
    norvex::LogConfig c;
    c.encryptionKey = key;
    c.encryptionIV = key;
    c.logFileMaxSize = maxSize;
    c.appId = QStringLiteral("com.example.app");
    c.unionId = QStringLiteral("u-1001");
    c.deviceId = QStringLiteral("D3C0D1E5-0000-4000-8000-000000000001");
    return c;
}

void LoggerFixture::log(qint64 type, const nlohmann::json& data, qint32 loginState, const QString& network)
{
    manager_->logEvent(norvex::LogEvent(type, loginState, network, data));
}

QStringList LoggerFixture::filesOfDay(const QString& day) const
{
    return norvex::LogFileReader::filesOfDay(manager_->logDirectory(), day);
}

QStringList LoggerFixture::allFiles() const
{
    QStringList out;
    for (const QString& day : norvex::LogFileReader::days(manager_->logDirectory()))
        out += filesOfDay(day);
    return out;
}

QList<norvex::LogFileReader::Record> LoggerFixture::readDay(const QString& day, const QByteArray& key) const
{
    QList<norvex::LogFileReader::Record> out;
    for (const QString& path : filesOfDay(day)) {
        const auto result = norvex::LogFileReader::readFile(path, key, key);
        EXPECT_TRUE(result.ok()) << path.toStdString() << ": " << result.error.toStdString();
        out += result.records;
    }
    return out;
}
