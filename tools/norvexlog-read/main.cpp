// Prints the records of the event log files of one day, decrypted.
//
//   norvexlog-read [--dir DIR] [--key TEXT] [--iv TEXT] [--list] [DAY | FILE...]
//
// DAY is "yyyy-MM-dd" (today when absent); FILE names log files directly. The
// key and IV default to the event log's default configuration.

#include "NorvexLogger/LogFileReader.h"
#include "NorvexLogger/LogManager.h"
#include "NorvexLogger/WallClock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvexlog-read"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Decrypts and prints the event log records of a day."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder of the log files."),
                                       QStringLiteral("DIR"), norvex::LogManager::defaultLogDirectory());
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Key text the files were written with."),
                                       QStringLiteral("TEXT"));
    const QCommandLineOption ivOption(QStringLiteral("iv"), QStringLiteral("IV text the files were written with."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the days that have files."));
    parser.addOption(dirOption);
    parser.addOption(keyOption);
    parser.addOption(ivOption);
    parser.addOption(listOption);
    parser.addPositionalArgument(QStringLiteral("day-or-files"), QStringLiteral("yyyy-MM-dd, or log files."));
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString dir = parser.value(dirOption);
    if (parser.isSet(listOption)) {
        for (const QString& day : norvex::LogFileReader::days(dir))
            out << day << '\n';
        return 0;
    }

    const auto defaults = norvex::LogManager::defaultConfig();
    const QByteArray key = parser.isSet(keyOption) ? parser.value(keyOption).toUtf8() : defaults.encryptionKey;
    const QByteArray iv = parser.isSet(ivOption) ? parser.value(ivOption).toUtf8() : defaults.encryptionIV;

    QStringList files;
    const QStringList args = parser.positionalArguments();
    if (args.size() == 1 && !QFileInfo::exists(args.first())) {
        files = norvex::LogFileReader::filesOfDay(dir, args.first());
    } else if (args.isEmpty()) {
        const QString today = norvex::wallNow().toOffsetFromUtc(8 * 3600).toString(QStringLiteral("yyyy-MM-dd"));
        files = norvex::LogFileReader::filesOfDay(dir, today);
    } else {
        files = args;
    }
    if (files.isEmpty()) {
        err << "no log files found in " << dir << '\n';
        return 1;
    }

    int rc = 0;
    for (const QString& path : files) {
        const auto result = norvex::LogFileReader::readFile(path, key, iv);
        out << "== " << QFileInfo(path).fileName() << " (" << result.records.size() << " records)\n";
        for (const auto& record : result.records) {
            out << "-- type " << record.type << '\n';
            if (record.text)
                out << QString::fromUtf8(*record.text) << '\n';
            else
                out << "(no text)\n";
        }
        if (!result.ok()) {
            err << QFileInfo(path).fileName() << ": " << result.error << '\n';
            rc = 1;
        }
    }
    out.flush();
    return rc;
}
