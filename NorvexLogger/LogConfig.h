#pragma once

#include <QByteArray>
#include <QString>

namespace norvex {

// Configuration of the event log: store key material, upload address and the
// identifiers sent with an upload.
struct LogConfig {
    QByteArray encryptionKey;
    QByteArray encryptionIV;
    QString serverUrl;
    // Kept for the caller; the store chooses its own folder.
    QString logSavePath;
    // Largest size of one log file in bytes; 0 means no limit.
    qint64 logFileMaxSize = 0;
    QString appId;
    QString unionId;
    QString deviceId;
};

} // namespace norvex
