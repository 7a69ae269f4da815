#include "PeerControl.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PeerControl::PeerControl(LineHandler handler, LineHandler print)
    : handler_(std::move(handler)), print_(std::move(print))
{
}

PeerControl::~PeerControl()
{
    notifier_.reset();
    for (int fd : {readFd_, keepFd_})
        if (fd >= 0)
            ::close(fd);
}

bool PeerControl::open(const QString& path, QString* error)
{
    const QByteArray name = path.toLocal8Bit();
    // Not following a link: the pipe is the one the stack made.
    readFd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (readFd_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info {};
    if (::fstat(readFd_, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        *error = QStringLiteral("%1 is not a named pipe").arg(path);
        return false;
    }
    keepFd_ = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (keepFd_ < 0) {
        *error = QStringLiteral("cannot hold %1 open: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readAvailable(); });
    return true;
}

void PeerControl::readAvailable()
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending_.append(buffer, int(n));
    }
    int start = 0;
    for (int end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1) {
        const QByteArray line = pending_.mid(start, end - start);
        if (skipping_ || line.size() > kMaxLineBytes)
            print_(QStringLiteral("a command line longer than %1 bytes was dropped").arg(kMaxLineBytes));
        else
            handler_(QString::fromUtf8(line).trimmed());
        skipping_ = false;
    }
    pending_.remove(0, start);
    if (pending_.size() > kMaxLineBytes) {
        // The rest of this line is dropped with it.
        pending_.clear();
        skipping_ = true;
    }
}
