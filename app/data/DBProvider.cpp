#include "data/DBProvider.h"

#include "core/DocumentsPath.h"
#include "core/Log.h"
#include "data/DBConnection.h"
#include "runtime/SerialQueue.h"

#include <cstdio>
#include <exception>

DBProvider& DBProvider::shared()
{
    static DBProvider* provider = new DBProvider(defaultPath());
    return *provider;
}

QString DBProvider::defaultPath() { return documentsPath() + QLatin1Char('/') + QString::fromUtf8(fileName); }

DBProvider::DBProvider(QString path)
    : path_(std::move(path)), queue_(std::make_unique<rt::SerialQueue>(QStringLiteral("zt.database")))
{
    queue_->sync([this] {
        try {
            connection_ = std::make_unique<DBConnection>(path_);
        } catch (const std::exception& e) {
            openError_ = QString::fromUtf8(e.what());
        }
    });
    open_ = connection_ != nullptr;
    std::printf("😡==========--db path--%s----===========😡\n", path_.toUtf8().constData());
    std::fflush(stdout);
    if (!open_)
        logDebug(QStringLiteral("😡 open database error: ") + openError_);
}

DBProvider::~DBProvider()
{
    queue_->sync([this] { connection_.reset(); });
    queue_->shutdown();
}

std::optional<QString> DBProvider::run(const std::function<void(DBConnection&)>& block)
{
    if (queue_->isCurrent())
        return QStringLiteral("nested call on the database queue refused");
    std::optional<QString> failure;
    const bool ran = queue_->sync([&] {
        if (!connection_) {
            failure = QStringLiteral("database not open (%1): %2").arg(path_, openError_);
            return;
        }
        try {
            block(*connection_);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    if (!ran)
        return QStringLiteral("database queue stopped");
    return failure;
}

std::optional<QString> DBProvider::runInTransaction(const std::function<void(DBConnection&)>& block)
{
    return run([&](DBConnection& c) { c.transaction([&] { block(c); }); });
}

void DBProvider::deleteTable()
{
    const auto failure = run([](DBConnection& c) {
        for (const char* table : {userTable, contactTable, callRecordTable, loginRecordTable, historyMeetingTable})
            c.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QString::fromUtf8(table) + QStringLiteral(";"));
    });
    if (failure)
        logDebug(QStringLiteral("😡 deleteTable error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ 所有表已删除"));
}
