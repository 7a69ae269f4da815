/*
 * Pairs each request with a reply by the name of its case. When a request's create callback runs,
 * the request is recorded and either takes the front canned reply for its case or joins the
 * waiting queue, where answer, answerNewest or fail later finds it. Both paths end in deliver,
 * which hands the outcome to the observer from a task on the main thread. The queues and the
 * record sit behind shared pointers that the callback copies.
 */
#include "support/FakeApiProvider.h"

#include "runtime/MainThread.h"

namespace testsupport {

void FakeApiProvider::enqueue(const QString& caseName, nlohmann::json reply)
{
    (*queued_)[caseName].push_back(std::move(reply));
}

void FakeApiProvider::enqueueFailure(const QString& caseName)
{
    (*queued_)[caseName].push_back(std::nullopt);
}

void FakeApiProvider::deliver(const Waiting& waiting, const Canned& reply)
{
    rt::postToMain([waiting, reply] {
        // Looked at when the task runs, not when it is posted, so a request disposed in between
        // gets nothing. Clearing the flag before the observer is called marks the request as
        // finished even while its handler runs.
        if (!*waiting.alive)
            return;
        *waiting.alive = false;
        if (reply)
            waiting.observer.onSuccess(*reply);
        else
            waiting.observer.onFailure(rx::Error{QStringLiteral("FakeApiProvider"), -1009,
                                                 QStringLiteral("transport failure"), {}});
    });
}

bool FakeApiProvider::answer(const QString& caseName, nlohmann::json reply)
{
    auto& queue = (*waiting_)[caseName];
    while (!queue.empty()) {
        Waiting w = queue.front();
        queue.pop_front();
        // Disposed requests stay queued until a search reaches them. With two disposed and a third
        // alive, one call pops all three and answers the third.
        if (*w.alive) {
            deliver(w, std::move(reply));
            return true;
        }
    }
    return false;
}

bool FakeApiProvider::answerNewest(const QString& caseName, nlohmann::json reply)
{
    auto& queue = (*waiting_)[caseName];
    while (!queue.empty()) {
        // Searches from the back, so older requests keep waiting and can be answered afterwards,
        // out of order.
        Waiting w = queue.back();
        queue.pop_back();
        if (*w.alive) {
            deliver(w, std::move(reply));
            return true;
        }
    }
    return false;
}

bool FakeApiProvider::fail(const QString& caseName)
{
    auto& queue = (*waiting_)[caseName];
    while (!queue.empty()) {
        Waiting w = queue.front();
        queue.pop_front();
        if (*w.alive) {
            deliver(w, std::nullopt);
            return true;
        }
    }
    return false;
}

int FakeApiProvider::waitingCount(const QString& caseName) const
{
    int n = 0;
    // Counts by flag because disposed entries may still be queued. An answered request has already
    // left the queue, even if its reply is not delivered yet. Using find avoids adding an empty
    // entry for an unknown case.
    if (auto it = waiting_->find(caseName); it != waiting_->end())
        for (const auto& w : it->second)
            n += *w.alive ? 1 : 0;
    return n;
}

QStringList FakeApiProvider::requestNames() const
{
    QStringList names;
    for (const auto& r : *requests_)
        names << r.name();
    return names;
}

std::optional<ZuvanAPI> FakeApiProvider::lastRequest(const QString& caseName) const
{
    for (auto it = requests_->rbegin(); it != requests_->rend(); ++it)
        if (it->name() == caseName)
            return *it;
    return std::nullopt;
}

std::shared_ptr<void> FakeApiProvider::takePending()
{
    auto taken = std::make_shared<std::map<QString, std::deque<Waiting>>>();
    // Swaps the contents rather than the pointer, since callbacks made earlier hold the same map
    // and must go on sharing it with this object.
    taken->swap(*waiting_);
    return taken;
}

rx::Single<nlohmann::json> FakeApiProvider::request(const ZuvanAPI& target) const
{
    // Copies of the shared pointers are captured instead of this, so the callback does not depend
    // on the provider's lifetime.
    auto queued = queued_;
    auto waiting = waiting_;
    auto requests = requests_;
    return rx::Single<nlohmann::json>::create([queued, waiting, requests, target](
                                                  const rx::SingleObserver<nlohmann::json>& observer) {
        requests->push_back(target);
        Waiting w{observer, std::make_shared<bool>(true)};
        auto& canned = (*queued)[target.name()];
        if (!canned.empty()) {
            Canned reply = canned.front();
            canned.pop_front();
            deliver(w, reply);
        } else {
            (*waiting)[target.name()].push_back(w);
        }
        // The disposable shares one flag with every copy of the entry, queued or posted, so
        // disposing reaches whichever is left.
        auto alive = w.alive;
        return rx::Disposable([alive] { *alive = false; });
    });
}

} // namespace testsupport
