/*
 * Runs the simulator as a child process whose output goes to sim.log in a temporary folder, and
 * learns its ports and events by reading that file again. Ports are found by their line prefix,
 * events by a leading brace. The waits poll those readers while the Qt event loop runs. A scripted
 * start first makes a named pipe, because the shell that launches the simulator opens it as
 * standard input.
 */
#include "DeviceSim.h"

#include "support/BuildTree.h"
#include "support/WaitBound.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace roomdevicetest {

DeviceSim::~DeviceSim()
{
    // The child goes first: closing the pipe's write end under a running device would show it an
    // end of input.
    stop();
    if (control_ >= 0)
        ::close(control_);
}

bool DeviceSim::startScripted(const QStringList& args)
{
    const QString fifo = dir_.filePath(QStringLiteral("control"));
    // With a control pipe already open a second scripted start is refused, and mkfifo itself fails
    // if the path exists.
    if (control_ >= 0 || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return false;
    // Read-write, so that opening does not wait for the reader.
    control_ = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    if (control_ < 0)
        return false;
    // The shell takes the simulator's path as $0 and its arguments as $@. Because of exec the
    // simulator keeps the shell's pid, so pid() and stop() reach it and not a shell around it.
    return start(args, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral("exec \"$0\" \"$@\" < \"%1\"").arg(fifo)});
}

bool DeviceSim::say(const nlohmann::json& line) const
{
    const std::string bytes = line.dump() + "\n";
    // Without a scripted start control_ is -1 and this returns false; a partial write counts as
    // failure too.
    return control_ >= 0 && ::write(control_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

bool DeviceSim::start(const QStringList& args, const QStringList& wrapper)
{
    QStringList command = wrapper;
    command << testsupport::builtFile(ZT_BYOM_DEVICE_SIM) << args;
    const QString program = command.takeFirst();
    if (!process_.start(program, command, dir_.filePath(QStringLiteral("sim.log"))))
        return false;
    const bool wantsUdp = !args.contains(QStringLiteral("--no-udp"));
    const bool wantsTcp = !args.contains(QStringLiteral("--no-tcp"));
    const bool wantsProjection = !args.contains(QStringLiteral("--no-projection"));
    // The projection port is printed last: ready once every line is out.
    const bool ready = QTest::qWaitFor(
        [&] {
            udpPort_ = portLine(QStringLiteral("UDP_PORT="));
            tcpPort_ = portLine(QStringLiteral("TCP_PORT="));
            projectionPort_ = portLine(QStringLiteral("PROJECTION_PORT="));
            return (!wantsUdp || udpPort_ >= 0) && (!wantsTcp || tcpPort_ >= 0) &&
                   (!wantsProjection || projectionPort_ >= 0);
        },
        testsupport::waitBound(10000));
    // A child that printed its ports and then exited is not ready.
    return ready && process_.isRunning();
}

QString DeviceSim::output() const
{
    QFile file(dir_.filePath(QStringLiteral("sim.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

int DeviceSim::portLine(const QString& prefix) const
{
    for (const QString& line : output().split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).toInt();
    return -1;
}

std::vector<nlohmann::json> DeviceSim::events() const
{
    std::vector<nlohmann::json> result;
    for (const QString& line : output().split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('{')))
            continue;
        // The false turns parse exceptions off: a line read while half written becomes a discarded
        // value, is skipped as no object, and is whole on a later read.
        auto event = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (event.is_object())
            result.push_back(std::move(event));
    }
    return result;
}

std::vector<nlohmann::json> DeviceSim::events(const std::string& name) const
{
    std::vector<nlohmann::json> result;
    for (auto& event : events())
        if (event.value("event", std::string()) == name)
            result.push_back(std::move(event));
    return result;
}

bool DeviceSim::waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& done, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return done(events()); }, testsupport::waitBound(timeoutMs));
}

bool DeviceSim::waitForEvent(const std::string& name, std::size_t count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return events(name).size() >= count; }, testsupport::waitBound(timeoutMs));
}

} // namespace roomdevicetest
