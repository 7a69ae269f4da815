/*
 * Keeps one request current by disposing the old subscription and numbering each send; a callback
 * passes its result on if its number is still the latest and the owner lives.
 */
#include "registration/LatestRequest.h"

#include "data/ZuvanorAPIProtocol.h"

#include <nlohmann/json.hpp>

LatestRequest::~LatestRequest()
{
    current_.dispose();
}

void LatestRequest::send(const ZuvanorAPIProtocol& provider, const ZuvanAPI& target, QObject* owner,
                         std::function<void(const nlohmann::json&)> onReply,
                         std::function<void(const rx::Error&)> onFailure)
{
    current_.dispose();
    // If request 4 is out, this send becomes 5, and a late reply to 4 fails the comparison.
    const quint64 generation = ++generation_;
    QPointer<QObject> alive(owner);
    // The owner holds this object: while it lives, so does `this`.
    const auto current = [this, alive, generation] { return alive && generation == generation_; };
    current_ = provider.request(target).subscribe(
        [current, onReply = std::move(onReply)](const nlohmann::json& reply) {
            if (current())
                onReply(reply);
        },
        [current, onFailure = std::move(onFailure)](const rx::Error& e) {
            if (current())
                onFailure(e);
        });
}
