#include "data/NetworkResponse.h"

#include "data/ReplyJson.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

struct NetworkResponse::Reading {
    std::mutex mutex;
    bool done = false;
    QByteArray bytes; // what was read: shares the response's bytes
    std::optional<nlohmann::json> value;
};

std::shared_ptr<NetworkResponse::Reading> NetworkResponse::newReading() { return std::make_shared<Reading>(); }

const nlohmann::json* NetworkResponse::json() const
{
    std::unique_lock lock(reading_->mutex);
    // Copies share the bytes as long as nobody changes them. A copy whose
    // body was changed after another read it gets a reading of its own.
    if (reading_->done && (reading_->bytes.constData() != data.constData() || reading_->bytes.size() != data.size())) {
        lock.unlock();
        reading_ = newReading();
        lock = std::unique_lock(reading_->mutex);
    }
    if (!reading_->done) {
        reading_->value = ReplyJson::parse(data);
        reading_->bytes = data;
        reading_->done = true;
    }
    return reading_->value ? &*reading_->value : nullptr;
}
