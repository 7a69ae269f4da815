/*
 * Relays UDP between local front sockets, one per routed candidate, and back sockets, one per pair
 * of front and sender address. A rewritten candidate leads the sender to a front; a single thread
 * polls all the sockets, sends what a front receives out of the matching back to the peer, and
 * returns the peer's replies through that front. Binding requests are judged only on the way to
 * the peer. The socket lists and the expected user name are shared with the caller's threads under
 * one mutex, while stopping and cutting go through atomics.
 */
#include "CheckingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QStringList>

namespace webrtctest {

namespace {

QStringList fieldsOf(const rtc::IceCandidate& candidate)
{
    return QString::fromStdString(candidate.sdp).split(QLatin1Char(' '));
}

rtc::IceCandidate withFields(const rtc::IceCandidate& candidate, const QStringList& fields)
{
    rtc::IceCandidate out = candidate;
    out.sdp = fields.join(QLatin1Char(' ')).toStdString();
    return out;
}

// Leaves the port zero, so the system picks a free one, which portOf reads back. Non-blocking, so
// that no single socket can hold up the relay's one thread. Returns -1 on failure.
int boundSocket(const char* address)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(s);
        return -1;
    }
    return s;
}

std::uint16_t portOf(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

} // namespace

rtc::IceCandidate unreachable(const rtc::IceCandidate& candidate)
{
    // Split at spaces, a candidate has its transport at index 2, its address at 4 and its port at
    // 5; one with fewer than six fields comes back as it was.
    auto fields = fieldsOf(candidate);
    if (fields.size() > 5)
        fields[5] = QStringLiteral("9");
    return withFields(candidate, fields);
}

// The thread starts during construction and uses the mutex, lists and flags at once, so thread_
// must stay the last member declared.
CheckingRelay::CheckingRelay(bool checked) : checked_(checked), thread_([this] { run(); }) {}

CheckingRelay::~CheckingRelay()
{
    stop_ = true;
    // Joined before the sockets close, as run() may still be using them; its 20 ms poll timeout
    // lets it notice stop_ even without traffic.
    thread_.join();
    for (const auto& f : fronts_)
        close(f.socket);
    for (const auto& b : backs_)
        close(b.socket);
}

rtc::IceCandidate CheckingRelay::route(const rtc::IceCandidate& candidate)
{
    auto fields = fieldsOf(candidate);
    in_addr target{};
    // inet_pton takes only a numeric IPv4 address, so IPv6 addresses and host names are turned
    // away here too.
    if (fields.size() < 6 || fields[2].compare(QStringLiteral("udp"), Qt::CaseInsensitive) != 0 ||
        inet_pton(AF_INET, fields[4].toLatin1().constData(), &target) != 1)
        return unreachable(candidate);
    Front front;
    front.socket = boundSocket("127.0.0.1");
    if (front.socket < 0)
        return unreachable(candidate);
    front.targetAddress = target.s_addr;
    front.targetPort = htons(fields[5].toUShort());
    fields[4] = QStringLiteral("127.0.0.1");
    fields[5] = QString::number(portOf(front.socket));
    std::lock_guard lock(mutex_);
    fronts_.push_back(front);
    return withFields(candidate, fields);
}

void CheckingRelay::expectUsername(const std::string& username)
{
    std::lock_guard lock(mutex_);
    username_ = username;
}

void CheckingRelay::cut() { cut_ = true; }

// Takes mutex_ itself, so the caller must not hold it. While no user name is expected, a checked
// relay refuses every binding request.
bool CheckingRelay::passes(const unsigned char* p, std::size_t size)
{
    // A binding request: type 0x0001, the magic cookie, then attributes.
    if (!checked_ || size < 20 || p[0] != 0 || p[1] != 1 || p[4] != 0x21 || p[5] != 0x12 || p[6] != 0xa4 ||
        p[7] != 0x42)
        return true;
    // The header's length leaves out its own 20 bytes; the smaller value keeps the walk within
    // what was received.
    const std::size_t end = std::min<std::size_t>(size, 20 + (std::size_t(p[2]) << 8 | p[3]));
    std::string username;
    for (std::size_t at = 20; at + 4 <= end;) {
        const unsigned type = unsigned(p[at]) << 8 | p[at + 1];
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        if (at + 4 + length > end)
            break;
        if (type == 0x0006)
            username.assign(reinterpret_cast<const char*>(p + at + 4), length);
        // Values are padded to four bytes: a length of 9 moves on by 4 + 12 = 16.
        at += 4 + ((length + 3) & ~std::size_t(3));
    }
    std::lock_guard lock(mutex_);
    if (!username_.empty() && username == username_)
        return true;
    ++refused_;
    return false;
}

std::size_t CheckingRelay::backFor(std::size_t front, std::uint32_t address, std::uint16_t port)
{
    // Called with mutex_ held.
    for (std::size_t i = 0; i < backs_.size(); ++i) {
        if (backs_[i].front == front && backs_[i].clientAddress == address && backs_[i].clientPort == port)
            return i;
    }
    backs_.push_back({boundSocket("0.0.0.0"), front, address, port});
    return backs_.size() - 1;
}

void CheckingRelay::run()
{
    unsigned char packet[65536];
    while (!stop_) {
        std::vector<pollfd> polled;
        std::size_t fronts = 0;
        {
            std::lock_guard lock(mutex_);
            fronts = fronts_.size();
            for (const auto& f : fronts_)
                polled.push_back({f.socket, POLLIN, 0});
            for (const auto& b : backs_)
                polled.push_back({b.socket, POLLIN, 0});
        }
        if (poll(polled.data(), polled.size(), 20) <= 0)
            continue;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!(polled[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(polled[i].fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Read before it is dropped, so that a cut path still empties its sockets and poll
            // does not wake for the same packet again.
            if (n <= 0 || cut_)
                continue;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            int out = -1;
            if (i < fronts) {
                // From the sender towards the peer.
                if (!passes(packet, std::size_t(n)))
                    continue;
                std::lock_guard lock(mutex_);
                const std::size_t back = backFor(i, from.sin_addr.s_addr, from.sin_port);
                out = backs_[back].socket;
                to.sin_addr.s_addr = fronts_[i].targetAddress;
                to.sin_port = fronts_[i].targetPort;
            } else {
                // The peer's reply goes back from the address the sender used.
                std::lock_guard lock(mutex_);
                // Uses the count of fronts taken when polling: route() may have added one since,
                // but backs are only ever appended, so this index still fits.
                const Back& back = backs_[i - fronts];
                out = fronts_[back.front].socket;
                to.sin_addr.s_addr = back.clientAddress;
                to.sin_port = back.clientPort;
            }
            if (out >= 0)
                sendto(out, packet, std::size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
}

} // namespace webrtctest
