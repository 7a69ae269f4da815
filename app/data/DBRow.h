#pragma once

#include <QString>

#include <optional>

namespace SQLite {
class Statement;
}

// The current row of a query, read by column name. An unknown column throws
// like every other statement failure.
class DBRow {
public:
    explicit DBRow(SQLite::Statement& statement) : statement_(statement) {}

    bool isNull(const char* column) const;
    // Nothing when NULL.
    std::optional<QString> text(const char* column) const;
    // The empty text when NULL.
    QString textOrEmpty(const char* column) const;
    // 0 (false) when NULL.
    double real(const char* column) const;
    qint32 int32(const char* column) const;
    qint64 int64(const char* column) const;
    bool boolean(const char* column) const;

private:
    SQLite::Statement& statement_;
};
