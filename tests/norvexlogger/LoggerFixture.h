#pragma once

#include "NorvexLogger/LogConfig.h"
#include "NorvexLogger/LogFileReader.h"
#include "NorvexLogger/LogManager.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>

// An event log in a folder of its own with a clock that moves only when told.
class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static norvex::LogConfig configWithKey(const QByteArray& key, qint64 maxSize = 0);
    void log(qint64 type, const nlohmann::json& data, qint32 loginState = 1,
             const QString& network = QStringLiteral("Reachable via WiFi"));
    void setNow(const QDateTime& t);

    QString dir() const { return tempDir_.path(); }
    QStringList filesOfDay(const QString& day) const;
    QStringList allFiles() const;
    // Every record of the day, reading its files in order; fails the test on an unreadable file.
    QList<norvex::LogFileReader::Record> readDay(const QString& day, const QByteArray& key) const;

    static const QByteArray kKey;
    // 2024-05-17 10:00:00 in UTC+8.
    static QDateTime dayOne();

    QTemporaryDir tempDir_;
    std::unique_ptr<norvex::LogManager> manager_;

private:
    static std::mutex clockMutex_;
    static QDateTime now_;
};
