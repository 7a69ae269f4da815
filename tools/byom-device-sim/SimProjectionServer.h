#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QTcpServer;

// The device's side of screen projection: takes a projection over the framed
// TCP link, answers the sender's offer with a receive-only peer, counts the
// decoded frames and prints what it gets. Control lines (JSON, one a line)
// script its answers:
//   {"Sim":"success","When":"frame"|"now"}  when "ShareSuccess" goes out
//   {"Sim":"busy","On":true|false}           answer starts with "ShareError"
//   {"Sim":"answer","On":true|false}         answer offers, or take no media
//   {"Sim":"bad-answer","On":true|false}     answer offers with SDP no peer takes
//   {"Sim":"close"}                          drop the link abruptly
//   {"Sim":"drop-media"}                     stop taking the media, keep the link
//   {"Sim":"bad-json"}                       send a frame that is no JSON
//   any object with an "Event"               sent to the sender as it is
class SimProjectionServer {
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        std::uint16_t port = 0;
        // Addresses the media is gathered on; empty: every interface.
        QStringList mediaAddresses;
    };

    explicit SimProjectionServer(Options options);
    ~SimProjectionServer();

    bool start(QString* error);
    std::uint16_t port() const;
    void control(const QByteArray& line);

    class Link;

private:
    void accept();

    Options options_;
    std::unique_ptr<QTcpServer> server_;
};
