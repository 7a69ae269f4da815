#pragma once

#include "NorvexLogger/NorvexLogger.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace norvex {

// One event as the application hands it to the log. Immutable.
class NORVEX_EXPORT LogEvent {
public:
    // `timestamp` is taken from the wall clock.
    LogEvent(qint64 eventType, qint32 loginState, QString networkState, nlohmann::json eventData);

    QDateTime timestamp() const;
    qint64 eventType() const;
    qint32 loginState() const;
    const QString& networkState() const;
    const nlohmann::json& eventData() const;

private:
    struct Data;
    std::shared_ptr<const Data> d_;
};

} // namespace norvex
