#pragma once

// The wireless share a window started and waits for. The real-time layer
// tells every listener of every wireless-share outcome; a window takes only
// the one answer to its own request, once.

#include "media/ShareCodes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class RTCClientProtocol;

class PendingWirelessShare {
public:
    // A share to `number` (digits) starts; an earlier one is forgotten.
    void start(const QString& number) { target_ = number; }
    bool isPending() const { return target_.has_value(); }
    // True when `code` answers the pending share, which is then over. The
    // results of other shares (a meeting's or a call's own capture, or one to
    // another number) are not answers.
    bool take(const WirelessShareCode& code);

private:
    std::optional<QString> target_;
};

// A listener of the real-time layer that hands each wireless-share outcome to
// `handler` on the main thread while `owner` lives.
std::shared_ptr<RTCClientProtocol> makeWirelessShareListener(
    QObject* owner, std::function<void(bool isSuccess, const WirelessShareCode& code)> handler);
