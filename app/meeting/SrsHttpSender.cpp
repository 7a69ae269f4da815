/*
 * Posts to the media server through HttpExchange and folds the outcome into a Reply. post() copies
 * the headers into the exchange's fields in their given order and hands over the limits made from
 * the time-out. The completion lambda then fills in either the error side or the response side of
 * the Reply, so a caller finds one or the other.
 */
#include "meeting/SrsHttpSender.h"

#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

SrsHttpSender::~SrsHttpSender() = default;

BoundedSrsHttpSender::BoundedSrsHttpSender() : exchanges_(std::make_unique<QObject>()) {}
BoundedSrsHttpSender::~BoundedSrsHttpSender() = default;

void BoundedSrsHttpSender::post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeoutMs,
                                Completion done)
{
    HttpExchange::Fields fields;
    for (const auto& [name, value] : headers)
        fields.append({name, value});
    HttpExchange::send(exchanges_.get(), url, "POST", fields, body, http_limits::mediaServer(timeoutMs),
                       [done = std::move(done)](const HttpExchange::Outcome& outcome) {
                           Reply r;
                           // An HTTP error status still carries a body that decides; only
                           // an exchange without a whole reply is a transport error.
                           if (outcome.failure != HttpExchange::Failure::none) {
                               r.error = outcome.message;
                               // Set only when an answer had begun and silence or the deadline
                               // then ended it; a failure before the first answer leaves it false.
                               r.unfinished = outcome.answered && (outcome.failure == HttpExchange::Failure::silence ||
                                                                   outcome.failure == HttpExchange::Failure::deadline);
                           } else {
                               r.hasResponse = true;
                               r.status = outcome.status;
                               r.body = outcome.body;
                           }
                           if (done)
                               done(r);
                       });
}
