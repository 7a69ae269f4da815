#pragma once

#include "data/CallRecord.h"
#include "data/ContactItem.h"
#include "data/HistoryMeetingItem.h"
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

    // The five tables, those missing created in one transaction: one write
    // of the file where five would wait for the disk five times.
    void createTablesIfNeeded();
    // Drops the five tables in a fixed order; stops at the first failure. The
    // passwords of the dropped rows leave the secret store too.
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
    // Their passwords stay in the secret store: see loginRecordPassword().
    std::vector<LoginRecord> queryAllPhoneLoginRecord(const QString& content);
    std::vector<LoginRecord> queryAllEmailLoginRecord(const QString& content);
    // The saved password of a record found by a search (reads the secret store).
    std::optional<QString> loginRecordPassword(const LoginRecord& record);
    void clearAllPhoneLoginRecord();
    void clearAllEmailLoginRecord();

    // Meeting history table: rows per session, account and server.
    void createHistoryMeetingTableIfNeeded();
    // Stores each item with its own qpNumber and service, in order; items
    // with an empty sessionId are skipped. Stops at the first failure.
    void insertOrReplace(const std::vector<HistoryMeetingItem>& items);
    // The current account's ("qpnumKey") rows of the current server, latest join first.
    std::vector<HistoryMeetingItem> queryAllHistoryMeetings();
    // Deletes the listed sessions of the current account and server.
    void deleteHistoryMeetings(const std::vector<QString>& sessionIds);

    // Contacts table: one row per contact number.
    void createContactTableIfNeeded();
    // Inserts or replaces all records in one transaction; the first failure
    // rolls the whole batch back. A record without qpnum takes the own number.
    void insertContacts(const std::vector<ContactItem>& contacts);

    // Call records table: one row per number, account and server.
    void createCallRecordTableIfNeeded();
    // A record with an empty name or number is not stored.
    void insertCallRecord(const CallRecord& record);
    // Room (share) records of the current account and server, newest first.
    std::vector<CallRecord> queryAllRoomRecord();
    std::vector<CallRecord> queryAllShareRecord();
    void clearAllRoomRecord();
    void clearAllShareRecord();

private:
    // Each table's "CREATE TABLE IF NOT EXISTS" statement.
    static QString userTableStatement();
    static QString loginRecordTableStatement();
    static QString historyMeetingTableStatement();
    static QString contactTableStatement();
    static QString callRecordTableStatement();

    // Runs `block` synchronously on the queue with the open connection.
    // Returns the failure's description, or nothing on success. A call from
    // inside another operation's block is refused rather than deadlocking.
    std::optional<QString> run(const std::function<void(DBConnection&)>& block);
    // The same, with the block inside one transaction that a failure rolls back.
    std::optional<QString> runInTransaction(const std::function<void(DBConnection&)>& block);

    std::vector<LoginRecord> queryLoginRecords(const QString& sql, const std::vector<QString>& values,
                                               QString LoginRecord::*nonEmpty, std::optional<QString>& failure);
    std::optional<QString> clearLoginRecords(const QString& selectKeys, const QString& deleteRows);
    std::vector<CallRecord> queryCallRecords(bool shares, std::optional<QString>& failure);
    std::optional<QString> clearCallRecords(bool shares);

    const QString path_;
    std::unique_ptr<rt::SerialQueue> queue_;
    std::unique_ptr<DBConnection> connection_; // touched on the queue only
    QString openError_;
    std::atomic<bool> open_{false};
};

// Records a joined meeting for the signed-in user (share kind 1 unless told),
// then posts "kAddMeetingRecordNotify", also when nothing was stored.
void saveRoomRecord(const QString& number, const QString& name, DBProvider& db = DBProvider::shared(),
                    qint32 shareType = 1);
// Records a screen share, then posts "kAddMeetingRecordNotify"; does nothing
// while a multi-share runs. Numbers starting with "6" or "8" are stored with
// share kind 0, others with `shareType`.
void saveShareRecord(const QString& number, const QString& name, qint32 shareType,
                     DBProvider& db = DBProvider::shared());
// Tells saveShareRecord whether a multi-share runs (none set: never).
void setMultiShareCheck(std::function<bool()> isMultiShare);
