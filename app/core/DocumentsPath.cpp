#include "core/DocumentsPath.h"

#include <QDir>
#include <QStandardPaths>

const QString& documentsPath()
{
    static const QString path = [] {
        QString p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (p.isEmpty())
            p = QDir::homePath() + QStringLiteral("/Documents");
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        QDir().mkpath(p);
        return p;
    }();
    return path;
}
