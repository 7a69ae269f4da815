/*
 * Runs a D-Bus session bus of its own in a temporary folder, with a choice of what stands behind
 * the secrets service name, and runs tests against it in a child process. start() writes the
 * service file and bus configuration, launches dbus-daemon and reads back its address. runChild()
 * then starts this same test program with a filter and hands it the address in an environment
 * variable, which adoptInChild() turns into the session bus address on the other side.
 * runOneTestOn() joins these steps for a single test.
 */
#include "support/PrivateSessionBus.h"

#include "support/WaitBound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <sys/wait.h>

namespace testsupport {

namespace {

// Carries the bus address from runChild() to adoptInChild(); its presence also tells a child from
// the parent run.
constexpr const char* kPrivateBusVariable = "ZT_TEST_PRIVATE_BUS";

bool writeBusFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray readBusFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The body runs before the members are destroyed, so the daemon is stopped while its folder still
// exists.
PrivateSessionBus::~PrivateSessionBus()
{
    // The keyring started by the bus leaves when its bus goes.
    daemon_.stop();
}

bool PrivateSessionBus::start(Secrets secrets, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Missing programs are found before anything is created, so the caller gets a clear reason
    // instead of a time-out.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    const bool gnomeKeyring = secrets == Secrets::keyringOnDemand || secrets == Secrets::keyringThatAsks;
    if (gnomeKeyring && keyring.isEmpty())
        return fail(QStringLiteral("gnome-keyring-daemon is not installed"));
    const QString monitor = QStandardPaths::findExecutable(QStringLiteral("dbus-monitor"));
    if (secrets == Secrets::keyringThatNeverAnswers && monitor.isEmpty())
        return fail(QStringLiteral("dbus-monitor is not installed"));

    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/bus-XXXXXX"));
    if (!dir_->isValid())
        return fail(QStringLiteral("no folder for the bus"));
    const QString base = dir_->path();
    QDir().mkpath(base + QStringLiteral("/services"));

    // Stays empty for the remaining choices: no service file is then written, and the bus has
    // nothing to start for the secrets name.
    QByteArray exec;
    // The shell is needed for the variable and for the input redirection. Its `exec` replaces the
    // shell, so the process the bus started becomes the keyring itself.
    if (gnomeKeyring) {
        // Keyrings of this bus alone, in its folder.
        exec = "/bin/sh -c \"XDG_DATA_HOME=" + QFile::encodeName(base) + "/keyring-data exec " +
               QFile::encodeName(keyring) + " --components=secrets --foreground";
        if (secrets == Secrets::keyringOnDemand) {
            // The password unlocks (and first creates) the login keyring, so no
            // prompt is ever needed.
            if (!writeBusFile(base + QStringLiteral("/keyring-password"), "zt-test-keyring"))
                return fail(QStringLiteral("cannot write the keyring password"));
            exec += " --unlock < " + QFile::encodeName(base) + "/keyring-password";
        }
        // Closes the quote opened after `-c`; the optional unlock part has to come before it to
        // stay within the shell command.
        exec += "\"";
    } else if (secrets == Secrets::keyringThatNeverAnswers) {
        // Started, it never takes the name, so calls wait for it; it leaves
        // when its bus goes.
        exec = "/bin/sh -c 'exec " + QFile::encodeName(monitor) + " --address \"$DBUS_STARTER_ADDRESS\"'";
    }
    if (!exec.isEmpty()) {
        // The bus runs Exec when a message is first sent to a name that nobody owns yet, so the
        // keyring starts on demand and not with the bus.
        const QByteArray service = "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + exec + "\n";
        if (!writeBusFile(base + QStringLiteral("/services/org.freedesktop.secrets.service"), service))
            return fail(QStringLiteral("cannot write the service file"));
    }
    // With `unix:dir` the daemon picks the socket's name in the folder itself, so the address is
    // known only once it prints it. The service folder given here is the one written above.
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(base) +
        "</listen><auth>EXTERNAL</auth><servicedir>" + QFile::encodeName(base) +
        "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    if (!writeBusFile(base + QStringLiteral("/bus.conf"), config))
        return fail(QStringLiteral("cannot write the bus configuration"));

    const QString addressFile = base + QStringLiteral("/address");
    // --nofork keeps the daemon as the direct child, so daemon_ can stop it; --print-address=1
    // sends the address to stdout, which goes to the address file.
    if (!daemon_.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + base + QStringLiteral("/bus.conf"),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                       addressFile))
        return fail(QStringLiteral("dbus-daemon did not start"));
    QDeadlineTimer deadline(waitBound(5000));
    while (!deadline.hasExpired()) {
        const QByteArray text = readBusFile(addressFile);
        // Lines that don't begin with "unix:" are passed over, so other output in the file is not
        // taken for the address.
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("unix:")) {
                address_ = QString::fromLocal8Bit(line.trimmed());
                return true;
            }
        QThread::msleep(10);
    }
    // Whatever the daemon printed instead goes into the message, which often names the cause.
    return fail(QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(readBusFile(addressFile)));
}

bool PrivateSessionBus::runChild(const QString& filter, QString* output, int timeoutMs)
{
    // Needs a start() that succeeded; before that there is neither an address nor a folder for the
    // log.
    if (address_.isEmpty())
        return false;
    const QString log = dir_->path() + QStringLiteral("/child.log");
    ChildProcess child;
    int status = -1;
    const bool ran = child.start(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--gtest_filter=") + filter}, log,
                                 // One run of the test on this bus, also when this program repeats.
                                 {QString::fromLatin1(kPrivateBusVariable) + QLatin1Char('=') + address_,
                                  QStringLiteral("GTEST_REPEAT=1")}) &&
                     child.waitForExit(timeoutMs, &status);
    // The output is handed over also when the child failed or ran out of time, for the test's
    // report.
    if (output)
        *output = QString::fromLocal8Bit(readBusFile(log));
    // A child ended by a signal has no exit code, so it counts as failed.
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrivateSessionBus::runOneTestOn(Secrets secrets, const QString& filter, QString* report)
{
    PrivateSessionBus bus;
    QString output;
    // On failure `output` holds the reason from start(), which becomes the report.
    if (!bus.start(secrets, &output)) {
        *report = output;
        return false;
    }
    const bool passed = bus.runChild(filter, &output);
    *report = output;
    // An exit code of 0 is not enough: a filter that matches no test also ends with 0, but prints
    // "[  PASSED  ] 0 tests". A skipped test doesn't count as passed either.
    return passed && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
}

// Call it before the process first connects to the session bus, since the address is read from the
// environment on connecting. False means that this is not such a child, and the environment is
// left as it was.
bool PrivateSessionBus::adoptInChild()
{
    const char* address = std::getenv(kPrivateBusVariable);
    if (!address || !*address)
        return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    return true;
}

} // namespace testsupport
