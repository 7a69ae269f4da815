#include "data/DBProvider.h"

#include "core/DocumentsPath.h"
#include "core/Log.h"
#include "data/DBConnection.h"
#include "data/DBRow.h"
#include "data/DBSecrets.h"
#include "runtime/SerialQueue.h"

#include <cstdio>
#include <cstring>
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
    Log::console(QStringLiteral("😡==========--db path--%1----===========😡").arg(path_));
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

void DBProvider::createTablesIfNeeded()
{
    const std::pair<const char*, QString> tables[] = {
        {userTable, userTableStatement()},
        {contactTable, contactTableStatement()},
        {callRecordTable, callRecordTableStatement()},
        {loginRecordTable, loginRecordTableStatement()},
        {historyMeetingTable, historyMeetingTableStatement()},
    };
    const auto failure = runInTransaction([&](DBConnection& c) {
        for (const auto& table : tables)
            c.execute(table.second);
    });
    if (failure) {
        logDebug(QStringLiteral("😡 create table error: ") + *failure);
        return;
    }
    for (const auto& table : tables)
        logDebug(QStringLiteral("✅ ") + QString::fromUtf8(table.first) + QStringLiteral(" 表创建完成"));
}

void DBProvider::deleteTable()
{
    std::vector<QString> userSecrets;
    std::vector<QString> loginSecrets;
    bool usersDropped = false;
    bool loginsDropped = false;
    const auto failure = run([&](DBConnection& c) {
        // The keys of the rows whose passwords sit in the secret store; a
        // table that is not there has none.
        try {
            c.query(QStringLiteral("SELECT service, qpNum FROM UserItem;"), {}, [&](const DBRow& row) {
                userSecrets.push_back(DBSecrets::userPassword(row.textOrEmpty("service"), row.textOrEmpty("qpNum")));
            });
        } catch (const std::exception&) {
        }
        try {
            c.query(QStringLiteral("SELECT service, phone, email FROM LoginRecord;"), {}, [&](const DBRow& row) {
                loginSecrets.push_back(DBSecrets::loginRecordPassword(row.textOrEmpty("service"),
                                                                      row.textOrEmpty("phone"), row.textOrEmpty("email")));
            });
        } catch (const std::exception&) {
        }
        for (const char* table : {userTable, contactTable, callRecordTable, loginRecordTable, historyMeetingTable}) {
            c.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QString::fromUtf8(table) + QStringLiteral(";"));
            usersDropped = usersDropped || std::strcmp(table, userTable) == 0;
            loginsDropped = loginsDropped || std::strcmp(table, loginRecordTable) == 0;
        }
    });
    // Only the rows really gone lose their secrets.
    for (const auto& account : usersDropped ? userSecrets : std::vector<QString>{})
        DBSecrets::remove(account);
    for (const auto& account : loginsDropped ? loginSecrets : std::vector<QString>{})
        DBSecrets::remove(account);
    if (failure)
        logDebug(QStringLiteral("😡 deleteTable error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ 所有表已删除"));
}
