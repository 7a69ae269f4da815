#pragma once

#include "data/ZuvanorAPIProtocol.h"
#include "support/PendingWork.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

// The REST provider for screen tests: records every request and answers it
// with a canned reply queued for its case (a JSON value, or a transport
// failure), delivered later on the main thread. A request with nothing
// queued waits until the test answers it (answer / fail), so that
// overlapping requests can be tested. A disposed request gets nothing.
class FakeApiProvider final : public ZuvanorAPIProtocol, public HoldsPending {
public:
    // The requests still waiting for an answer.
    std::shared_ptr<void> takePending() override;

    void enqueue(const QString& caseName, nlohmann::json reply);
    void enqueueFailure(const QString& caseName);

    // Answers the oldest waiting request of the case; false when none waits.
    bool answer(const QString& caseName, nlohmann::json reply);
    bool fail(const QString& caseName);
    // Answers the newest waiting request of the case instead.
    bool answerNewest(const QString& caseName, nlohmann::json reply);
    int waitingCount(const QString& caseName) const;

    // Every request made, in order.
    std::vector<ZuvanAPI> requests() const { return *requests_; }
    QStringList requestNames() const;
    // The latest request of a case.
    std::optional<ZuvanAPI> lastRequest(const QString& caseName) const;

    rx::Single<nlohmann::json> request(const ZuvanAPI& target) const override;

private:
    struct Waiting {
        rx::SingleObserver<nlohmann::json> observer;
        std::shared_ptr<bool> alive;
    };
    // nullopt: a transport failure.
    using Canned = std::optional<nlohmann::json>;

    static void deliver(const Waiting& waiting, const Canned& reply);

    std::shared_ptr<std::map<QString, std::deque<Canned>>> queued_ = std::make_shared<std::map<QString, std::deque<Canned>>>();
    std::shared_ptr<std::map<QString, std::deque<Waiting>>> waiting_ = std::make_shared<std::map<QString, std::deque<Waiting>>>();
    std::shared_ptr<std::vector<ZuvanAPI>> requests_ = std::make_shared<std::vector<ZuvanAPI>>();
};

} // namespace testsupport
