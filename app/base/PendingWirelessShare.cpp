#include "base/PendingWirelessShare.h"

#include "core/Tools.h"
#include "rtc/RTCClientProtocol.h"

#include <QPointer>

#include <utility>

namespace {

class WirelessShareListener final : public RTCClientProtocol {
public:
    WirelessShareListener(QObject* owner, std::function<void(bool, const WirelessShareCode&)> handler)
        : owner_(owner), handler_(std::move(handler))
    {
    }

    void didWirelessShareStatus(bool isSuccess, const WirelessShareCode& code) override
    {
        QPointer<QObject> owner = owner_;
        auto handler = handler_;
        Tools::runOnMain([owner, handler, isSuccess, code] {
            if (owner)
                handler(isSuccess, code);
        });
    }

private:
    QPointer<QObject> owner_;
    std::function<void(bool, const WirelessShareCode&)> handler_;
};

// The numbers a result names; none for the results without any.
std::optional<std::pair<QString, QString>> resultNumbers(const WirelessShareCode& code)
{
    using C = WirelessShareCodeCases;
    if (const auto* c = std::get_if<C::random>(&code))
        return std::pair{c->oriNumber, c->number};
    if (const auto* c = std::get_if<C::room>(&code))
        return std::pair{c->oriNumber, c->number};
    if (const auto* c = std::get_if<C::p2p>(&code))
        return std::pair{c->oriNumber, c->number};
    if (const auto* c = std::get_if<C::shareOnlyJoin>(&code))
        return std::pair{c->oriNumber, c->number};
    return std::nullopt;
}

} // namespace

bool PendingWirelessShare::take(const WirelessShareCode& code)
{
    using C = WirelessShareCodeCases;
    if (!target_ || std::holds_alternative<C::connectSuccess>(code) || std::holds_alternative<C::captureSuccess>(code))
        return false;
    if (const auto numbers = resultNumbers(code)) {
        if (numbers->first != *target_ && numbers->second.split(QLatin1Char('|')).value(0) != *target_)
            return false;
    }
    target_.reset();
    return true;
}

std::shared_ptr<RTCClientProtocol> makeWirelessShareListener(
    QObject* owner, std::function<void(bool isSuccess, const WirelessShareCode& code)> handler)
{
    return std::make_shared<WirelessShareListener>(owner, std::move(handler));
}
