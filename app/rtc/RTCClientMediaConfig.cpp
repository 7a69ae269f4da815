// The service's media configuration: one POST after sign-in, whose reply
// replaces the sizes, rates, codecs and tile count the managers read.

#include "rtc/RTCClient.h"

#include "rtc/RtcRoomManagerPort.h"

#include "media/MediaConfigReply.h"
#include "runtime/MainThread.h"

#include <nlohmann/json.hpp>

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

QByteArray RTCClient::mediaConfigurationBody(RTCResourceType kind)
{
    const nlohmann::json body = {{"mainboard", kind == RTCResourceType::macOS ? "MAC" : "IOS"}};
    return QByteArray::fromStdString(body.dump());
}

bool RTCClient::mayCarryCredentials(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Plain http only to the service the user configured.
    const std::optional<QString> configured = serviceHost_ ? serviceHost_() : std::nullopt;
    if (!configured || configured->trimmed().isEmpty())
        return false;
    const QUrl service = QUrl::fromUserInput(configured->trimmed());
    return !service.host().isEmpty() && service.host().compare(url.host(), Qt::CaseInsensitive) == 0;
}

void RTCClient::requestMediaConfiguration(const QUrl& url, RTCResourceType kind)
{
    if (!mayCarryCredentials(url)) {
        report({{"message", "media configuration query not sent: untrusted address"},
                {"host", url.host().toStdString()}});
        return;
    }
    const QByteArray body = mediaConfigurationBody(kind);
    // Empty values are still sent: a null value would drop the header.
    auto headerValue = [](const QString& text) {
        QByteArray value = text.toUtf8();
        return value.isNull() ? QByteArray("", 0) : value;
    };
    const QByteArray jid = headerValue(roomManager->curJid());
    const QByteArray token = headerValue(roomManager->token().value_or(QString()));
    const int timeoutMs = int(mediaConfigTimeout_.count());
    const std::weak_ptr<RTCClient> weak = weak_from_this();
    // The network access lives on the main thread; the caller may be anywhere.
    rt::onMain([weak, url, body, jid, token, timeoutMs] {
        const HttpExchange::Fields headers = {
            {"Content-Type", "application/json"},
            {"jid", jid},
            {"vwt", token},
        };
        HttpExchange::send(
            nullptr, url, "POST", headers, body, http_limits::mediaConfiguration(timeoutMs),
            [weak, url](const HttpExchange::Outcome& outcome) {
                auto client = weak.lock();
                if (!client)
                    return;
                // A reply is applied whatever its status; an exchange that
                // failed or was cut changes nothing and is reported.
                if (outcome.failure != HttpExchange::Failure::none) {
                    client->report({{"message", "media configuration query failed"},
                                    {"host", url.host().toStdString()},
                                    {"error", outcome.message.toStdString()}});
                    return;
                }
                client->applyMediaConfiguration(outcome.body);
            });
    });
}

void RTCClient::applyMediaConfiguration(const QByteArray& body)
{
    const std::weak_ptr<RTCClient> weak = weak_from_this();
    // Parsed off the main thread into the queue's own copies, which always
    // hold every earlier reply; the main thread swaps the records in whole.
    mediaConfigQueue.async([weak, body] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!applyMediaConfigReply(body, *self->stagedP2P_, *self->stagedConference_))
            return;
        AcvP2P p2p = *self->stagedP2P_;
        AcvConference conference = *self->stagedConference_;
        rt::postToMain([weak, p2p = std::move(p2p), conference = std::move(conference)]() mutable {
            if (auto client = weak.lock()) {
                std::lock_guard guard(client->fieldsLock);
                client->acvP2P_ = std::move(p2p);
                client->acvConference_ = std::move(conference);
            }
        });
    });
}
