// Call records table: the numbers recently joined or shared to, one row per
// number, account and server; and the two recording operations.

#include "data/DBProvider.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBConnection.h"
#include "data/DBRow.h"
#include "kit/base/NotificationNames.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <cmath>
#include <mutex>

namespace {

QString callRecordTableName() { return QString::fromUtf8(DBProvider::callRecordTable); }

const QString kCreateCallRecordTable = QStringLiteral(
    " (\n    name TEXT,\n    number TEXT NOT NULL,\n    date REAL NOT NULL DEFAULT (strftime('%s','now')),\n"
    "    qpnum TEXT,\n    service TEXT,\n    ip TEXT,\n    port TEXT,\n    isShare INTEGER DEFAULT 0,\n"
    "    shareType INTEGER DEFAULT 0,\n    PRIMARY KEY (number, qpnum, service)\n);");

QString ownNumber() { return Settings::ownNumber().value_or(QString()); }

CallRecord readCallRecord(const DBRow& row)
{
    CallRecord r;
    r.name = row.textOrEmpty("name");
    r.number = row.textOrEmpty("number");
    const double seconds = row.real("date");
    r.date = QDateTime::fromMSecsSinceEpoch(std::isfinite(seconds) ? qint64(std::llround(seconds * 1000.0)) : 0,
                                            Qt::UTC);
    r.qpnum = row.textOrEmpty("qpnum");
    r.service = row.textOrEmpty("service");
    r.ip = row.textOrEmpty("ip");
    r.port = row.textOrEmpty("port");
    r.isShare = row.int64("isShare") == 1;
    r.shareType = row.int32("shareType");
    return r;
}

struct MultiShareCheck {
    std::mutex mutex;
    std::function<bool()> check;
};

MultiShareCheck& multiShareCheck()
{
    static MultiShareCheck m;
    return m;
}

bool isMultiShare()
{
    std::function<bool()> check;
    {
        std::lock_guard lock(multiShareCheck().mutex);
        check = multiShareCheck().check;
    }
    return check && check();
}

CallRecord newRecord(const QString& number, const QString& name, bool isShare, qint32 shareType)
{
    CallRecord r;
    r.name = name;
    r.number = number;
    r.date = rt::now();
    r.qpnum = ownNumber();
    r.service = Settings::currentService();
    r.isShare = isShare;
    r.shareType = shareType;
    return r;
}

} // namespace

QString DBProvider::callRecordTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + callRecordTableName() + kCreateCallRecordTable;
}

void DBProvider::createCallRecordTableIfNeeded()
{
    const auto failure = run([](DBConnection& c) {
        c.execute(callRecordTableStatement());
    });
    if (failure)
        logDebug(QStringLiteral("😡 create CallRecord table error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ ") + callRecordTableName() + QStringLiteral(" 表创建完成"));
}

void DBProvider::insertCallRecord(const CallRecord& record)
{
    if (record.name.isEmpty() || record.number.isEmpty())
        return;
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + callRecordTableName() +
                        QStringLiteral("\n(name, number, date, qpnum, service, ip, port, isShare, shareType)\n"
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
    const std::vector<DBValue> values{record.name,
                                      record.number,
                                      double(record.date.toMSecsSinceEpoch()) / 1000.0,
                                      record.qpnum,
                                      record.service,
                                      record.ip,
                                      record.port,
                                      qint64(record.isShare ? 1 : 0),
                                      qint64(record.shareType)};
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, values); })) {
        logDebug(QStringLiteral("😡 insertCallRecord error: ") + *failure);
        return;
    }
    logDebug(QStringLiteral("✅ 插入通话记录成功: ") + record.number);
}

std::vector<CallRecord> DBProvider::queryCallRecords(bool shares, std::optional<QString>& failure)
{
    const QString tail = shares
                             ? QStringLiteral("\nWHERE qpnum = ? AND service = ? and isShare = 1\nORDER BY date DESC;")
                             : QStringLiteral("\nWHERE qpnum = ? AND service = ? and isShare = 0\nORDER BY date DESC;");
    const QString sql = QStringLiteral("SELECT * FROM ") + callRecordTableName() + tail;
    const QString own = ownNumber();
    const QString service = Settings::currentService();
    std::vector<CallRecord> records;
    failure = run([&](DBConnection& c) {
        c.query(sql, {own, service}, [&](const DBRow& row) { records.push_back(readCallRecord(row)); });
    });
    if (failure)
        return {};
    return records;
}

std::vector<CallRecord> DBProvider::queryAllRoomRecord()
{
    std::optional<QString> failure;
    auto records = queryCallRecords(false, failure);
    if (failure)
        logDebug(QStringLiteral("😡 queryAllRoomRecord error: ") + *failure);
    return records;
}

std::vector<CallRecord> DBProvider::queryAllShareRecord()
{
    std::optional<QString> failure;
    auto records = queryCallRecords(true, failure);
    if (failure)
        logDebug(QStringLiteral("😡 queryAllShareRecord error: ") + *failure);
    return records;
}

std::optional<QString> DBProvider::clearCallRecords(bool shares)
{
    const QString tail = shares ? QStringLiteral(" WHERE qpnum = ? AND service = ? AND isShare = 1")
                                : QStringLiteral(" WHERE qpnum = ? AND service = ? AND isShare = 0");
    const QString sql = QStringLiteral("DELETE FROM ") + callRecordTableName() + tail;
    const QString own = ownNumber();
    const QString service = Settings::currentService();
    return run([&](DBConnection& c) { c.execute(sql, {own, service}); });
}

void DBProvider::clearAllRoomRecord()
{
    if (const auto failure = clearCallRecords(false))
        logDebug(QStringLiteral("😡 clearAllRecord error: ") + *failure);
    else
        logDebug(QStringLiteral("🧹 已清空通话记录"));
}

void DBProvider::clearAllShareRecord()
{
    if (const auto failure = clearCallRecords(true))
        logDebug(QStringLiteral("😡 clearAllRecord error: ") + *failure);
    else
        logDebug(QStringLiteral("🧹 已清空通话记录"));
}

void saveRoomRecord(const QString& number, const QString& name, DBProvider& db, qint32 shareType)
{
    db.insertCallRecord(newRecord(number, name, false, shareType));
    rt::NotificationCenter::defaultCenter().post(kAddMeetingRecordNotify);
}

void saveShareRecord(const QString& number, const QString& name, qint32 shareType, DBProvider& db)
{
    if (isMultiShare())
        return;
    const qint32 kind = number.startsWith(QLatin1Char('6')) || number.startsWith(QLatin1Char('8')) ? 0 : shareType;
    db.insertCallRecord(newRecord(number, name, true, kind));
    rt::NotificationCenter::defaultCenter().post(kAddMeetingRecordNotify);
}

void setMultiShareCheck(std::function<bool()> isMultiShare)
{
    std::lock_guard lock(multiShareCheck().mutex);
    multiShareCheck().check = std::move(isMultiShare);
}
