/*
 * Turns SIGTERM and SIGINT into ordinary calls from the event loop. The handler sends the signal
 * number as one byte through a socket pair, and a notifier on the other end reads it back and runs
 * the callback. The descriptors are process-wide because a signal handler is given no object to
 * work on.
 */
#include "shell/TerminationSignals.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
constexpr std::array<int, 2> kEndSignals{SIGTERM, SIGINT};

void onEndSignal(int signal)
{
    // write() may change errno under the code that was interrupted, so the old value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        logError(QStringLiteral("No pipe for the end signals: %1").arg(errno));
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Several signals may be waiting; the socket does not block, so read() fails once it is
        // empty and ends the loop.
        while (::read(signalPipe[0], &byte, 1) == 1)
            if (onSignal_)
                onSignal_(byte);
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default handling returns before the descriptors close, so the handler is not left writing to
    // a closed one.
    for (const int signal : kEndSignals)
        ::signal(signal, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
