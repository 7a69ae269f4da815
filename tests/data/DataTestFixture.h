#pragma once

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBProvider.h"
#include "support/LogLines.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

// Every local log line written while it lives.
struct CapturedLines : testsupport::LogLines {
    QStringList failures() const { return containing(QStringLiteral("😡")); }
};

// A provider on its own database file in a fresh folder, with both tables,
// and the server "hostA" + "5222" selected.
class DataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("test.sqlite")));
        ASSERT_TRUE(db->isOpen());
        db->createUserTableIfNeeded();
        db->createLoginRecordTableIfNeeded();
    }

    static void selectServer(const std::optional<QString>& host, const std::optional<QString>& port)
    {
        Settings::setServerUrl(host);
        Settings::setServerPort(port);
    }

    QByteArray fileBytes() const
    {
        QFile f(db->path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
};
