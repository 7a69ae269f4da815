#pragma once

// Subscribes to a dispatcher with every kind of callback and keeps what each
// delivery brought, in call order.

#include "signalling/ResponseHandler.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Delivery {
    // "plain", "oneShot" or the kind name of the typed callback.
    std::string op;
    QString action;
    bool status = false;
    // Plain: the content text, parsed when it is JSON; typed: the model's
    // written table (an array for lists); null for nothing.
    nlohmann::json model;
    nlohmann::json extra;
    std::optional<SignalError> error;
    // Plain: the content as it came.
    std::optional<QString> content = std::nullopt;
};

// What a delivery must bring. `model` is matched with jsonContains; `extra`
// exactly. `error`: code and the "errorInfo" value (null: no information).
struct ExpectedDelivery {
    std::string op;
    QString action;
    bool status = false;
    nlohmann::json model;
    nlohmann::json extra;
    std::optional<std::pair<std::int64_t, nlohmann::json>> error = std::nullopt;
};

// Compares in delivery order of the actions; within one action the one-shot
// callback comes first, the subscribers in any order.
void expectDeliveries(std::vector<Delivery> seen, std::vector<ExpectedDelivery> expected, const std::string& label);

class DeliveryRecorder {
public:
    explicit DeliveryRecorder(ResponseHandler& handler) : handler_(handler) {}

    // Subscribes one owner per kind ("rec-<kind>") to `action`.
    void subscribeAll(const QString& action);
    // Waits with a one-shot callback for `action`.
    void waitOnce(const QString& action);

    std::vector<Delivery> deliveries() const;
    void clear();

    // The plain content as it is recorded.
    static nlohmann::json contentModel(const std::optional<QString>& content);

private:
    void add(Delivery d);

    ResponseHandler& handler_;
    mutable std::mutex mutex_;
    std::vector<Delivery> deliveries_;
};

// True when every key of `expected` is in `actual` with a matching value
// (objects by the same rule, arrays element by element, everything else equal).
bool jsonContains(const nlohmann::json& actual, const nlohmann::json& expected);
