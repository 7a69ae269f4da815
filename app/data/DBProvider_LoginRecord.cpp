// Login records table: one row per phone number or e-mail address and server.

#include "data/DBProvider.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBConnection.h"
#include "data/DBRow.h"
#include "data/DBSecrets.h"

#include <cmath>

namespace {

const QString kCreateLoginRecordTable = QStringLiteral(
    " (\n    region TEXT,\n    regionCode TEXT,\n    phone TEXT,\n    email TEXT,\n    password TEXT,\n"
    "    savePwd INTEGER,\n    date REAL NOT NULL DEFAULT (strftime('%s','now')),\n    service TEXT,\n"
    "    PRIMARY KEY (phone, email, service)\n);");

QString loginRecordTableName() { return QString::fromUtf8(DBProvider::loginRecordTable); }

QString selectFrom() { return QStringLiteral("SELECT *") + QStringLiteral(" FROM ") + loginRecordTableName(); }

QString passwordAccount(const QString& service, const QString& phone, const QString& email)
{
    return DBSecrets::loginRecordPassword(service, phone, email);
}

// Typed text matched literally inside a LIKE pattern whose escape is "\".
QString likeContains(const QString& content)
{
    QString escaped;
    escaped.reserve(content.size() + 2);
    for (const QChar ch : content) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

LoginRecord readLoginRecord(const DBRow& row)
{
    LoginRecord r;
    r.region = row.textOrEmpty("region");
    r.regionCode = row.textOrEmpty("regionCode");
    r.phone = row.textOrEmpty("phone");
    r.email = row.textOrEmpty("email");
    r.password = row.textOrEmpty("password");
    r.savePwd = row.boolean("savePwd");
    const double seconds = row.real("date");
    r.date = QDateTime::fromMSecsSinceEpoch(std::isfinite(seconds) ? qint64(std::llround(seconds * 1000.0)) : 0,
                                            Qt::UTC);
    r.service = row.textOrEmpty("service");
    return r;
}

// The column keeps an empty text; the password itself is in the secret store.
void restorePassword(LoginRecord& r)
{
    if (!r.password.isEmpty())
        return;
    if (auto password = DBSecrets::read(passwordAccount(r.service, r.phone, r.email)))
        r.password = *password;
}

} // namespace

QString DBProvider::loginRecordTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + loginRecordTableName() + kCreateLoginRecordTable;
}

void DBProvider::createLoginRecordTableIfNeeded()
{
    const auto failure = run([](DBConnection& c) {
        c.execute(loginRecordTableStatement());
    });
    if (failure)
        logDebug(QStringLiteral("😡 create LoginRecord table error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ ") + loginRecordTableName() + QStringLiteral(" 表创建完成"));
}

void DBProvider::insertLoginRecord(const LoginRecord& record)
{
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + loginRecordTableName() +
                        QStringLiteral("\n(region, regionCode, phone, email, password, savePwd, date, service)\n"
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?);");
    const std::vector<DBValue> values{record.region,
                                      record.regionCode,
                                      record.phone,
                                      record.email,
                                      QString(),
                                      qint64(record.savePwd ? 1 : 0),
                                      double(record.date.toMSecsSinceEpoch()) / 1000.0,
                                      record.service};
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, values); })) {
        logDebug(QStringLiteral("😡 insertLoginRecord error: ") + *failure);
        return;
    }
    if (!DBSecrets::keep(passwordAccount(record.service, record.phone, record.email), record.password)) {
        logDebug(QStringLiteral("😡 insertLoginRecord error: the password could not be kept in the secret store"));
        return;
    }
    logDebug(QStringLiteral("✅ 插入登录记录成功: ") + record.phone + QStringLiteral(" | ") + record.email);
}

std::optional<LoginRecord> DBProvider::queryLastestLoginRecord()
{
    const QString sql = selectFrom() + QStringLiteral("\nWHERE service = ?\nORDER BY date DESC\nLIMIT 1;");
    const QString service = Settings::currentService();
    std::optional<LoginRecord> record;
    const auto failure = run([&](DBConnection& c) {
        c.query(sql, {service}, [&](const DBRow& row) {
            if (!record)
                record = readLoginRecord(row);
        });
    });
    if (failure) {
        logDebug(QStringLiteral("😡 queryLastestLoginRecord error: ") + *failure);
        return std::nullopt;
    }
    if (record)
        restorePassword(*record);
    return record;
}

std::vector<LoginRecord> DBProvider::queryLoginRecords(const QString& sql, const std::vector<QString>& values,
                                                       QString LoginRecord::*nonEmpty,
                                                       std::optional<QString>& failure)
{
    const std::vector<DBValue> bound(values.begin(), values.end());
    std::vector<LoginRecord> records;
    failure = run([&](DBConnection& c) {
        c.query(sql, bound, [&](const DBRow& row) {
            auto r = readLoginRecord(row);
            if (!(r.*nonEmpty).isEmpty())
                records.push_back(std::move(r));
        });
    });
    // Searches run on each keystroke: passwords are read only for the record
    // chosen (loginRecordPassword), not for every suggestion.
    if (failure)
        return {};
    return records;
}

std::optional<QString> DBProvider::loginRecordPassword(const LoginRecord& record)
{
    if (!record.password.isEmpty())
        return record.password;
    return DBSecrets::read(passwordAccount(record.service, record.phone, record.email));
}

std::vector<LoginRecord> DBProvider::queryAllPhoneLoginRecord(const QString& content)
{
    const QString service = Settings::currentService();
    std::optional<QString> failure;
    std::vector<LoginRecord> records;
    if (content.isEmpty()) {
        records = queryLoginRecords(
            selectFrom() + QStringLiteral("\nWHERE phone IS NOT NULL AND phone != '' AND service = ?\nORDER BY date DESC;"),
            {service}, &LoginRecord::phone, failure);
    } else {
        records = queryLoginRecords(
            selectFrom() +
                QStringLiteral("\nWHERE phone IS NOT NULL AND phone LIKE ? ESCAPE '\\' AND service = ?\nORDER BY date DESC;"),
            {likeContains(content), service}, &LoginRecord::phone, failure);
    }
    if (failure)
        logDebug(QStringLiteral("😡 queryAllPhoneLoginRecord error: ") + *failure);
    return records;
}

std::vector<LoginRecord> DBProvider::queryAllEmailLoginRecord(const QString& content)
{
    const QString service = Settings::currentService();
    std::optional<QString> failure;
    std::vector<LoginRecord> records;
    if (content.isEmpty()) {
        records = queryLoginRecords(
            selectFrom() + QStringLiteral("\nWHERE email IS NOT NULL AND email != '' AND service = ?\nORDER BY date DESC;"),
            {service}, &LoginRecord::email, failure);
    } else {
        records = queryLoginRecords(
            selectFrom() +
                QStringLiteral("\nWHERE email IS NOT NULL AND email LIKE ? ESCAPE '\\' AND service = ?\nORDER BY date DESC;"),
            {likeContains(content), service}, &LoginRecord::email, failure);
    }
    if (failure)
        logDebug(QStringLiteral("😡 queryAllEmailLoginRecord error: ") + *failure);
    return records;
}

std::optional<QString> DBProvider::clearLoginRecords(const QString& selectKeys, const QString& deleteRows)
{
    const QString service = Settings::currentService();
    std::vector<QString> accounts;
    const auto failure = run([&](DBConnection& c) {
        // The keys of the rows about to go, so that their passwords go too.
        c.query(selectKeys, {service}, [&](const DBRow& row) {
            accounts.push_back(passwordAccount(row.textOrEmpty("service"), row.textOrEmpty("phone"), row.textOrEmpty("email")));
        });
        c.execute(deleteRows, {service});
    });
    if (!failure) {
        for (const auto& account : accounts)
            DBSecrets::remove(account);
    }
    return failure;
}

void DBProvider::clearAllPhoneLoginRecord()
{
    const auto failure =
        clearLoginRecords(QStringLiteral("SELECT phone, email, service FROM LoginRecord\nWHERE phone != '' AND service = ?;"),
                          QStringLiteral("DELETE FROM LoginRecord\nWHERE phone != '' AND service = ?;"));
    if (failure)
        logDebug(QStringLiteral("😡 clearAllPhoneLoginRecord error: ") + *failure);
    else
        logDebug(QStringLiteral("🧹 已清空手机登录记录"));
}

void DBProvider::clearAllEmailLoginRecord()
{
    const auto failure =
        clearLoginRecords(QStringLiteral("SELECT phone, email, service FROM LoginRecord\nWHERE email != '' AND service = ?;"),
                          QStringLiteral("DELETE FROM LoginRecord\nWHERE email != '' AND service = ?;"));
    if (failure)
        logDebug(QStringLiteral("😡 clearAllEmailLoginRecord error: ") + *failure);
    else
        logDebug(QStringLiteral("🧹 已清空邮箱登录记录"));
}
