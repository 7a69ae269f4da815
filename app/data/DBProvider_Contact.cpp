// Contacts table: one row per contact number, whoever wrote it last.

#include "data/DBProvider.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBConnection.h"

namespace {

QString contactTableName() { return QString::fromUtf8(DBProvider::contactTable); }

const QString kCreateContactTable = QStringLiteral(
    " (\n    name TEXT,\n    num TEXT PRIMARY KEY,\n    aat TEXT,\n    avatarID TEXT,\n    qpnum TEXT,\n"
    "    UNIQUE(num)\n);");

} // namespace

QString DBProvider::contactTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + contactTableName() + kCreateContactTable;
}

void DBProvider::createContactTableIfNeeded()
{
    const auto failure = run([](DBConnection& c) {
        c.execute(contactTableStatement());
    });
    if (failure)
        logDebug(QStringLiteral("😡 create ContactItem table error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ ") + contactTableName() + QStringLiteral(" 表创建完成"));
}

void DBProvider::insertContacts(const std::vector<ContactItem>& contacts)
{
    if (contacts.empty())
        return;
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + contactTableName() +
                        QStringLiteral("\n(name, num, aat, avatarID, qpnum)\nVALUES (?, ?, ?, ?, ?);");
    const QString own = Settings::ownNumber().value_or(QString());
    const auto failure = runInTransaction([&](DBConnection& c) {
        for (const auto& contact : contacts)
            c.execute(sql, {contact.name.value_or(QString()), contact.num.value_or(QString()),
                            contact.aat.value_or(QString()), contact.avatarID.value_or(QString()),
                            contact.qpnum.value_or(own)});
    });
    if (failure) {
        logDebug(QStringLiteral("😡 insertContacts error: ") + *failure);
        return;
    }
    logDebug(QStringLiteral("✅ 批量插入联系人成功 (") + QString::number(contacts.size()) +
             QStringLiteral(" 条)"));
}
