/*
 * Turns starting at sign-in on and off by writing, reading or deleting one desktop entry. The file
 * is the only record of the setting, and its path is worked out anew at each call. setEnabled
 * builds the text with execValue and puts it in place through a QSaveFile; isEnabled reads the
 * file back line by line.
 */
#include "settings/LaunchAtLogin.h"

#include "AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString configHome()
{
    // XDG_CONFIG_HOME counts only when absolute; a relative value is ignored.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

bool isFalse(const QByteArray& value)
{
    // Everything but "false", in whatever letter case and with blanks around it, counts as not
    // false, an empty value included.
    return value.trimmed().toLower() == "false";
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QString name, QString executable)
    : name_(std::move(name)), executable_(std::move(executable))
{
}

LaunchAtLogin LaunchAtLogin::application()
{
    return LaunchAtLogin(QStringLiteral(ZT_APP_NAME), QCoreApplication::applicationFilePath());
}

QString LaunchAtLogin::entryPath() const
{
    return configHome() + QStringLiteral("/autostart/") + name_ + QStringLiteral(".desktop");
}

bool LaunchAtLogin::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Keys count only inside this group; the header of another group switches them off
            // again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them.
        const qsizetype equals = line.indexOf('=');
        if (!inEntry || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1);
        // The two keys lean opposite ways: Hidden disables the entry unless it says false, the
        // autostart key only when it says false. An entry with neither counts as enabled.
        if (key == "Hidden" && !isFalse(value))
            return false;
        if (key == "X-GNOME-Autostart-enabled" && isFalse(value))
            return false;
    }
    return true;
}

bool LaunchAtLogin::setEnabled(bool on) const
{
    const QString path = entryPath();
    // An entry that is already absent counts as removed, so turning off twice succeeds.
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    // A line break would end the Exec line early and turn the rest of the path into lines of their
    // own.
    if (executable_.isEmpty() || executable_.contains(QLatin1Char('\n')) || executable_.contains(QLatin1Char('\r')))
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name is not taken
    // for a placeholder.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(name_, execValue(executable_));
    file.write(entry.toUtf8());
    // commit() also fails when the write before it failed, and the old entry is replaced only on
    // success.
    return file.commit();
}

QString LaunchAtLogin::execValue(const QString& program)
{
    // Inside the quotes ", `, $ and \ take a backslash; the value as a whole
    // is a string of the entry, whose backslashes are doubled again; a
    // literal % is written twice.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The doubling must follow the quoting, so that it covers the backslashes added there: a$b
    // becomes "a\$b" and then "a\\$b", and a single backslash ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}
