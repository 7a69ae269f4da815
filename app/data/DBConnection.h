#pragma once

#include "data/DBValue.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace SQLite {
class Database;
}

class DBRow;

// The one SQLite connection of a database provider, used only on its queue.
// Failures throw SQLite::Exception; the provider turns them into log lines.
class DBConnection {
public:
    // Opens (or creates, with mode 0600) the file. Throws when it cannot.
    explicit DBConnection(const QString& path);
    ~DBConnection();

    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    // Runs one statement with its values bound in order.
    void execute(const QString& sql, const std::vector<DBValue>& values = {});
    // Runs one query and hands every row to `onRow`, in order.
    void query(const QString& sql, const std::vector<DBValue>& values, const std::function<void(const DBRow&)>& onRow);
    // Runs `body` inside one transaction: committed when it returns, rolled
    // back when it throws (the exception goes on to the caller).
    void transaction(const std::function<void()>& body);

private:
    std::unique_ptr<SQLite::Database> db_;
};
