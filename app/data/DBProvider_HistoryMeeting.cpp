// Meeting history table: one row per session, account and server, so that
// one account never replaces or deletes another's history.

#include "data/DBProvider.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBConnection.h"
#include "data/DBRow.h"

namespace {

QString historyTableName() { return QString::fromUtf8(DBProvider::historyMeetingTable); }

const QString kCreateHistoryMeetingTable = QStringLiteral(
    " (\n    sessionId TEXT,\n    roomId TEXT,\n    joinTime INTEGER,\n    qpNumber TEXT,\n    subject TEXT,\n"
    "    initiator TEXT,\n    service TEXT,\n    PRIMARY KEY (sessionId, qpNumber, service)\n);");

HistoryMeetingItem readHistoryMeeting(const DBRow& row)
{
    HistoryMeetingItem item;
    item.sessionId = row.textOrEmpty("sessionId");
    item.roomId = row.textOrEmpty("roomId");
    item.joinTime = row.int64("joinTime");
    item.qpNumber = row.textOrEmpty("qpNumber");
    item.subject = row.textOrEmpty("subject");
    item.initiator = row.textOrEmpty("initiator");
    item.service = row.textOrEmpty("service");
    item.isChecked = false;
    return item;
}

} // namespace

QString DBProvider::historyMeetingTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + historyTableName() + kCreateHistoryMeetingTable;
}

void DBProvider::createHistoryMeetingTableIfNeeded()
{
    const auto failure = run([](DBConnection& c) {
        c.execute(historyMeetingTableStatement());
    });
    if (failure)
        logDebug(QStringLiteral("😡 createHistoryMeetingTable error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ ") + historyTableName() + QStringLiteral(" 表创建完成"));
}

void DBProvider::insertOrReplace(const std::vector<HistoryMeetingItem>& items)
{
    std::vector<const HistoryMeetingItem*> kept;
    kept.reserve(items.size());
    for (const auto& item : items) {
        if (!item.sessionId.isEmpty())
            kept.push_back(&item);
    }
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + historyTableName() +
                        QStringLiteral("\n(sessionId, roomId, joinTime, qpNumber, subject, initiator, service)\n"
                                       "VALUES (?, ?, ?, ?, ?, ?, ?);");
    // Each row commits by itself; the rows before a failure stay written.
    const auto failure = run([&](DBConnection& c) {
        for (const auto* item : kept)
            c.execute(sql, {item->sessionId, item->roomId, item->joinTime, item->qpNumber, item->subject,
                            item->initiator, item->service});
    });
    if (failure)
        logDebug(QStringLiteral("😡 insertOrReplace HistoryMeetingItem error: ") + *failure);
}

std::vector<HistoryMeetingItem> DBProvider::queryAllHistoryMeetings()
{
    const QString sql = QStringLiteral("SELECT *") + QStringLiteral(" FROM ") + historyTableName() +
                        QStringLiteral("\nWHERE qpNumber = ? AND service = ?\nORDER BY joinTime DESC;");
    const QString own = Settings::ownNumber().value_or(QString());
    const QString service = Settings::currentService();
    std::vector<HistoryMeetingItem> items;
    const auto failure = run([&](DBConnection& c) {
        c.query(sql, {own, service}, [&](const DBRow& row) { items.push_back(readHistoryMeeting(row)); });
    });
    if (failure) {
        logDebug(QStringLiteral("😡 queryAllHistoryMeetings error: ") + *failure);
        return {};
    }
    return items;
}

void DBProvider::deleteHistoryMeetings(const std::vector<QString>& sessionIds)
{
    if (sessionIds.empty())
        return;
    QStringList placeholders;
    std::vector<DBValue> values;
    values.reserve(sessionIds.size() + 2);
    values.emplace_back(Settings::ownNumber().value_or(QString()));
    values.emplace_back(Settings::currentService());
    for (const auto& id : sessionIds) {
        placeholders << QStringLiteral("?");
        values.emplace_back(id);
    }
    const QString sql = QStringLiteral("DELETE FROM ") + historyTableName() +
                        QStringLiteral("\nWHERE qpNumber = ? AND service = ? AND sessionId IN (") +
                        placeholders.join(QStringLiteral(", ")) + QStringLiteral(");");
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, values); }))
        logDebug(QStringLiteral("😡 deleteHistoryMeetings error: ") + *failure);
}
