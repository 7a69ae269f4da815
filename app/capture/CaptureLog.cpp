/*
 * Holds one reporter and one print observer for the whole process, each behind a shared pointer
 * and both guarded by the same mutex. A call copies the pointer under the lock and runs the
 * function after releasing it, so a callback may itself log or install another one. In return, a
 * replaced function can still be running on another thread when its setter returns.
 */
#include "capture/CaptureLog.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <mutex>

namespace CaptureLog {

namespace {

std::mutex& reporterMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const Reporter>& reporterSlot()
{
    static std::shared_ptr<const Reporter> slot;
    return slot;
}

} // namespace

void setReporter(Reporter reporter)
{
    // An empty function becomes a null pointer, which is what report tests before calling.
    auto next = reporter ? std::make_shared<const Reporter>(std::move(reporter)) : nullptr;
    std::lock_guard lock(reporterMutex());
    reporterSlot() = std::move(next);
}

void report(const QString& message, const nlohmann::json& extra)
{
    std::shared_ptr<const Reporter> reporter;
    {
        std::lock_guard lock(reporterMutex());
        reporter = reporterSlot();
    }
    if (!reporter)
        return;
    nlohmann::json record = nlohmann::json::object();
    record["message"] = message.toStdString();
    // The extra keys are copied after the message, so an extra "message" key replaces the text.
    // Null, an array or a plain value adds nothing.
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record[it.key()] = it.value();
    (*reporter)(record);
}

void report(const QString& message) { report(message, nlohmann::json::object()); }

void reportError(const QString& message, const QString& error)
{
    report(message, nlohmann::json{{"error", error.toStdString()}});
}

namespace {

std::shared_ptr<const std::function<void(const QString&)>>& printObserverSlot()
{
    static std::shared_ptr<const std::function<void(const QString&)>> slot;
    return slot;
}

} // namespace

void setPrintObserver(std::function<void(const QString& line)> observer)
{
    auto next = observer ? std::make_shared<const std::function<void(const QString&)>>(std::move(observer)) : nullptr;
    std::lock_guard lock(reporterMutex());
    printObserverSlot() = std::move(next);
}

void print(const QString& line)
{
    std::shared_ptr<const std::function<void(const QString&)>> observer;
    {
        std::lock_guard lock(reporterMutex());
        observer = printObserverSlot();
    }
    if (observer)
        (*observer)(line);
    Log::console(line);
}

} // namespace CaptureLog
