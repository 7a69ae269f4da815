#include "data/DBRow.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

bool DBRow::isNull(const char* column) const { return statement_.getColumn(column).isNull(); }

std::optional<QString> DBRow::text(const char* column) const
{
    const auto c = statement_.getColumn(column);
    if (c.isNull())
        return std::nullopt;
    const char* t = c.getText();
    return QString::fromUtf8(t, c.getBytes());
}

QString DBRow::textOrEmpty(const char* column) const { return text(column).value_or(QString()); }

double DBRow::real(const char* column) const { return statement_.getColumn(column).getDouble(); }

qint32 DBRow::int32(const char* column) const { return statement_.getColumn(column).getInt(); }

qint64 DBRow::int64(const char* column) const { return statement_.getColumn(column).getInt64(); }

bool DBRow::boolean(const char* column) const { return int64(column) != 0; }
