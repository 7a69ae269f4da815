#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A media server address that the signalling service gives as host and port
// texts (a room's "srs_url" and "srs_http_api_port", a member's
// "pullStreamIp" and "pullStreamPort"). It is checked before any URL is built
// from it, so that no text from the service can add a scheme, user
// information, path or query.
class SrsAddress {
public:
    // Nothing unless `host` is a bare host name (letters, digits and hyphens in
    // dot-separated labels), an IPv4 address or an IPv6 address (with or
    // without brackets), and `port` is decimal digits for 1 to 65535.
    static std::optional<SrsAddress> from(const std::optional<QString>& host, const std::optional<QString>& port);

    // `scheme`://host:port`path`, built part by part.
    QUrl url(const QString& scheme, const QString& path) const;

    QString host;
    quint16 port = 0;
};
