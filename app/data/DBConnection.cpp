#include "data/DBConnection.h"

#include "data/DBRow.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Creates a missing file owner-only before SQLite opens it; its journal files
// take the same mode.
void createPrivateFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST)
        throw SQLite::Exception(std::string("cannot create ") + path.constData() + ": " + std::strerror(errno));
}

void bindAll(SQLite::Statement& statement, const std::vector<DBValue>& values)
{
    int index = 1;
    for (const auto& v : values) {
        if (const auto* text = std::get_if<QString>(&v))
            statement.bind(index, text->toStdString());
        else if (const auto* whole = std::get_if<qint64>(&v))
            statement.bind(index, static_cast<int64_t>(*whole));
        else
            statement.bind(index, std::get<double>(v));
        ++index;
    }
}

} // namespace

DBConnection::DBConnection(const QString& path)
{
    const QByteArray native = path.toUtf8();
    createPrivateFile(native);
    db_ = std::make_unique<SQLite::Database>(native.toStdString(), SQLite::OPEN_READWRITE);
}

DBConnection::~DBConnection() = default;

void DBConnection::execute(const QString& sql, const std::vector<DBValue>& values)
{
    SQLite::Statement statement(*db_, sql.toStdString());
    bindAll(statement, values);
    statement.exec();
}

void DBConnection::query(const QString& sql, const std::vector<DBValue>& values,
                         const std::function<void(const DBRow&)>& onRow)
{
    SQLite::Statement statement(*db_, sql.toStdString());
    bindAll(statement, values);
    const DBRow row(statement);
    while (statement.executeStep())
        onRow(row);
}

void DBConnection::transaction(const std::function<void()>& body)
{
    SQLite::Transaction t(*db_);
    body(); // a throw leaves `t` uncommitted; its destructor rolls back
    t.commit();
}
