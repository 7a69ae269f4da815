#pragma once

// Starting the application when the user signs in to the desktop: an XDG
// autostart entry "<config>/autostart/<name>.desktop", where <config> is
// $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute.

#include <QString>

class LaunchAtLogin {
public:
    // `name` names the entry's file; `executable` is what the entry starts.
    LaunchAtLogin(QString name, QString executable);
    // This application under its own name.
    static LaunchAtLogin application();

    QString entryPath() const;
    // An entry exists that the desktop does not skip (Hidden or a disabled
    // autostart key).
    bool isEnabled() const;
    // Writes the entry or removes it; false when the file system refuses.
    bool setEnabled(bool on) const;

    // `program` as the one argument of a desktop entry's Exec key: quoted
    // and escaped as the entry format asks.
    static QString execValue(const QString& program);

private:
    QString name_;
    QString executable_;
};
