#include "core/LogManagerHelper.h"

#include "core/Log.h"
#include "core/LogRedaction.h"
#include "core/ReachabilityManager.h"
#include "core/UserDefaults.h"

#include "NorvexLogger/LogEvent.h"
#include "NorvexLogger/LogManager.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>

namespace {

struct State {
    std::mutex mutex;
    std::function<int()> loginState;
    std::map<std::uint64_t, std::function<void(int, const nlohmann::json&)>> observers;
    std::uint64_t next = 0;
};

State& state()
{
    static State s;
    return s;
}

void report(int type, const nlohmann::json& dictionary)
{
    const nlohmann::json record = LogRedaction::redacted(dictionary);
    std::vector<std::function<void(int, const nlohmann::json&)>> snapshot;
    {
        std::lock_guard lock(state().mutex);
        for (const auto& [id, fn] : state().observers)
            snapshot.push_back(fn);
    }
    for (const auto& fn : snapshot)
        fn(type, record);
    norvex::LogManager::sharedManager().logEvent(norvex::LogEvent(
        type, LogManagerHelper::loginState(), ReachabilityManager::currentNetworkStatusText(), record));
}

} // namespace

void LogManagerHelper::reportHttpEvent(const nlohmann::json& d) { report(httpEventType, d); }
void LogManagerHelper::reportEvent(const nlohmann::json& d) { report(appEventType, d); }
void LogManagerHelper::reportXmppEvent(const nlohmann::json& d) { report(xmppEventType, d); }
void LogManagerHelper::reportCodeEvent(const nlohmann::json& d) { report(codeEventType, d); }

void LogManagerHelper::reportRtcRecord(const nlohmann::json& record)
{
    if (record.is_object())
        report(xmppEventType, record);
}

void LogManagerHelper::setup(const QString& appId, const QString& deviceId, const std::optional<QString>& cachedNumber)
{
    if (appId.isEmpty()) {
        logError(QStringLiteral("Could not find the bundle identifier."));
        return;
    }
    // The key and IV settings of the library itself, so norvexlog-read opens
    // the application's files without being told a key.
    const norvex::LogConfig defaults = norvex::LogManager::defaultConfig();
    norvex::LogConfig config;
    config.encryptionKey = defaults.encryptionKey;
    config.encryptionIV = defaults.encryptionIV;
    config.serverUrl = UserDefaults::string(QString::fromLatin1(serverUrlSetting))
                           .value_or(QString::fromLatin1(defaultServerUrl));
    config.logFileMaxSize = logFileMaxSize;
    config.appId = appId;
    config.unionId = cachedNumber && !cachedNumber->isEmpty() ? *cachedNumber : deviceId;
    config.deviceId = deviceId;
    norvex::LogManager::sharedManager().initial(config);
}

void LogManagerHelper::setLoginStateProvider(std::function<int()> provider)
{
    std::lock_guard lock(state().mutex);
    state().loginState = std::move(provider);
}

int LogManagerHelper::loginState()
{
    std::function<int()> provider;
    {
        std::lock_guard lock(state().mutex);
        provider = state().loginState;
    }
    return provider ? provider() : 0;
}

rx::Disposable LogManagerHelper::observeRecords(std::function<void(int, const nlohmann::json&)> observer)
{
    std::uint64_t id;
    {
        std::lock_guard lock(state().mutex);
        id = ++state().next;
        state().observers.emplace(id, std::move(observer));
    }
    return rx::Disposable([id] {
        std::lock_guard lock(state().mutex);
        state().observers.erase(id);
    });
}
