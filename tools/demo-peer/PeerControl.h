#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// Reads command lines from a named pipe. The pipe is kept open for writing
// as well, so writers may come and go ("echo call 123 > pipe") without the
// reader ever seeing an end.
class PeerControl {
public:
    using LineHandler = std::function<void(const QString& line)>;

    // Longer lines are dropped whole, and said so through `print`.
    static constexpr int kMaxLineBytes = 256;

    PeerControl(LineHandler handler, LineHandler print);
    ~PeerControl();
    PeerControl(const PeerControl&) = delete;
    PeerControl& operator=(const PeerControl&) = delete;

    // False with a reason when the path is not a named pipe or cannot be opened.
    bool open(const QString& path, QString* error);

private:
    void readAvailable();

    LineHandler handler_;
    LineHandler print_;
    int readFd_ = -1;
    int keepFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray pending_;
    bool skipping_ = false;
};
