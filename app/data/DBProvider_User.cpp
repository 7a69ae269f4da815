// Users table: one row per account number and server.

#include "data/DBProvider.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "data/DBConnection.h"
#include "data/DBRow.h"
#include "data/DBSecrets.h"
#include "runtime/Clock.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

const QString kCreateUserTable = QStringLiteral(
    " (\n    name TEXT,\n    username TEXT,\n    nickName TEXT,\n    psw TEXT,\n    avatarID TEXT,\n"
    "    qpNum TEXT,\n    mobile TEXT,\n    email TEXT,\n    sg TEXT,\n    sn TEXT,\n    jid TEXT,\n"
    "    stun TEXT,\n    turn TEXT,\n    stun2 TEXT,\n    turn2 TEXT,\n    state TEXT,\n    pst TEXT,\n"
    "    ah TEXT,\n    ol TEXT,\n    avlb TEXT,\n    ver TEXT,\n    xmpp_ver TEXT,\n    connectType TEXT,\n"
    "    contact_ver TEXT,\n    myself TEXT,\n    p2p_A TEXT,\n    p2p_B TEXT,\n    cflag TEXT,\n"
    "    moreInfo TEXT,\n    date REAL NOT NULL DEFAULT (strftime('%s','now')),\n    service TEXT,\n"
    "    PRIMARY KEY (qpNum, service)\n);");

const QString kInsertUserColumns = QStringLiteral(
    "\n(name, username, nickName, psw, avatarID, qpNum, mobile, email, sg, sn, jid,\n"
    " stun, turn, stun2, turn2, state, pst, ah, ol, avlb, ver, xmpp_ver,\n"
    " connectType, contact_ver, myself, p2p_A, p2p_B, cflag, moreInfo, date, service)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

QString userTableName() { return QString::fromUtf8(DBProvider::userTable); }

QString pswAccount(const QString& service, const QString& qpNum) { return DBSecrets::userPassword(service, qpNum); }

// Compact JSON text of a nested record; the empty text when absent or unencodable.
template <class T>
QString nestedText(const std::optional<T>& value)
{
    if (!value)
        return QString();
    try {
        return QString::fromStdString(value->toJson().dump());
    } catch (const std::exception&) {
        return QString();
    }
}

// Absent when NULL, not JSON or not a record of the type.
template <class T>
std::optional<T> nestedFrom(const DBRow& row, const char* column)
{
    const auto text = row.text(column);
    if (!text)
        return std::nullopt;
    const auto json = nlohmann::json::parse(text->toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return T::fromJson(json);
}

UserItemPtr readUser(const DBRow& row)
{
    auto user = std::make_shared<UserItem>();
    for (const auto& f : UserItem::textFields())
        (*user).*f.member = row.text(f.key);
    user->cflag = nestedFrom<UserCFlag>(row, "cflag");
    user->moreInfo = nestedFrom<UserMoreInfo>(row, "moreInfo");
    if (!row.isNull("date")) {
        const double seconds = row.real("date");
        if (std::isfinite(seconds))
            user->date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    }
    user->service = row.text("service");
    return user;
}

} // namespace

QString DBProvider::userTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + userTableName() + kCreateUserTable;
}

void DBProvider::createUserTableIfNeeded()
{
    const auto failure = run([](DBConnection& c) {
        c.execute(userTableStatement());
    });
    if (failure)
        logDebug(QStringLiteral("😡 create table error: ") + *failure);
    else
        logDebug(QStringLiteral("✅ ") + userTableName() + QStringLiteral(" 表创建完成"));
}

void DBProvider::insertUser(UserItem& user)
{
    user.date = rt::now();
    user.service = Settings::currentService();

    std::vector<DBValue> values;
    values.reserve(31);
    for (const auto& f : UserItem::textFields()) {
        // The password goes to the secret store; its column keeps an empty text.
        if (f.member == &UserItem::psw)
            values.emplace_back(QString());
        else
            values.emplace_back((user.*f.member).value_or(QString()));
    }
    values.emplace_back(nestedText(user.cflag));
    values.emplace_back(nestedText(user.moreInfo));
    values.emplace_back(double(user.date->toMSecsSinceEpoch()) / 1000.0);
    values.emplace_back(user.service.value_or(QString()));

    const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + userTableName() + kInsertUserColumns;
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, values); })) {
        logDebug(QStringLiteral("😡 insert error: ") + *failure);
        return;
    }
    const auto account = pswAccount(*user.service, user.qpNum.value_or(QString()));
    if (!DBSecrets::keep(account, user.psw.value_or(QString())))
        logDebug(QStringLiteral("😡 insert error: the password could not be kept in the secret store"));
}

UserItemPtr DBProvider::queryLatestMySelf()
{
    const QString service = Settings::currentService();
    const QString sql = QStringLiteral("SELECT *") + QStringLiteral(" FROM ") + userTableName() +
                        QStringLiteral("\nWHERE myself = '1' AND service = ?\nORDER BY date DESC LIMIT 1");
    UserItemPtr user;
    const auto failure = run([&](DBConnection& c) {
        c.query(sql, {service}, [&](const DBRow& row) {
            if (!user)
                user = readUser(row);
        });
    });
    if (failure) {
        logDebug(QStringLiteral("😡 query error: ") + *failure);
        return nullptr;
    }
    if (user && user->psw.value_or(QString()).isEmpty()) {
        if (auto psw = DBSecrets::read(pswAccount(user->service.value_or(QString()), user->qpNum.value_or(QString()))))
            user->psw = *psw;
    }
    return user;
}

void DBProvider::updateMySelfNickname(const QString& name, const QString& qpNum)
{
    const QString sql = QStringLiteral("UPDATE ") + userTableName() + QStringLiteral(" SET nickName = ? WHERE qpNum = ? AND service = ?");
    const QString service = Settings::currentService();
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, {name, qpNum, service}); }))
        logDebug(QStringLiteral("😡 update error: ") + *failure);
}

void DBProvider::updateMySelfAvatar(const QString& avatar, const QString& qpNum)
{
    const QString sql = QStringLiteral("UPDATE ") + userTableName() + QStringLiteral(" SET avatarID = ? WHERE qpNum = ? AND service = ?");
    const QString service = Settings::currentService();
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, {avatar, qpNum, service}); }))
        logDebug(QStringLiteral("😡 update error: ") + *failure);
}

void DBProvider::updateBindPhoneOrEmail(const std::optional<QString>& phone, const std::optional<QString>& email,
                                        const QString& qpNum)
{
    QString sql;
    QString value;
    if (phone) {
        sql = QStringLiteral("UPDATE ") + userTableName() + QStringLiteral(" SET mobile = ? WHERE qpNum = ? AND service = ?");
        value = *phone;
    } else if (email) {
        sql = QStringLiteral("UPDATE ") + userTableName() + QStringLiteral(" SET email = ? WHERE qpNum = ? AND service = ?");
        value = *email;
    } else {
        return;
    }
    const QString service = Settings::currentService();
    if (const auto failure = run([&](DBConnection& c) { c.execute(sql, {value, qpNum, service}); }))
        logDebug(QStringLiteral("😡 update error: ") + *failure);
}
