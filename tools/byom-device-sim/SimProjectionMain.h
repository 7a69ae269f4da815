#pragma once

// The simulator's projection options and start-up, kept apart from main().

#include "byom-device-sim/SimDiscoveryResponder.h"
#include "byom-device-sim/SimProjectionServer.h"

#include <QCommandLineOption>

#include <memory>

class QCommandLineParser;
class QSocketNotifier;

class ProjectionOptions {
public:
    explicit ProjectionOptions(QCommandLineParser& parser);

    // Listens for projections and reads control lines from standard input,
    // unless --no-projection; false (with the reason printed) when it cannot.
    bool start(const QCommandLineParser& parser, const SimDiscoveryResponder::Options& discovery,
               std::unique_ptr<SimProjectionServer>* server) const;
    // The discovery reply of the projection service.
    SimDiscoveryResponder::Options discoveryReply(const QCommandLineParser& parser,
                                                  const SimDiscoveryResponder::Options& discovery,
                                                  std::uint16_t port) const;

private:
    QCommandLineOption none_;
    QCommandLineOption service_;
    QCommandLineOption bind_;
    QCommandLineOption port_;
    QCommandLineOption mediaAddress_;
};
