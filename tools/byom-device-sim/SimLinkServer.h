#pragma once

#include "byom-device-sim/SimMediaPeer.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QTcpServer;
class QTcpSocket;

// The device's side of the framed TCP link: prints every frame it receives
// and answers "QueryDeviceList" with its media lists in a chosen layout,
// optionally misbehaving on the way.
class SimLinkServer {
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        std::uint16_t port = 0;
        // "aliases", "nested", "strings", "empty" or "none".
        QString listLayout = QStringLiteral("aliases");
        // Any of "garbage", "split", "oversize", "unknown-type",
        // "error-json" (before the list) and "close" (after it).
        QStringList faults;
        // How often the bad frames of "oversize", "unknown-type" and
        // "error-json" are sent, one after another (a flood).
        int faultRepeat = 1;
        // The media end of calls.
        SimMediaPeer::Options media;
    };

    static bool isKnownLayout(const QString& layout);
    static bool isKnownFault(const QString& fault);

    explicit SimLinkServer(Options options);
    ~SimLinkServer();

    bool start(QString* error);
    std::uint16_t port() const;

private:
    class Connection;
    void accept();

    Options options_;
    std::unique_ptr<QTcpServer> server_;
};
