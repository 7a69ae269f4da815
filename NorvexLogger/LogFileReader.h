#pragma once

#include "NorvexLogger/NorvexLogger.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvex {

// Reads the encrypted log files of the store back into their records.
class NORVEX_EXPORT LogFileReader {
public:
    struct Record {
        qint64 type = 0;
        // Nothing for a record written without text.
        std::optional<QByteArray> text;
    };

    struct Result {
        QList<Record> records;
        // Empty when every block was read; otherwise what stopped the reading
        // (the records before it are kept).
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // `key` and `iv` are the configured bytes the files were written with.
    static Result readBytes(const QByteArray& data, const QByteArray& key, const QByteArray& iv);
    static Result readFile(const QString& path, const QByteArray& key, const QByteArray& iv);
    // Paths of the day's files ("yyyy-MM-dd") in `directory`, in the order they were written.
    static QStringList filesOfDay(const QString& directory, const QString& day);
    // Days that have files in `directory`, oldest first.
    static QStringList days(const QString& directory);
};

} // namespace norvex
