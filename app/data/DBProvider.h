#pragma once

#include "data/LoginRecord.h"
#include "data/UserItem.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DBConnection;

namespace rt {
class SerialQueue;
}

// The local SQLite database. Every operation runs one statement synchronously
// on the provider's serial queue and returns a plain value; a failure is
// logged as one line and the operation returns its empty result. Rows of the
// tables with a service column belong to the server they were written for,
// and reads see only the rows of the current server.
class DBProvider {
public:
    static constexpr const char* fileName = "Norvex_Zuvanor.sqlite";
    static constexpr const char* userTable = "UserItem";
    static constexpr const char* contactTable = "ContactItem";
    static constexpr const char* callRecordTable = "CallRecord";
    static constexpr const char* loginRecordTable = "LoginRecord";
    static constexpr const char* historyMeetingTable = "HistoryMeetingItem";

    // The process-wide provider on the file in the Documents folder, created
    // on first use and never released.
    static DBProvider& shared();
    static QString defaultPath();

    // Opens (or creates, owner-only) the file at `path`. When it cannot, the
    // provider stays disabled: every operation logs and returns its empty result.
    explicit DBProvider(QString path);
    ~DBProvider();

    DBProvider(const DBProvider&) = delete;
    DBProvider& operator=(const DBProvider&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return open_.load(); }
    // The serial queue every statement runs on. An operation called from a
    // task on this queue is refused with a log line.
    rt::SerialQueue& databaseQueue() { return *queue_; }

    // Drops the five tables in a fixed order; stops at the first failure.
    void deleteTable();

    // Users table.
    void createUserTableIfNeeded();
    // Stamps `user.date` (now) and `user.service` (the current server) on the
    // caller's object, then inserts or replaces its row.
    void insertUser(UserItem& user);
    // The newest own record ("myself" = "1") of the current server.
    UserItemPtr queryLatestMySelf();
    void updateMySelfNickname(const QString& name, const QString& qpNum);
    void updateMySelfAvatar(const QString& avatar, const QString& qpNum);
    // A present phone wins over the e-mail; with neither nothing happens.
    void updateBindPhoneOrEmail(const std::optional<QString>& phone, const std::optional<QString>& email,
                                const QString& qpNum);

    // Login records table.
    void createLoginRecordTableIfNeeded();
    // Stores the record as given (its own date and service).
    void insertLoginRecord(const LoginRecord& record);
    std::optional<LoginRecord> queryLastestLoginRecord();
    // Phone (e-mail) records of the current server, newest first; a non-empty
    // `content` keeps those whose number (address) contains it, ASCII case ignored.
    std::vector<LoginRecord> queryAllPhoneLoginRecord(const QString& content);
    std::vector<LoginRecord> queryAllEmailLoginRecord(const QString& content);
    void clearAllPhoneLoginRecord();
    void clearAllEmailLoginRecord();

private:
    // Runs `block` synchronously on the queue with the open connection.
    // Returns the failure's description, or nothing on success. A call from
    // inside another operation's block is refused rather than deadlocking.
    std::optional<QString> run(const std::function<void(DBConnection&)>& block);

    std::vector<LoginRecord> queryLoginRecords(const QString& sql, const std::vector<QString>& values,
                                               QString LoginRecord::*nonEmpty, std::optional<QString>& failure);
    std::optional<QString> clearLoginRecords(const QString& selectKeys, const QString& deleteRows);

    const QString path_;
    std::unique_ptr<rt::SerialQueue> queue_;
    std::unique_ptr<DBConnection> connection_; // touched on the queue only
    QString openError_;
    std::atomic<bool> open_{false};
};
