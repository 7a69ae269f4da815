// A datagram heard on the discovery socket.
#include "room_device/BYOMDiscoveryState.h"
#include "roomwire/BYOMDiscoveryDatagram.h"

#include <cstdint>

// Runs the same bytes through the stateful receiver and the bare parser, and traps where the two
// disagree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString service = QString::fromLatin1(BYOMDiscoveryDatagram::defaultServiceName);
    // Borrows the fuzzer's buffer without a copy; longer input is cut to the maximum length.
    const QByteArrayView datagram(reinterpret_cast<const char*>(data),
                                  qsizetype(std::min<std::size_t>(size, BYOMDiscoveryDatagram::maximumDatagramLength)));
    BYOMDiscoveryState state(service);
    state.setLocalAddresses({{QStringLiteral("192.168.1.7"), 24, false}});
    int lines = 0;
    // A fixed time keeps the wall clock out of a replayed input.
    const bool device = state.receive(datagram, QStringLiteral("192.168.1.9"), QStringLiteral("fuzz"),
                                      QDateTime::fromSecsSinceEpoch(0, Qt::UTC), [&lines](const QString&) { ++lines; });
    const auto reply = BYOMDiscoveryDatagram::parseReply(datagram, service);
    if (device != reply.has_value() || (reply && reply->serviceName != service) || lines > 1)
        __builtin_trap();
    // With no device listed, value(0) yields a default one, whose address fails this comparison
    // too.
    if (device && state.devices().value(0).ip != QStringLiteral("192.168.1.9"))
        __builtin_trap();
    return 0;
}
