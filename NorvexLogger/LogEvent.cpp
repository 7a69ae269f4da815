#include "NorvexLogger/LogEvent.h"

#include "NorvexLogger/WallClock.h"

#include <nlohmann/json.hpp>

namespace norvex {

struct LogEvent::Data {
    QDateTime timestamp;
    qint64 eventType;
    qint32 loginState;
    QString networkState;
    nlohmann::json eventData;
};

LogEvent::LogEvent(qint64 eventType, qint32 loginState, QString networkState, nlohmann::json eventData)
    : d_(std::make_shared<const Data>(
          Data{wallNow(), eventType, loginState, std::move(networkState), std::move(eventData)}))
{
}

QDateTime LogEvent::timestamp() const { return d_->timestamp; }
qint64 LogEvent::eventType() const { return d_->eventType; }
qint32 LogEvent::loginState() const { return d_->loginState; }
const QString& LogEvent::networkState() const { return d_->networkState; }
const nlohmann::json& LogEvent::eventData() const { return d_->eventData; }

} // namespace norvex
