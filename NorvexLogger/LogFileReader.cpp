#include "NorvexLogger/LogFileReader.h"

#include "LogFileFormat.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>

namespace norvex {

namespace {

// day → sequence → path
std::map<QString, std::map<int, QString>> listFiles(const QString& directory)
{
    std::map<QString, std::map<int, QString>> out;
    const QDir dir(directory);
    const auto names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        QString day;
        int seq = 0;
        if (LogFileFormat::parseFileName(name, day, seq))
            out[day][seq] = dir.filePath(name);
    }
    return out;
}

} // namespace

LogFileReader::Result LogFileReader::readBytes(const QByteArray& data, const QByteArray& key, const QByteArray& iv)
{
    Result result;
    if (!LogFileFormat::isHeader(data)) {
        result.error = QStringLiteral("not a log file");
        return result;
    }
    LogFileFormat::BlockKey derived(LogFileFormat::deriveKey(key, iv));
    qsizetype offset = LogFileFormat::kHeaderSize;
    auto note = [&result](const QString& what) {
        if (!result.error.isEmpty())
            result.error += QStringLiteral("; ");
        result.error += what;
    };
    int unreadable = 0;
    for (quint64 index = 0; offset < data.size(); ++index) {
        QByteArray plain;
        switch (LogFileFormat::openBlock(derived, index, data, offset, plain)) {
        case LogFileFormat::OpenStatus::Ok:
            break;
        case LogFileFormat::OpenStatus::Truncated:
            note(QStringLiteral("block %1 is cut short").arg(index));
            return result;
        case LogFileFormat::OpenStatus::Damaged:
            note(QStringLiteral("block %1 is damaged").arg(index));
            return result;
        case LogFileFormat::OpenStatus::Unauthentic:
            note(QStringLiteral("block %1 cannot be decrypted (wrong key or damaged file)").arg(index));
            // One damaged block is skipped; when the next fails too the key is wrong.
            if (++unreadable > 1)
                return result;
            continue;
        }
        unreadable = 0;
        QList<Record> records;
        const auto raw = LogFileFormat::decompress(plain);
        if (!raw || !LogFileFormat::parseFrames(*raw, records)) {
            note(QStringLiteral("block %1 holds damaged records").arg(index));
            continue;
        }
        result.records.append(std::move(records));
    }
    return result;
}

LogFileReader::Result LogFileReader::readFile(const QString& path, const QByteArray& key, const QByteArray& iv)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return result;
    }
    return readBytes(f.readAll(), key, iv);
}

QStringList LogFileReader::filesOfDay(const QString& directory, const QString& day)
{
    QStringList out;
    const auto all = listFiles(directory);
    const auto it = all.find(day);
    if (it == all.end())
        return out;
    for (const auto& [seq, path] : it->second)
        out.append(path);
    return out;
}

QStringList LogFileReader::days(const QString& directory)
{
    QStringList out;
    for (const auto& [day, files] : listFiles(directory))
        out.append(day);
    return out;
}

} // namespace norvex
