#pragma once

// A REST provider against the loopback HTTP stub: the saved server host is the
// stub, a signed-in user with a jid and a token, and a reachability stream the
// test feeds itself.

#include "core/Settings.h"
#include "core/LogManagerHelper.h"
#include "data/AppDataCache.h"
#include "data/NetworkError.h"
#include "data/RestApi.h"
#include "runtime/MainThread.h"
#include "runtime/Subjects.h"
#include "support/HttpStub.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <optional>
#include <vector>

struct RestOutcome {
    bool done = false;
    std::optional<nlohmann::json> value;
    std::optional<rx::Error> error;
    bool onMain = false;

    const NetworkError* networkError() const { return error ? NetworkError::from(*error) : nullptr; }
};

// Runs the event loop until `done` or the time is up.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while (to show that something does not happen).
inline void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

class RestTest : public ::testing::Test {
public:
    static quint16 stubPortForCases() { return stub ? stub->port() : 0; }

protected:
    static void SetUpTestSuite() { stub = new testsupport::HttpStub; }
    static void TearDownTestSuite()
    {
        delete stub;
        stub = nullptr;
    }

    void SetUp() override
    {
        stub->clear();
        stub->setDefaultResponse(testsupport::StubResponse::json(200, R"({"status":true})"));
        Settings::setServerUrl(stubHost());
        Settings::setAuthToken(QStringLiteral("tok-123"));
        auto& cache = AppDataCache::shared();
        cache.yoqConfig.reset();
        auto user = std::make_shared<UserItem>();
        user->jid = QStringLiteral("1001@zuvanor");
        cache.curUser = user;
        records = LogManagerHelper::observeRecords([this](int type, const nlohmann::json& r) {
            if (type == LogManagerHelper::codeEventType)
                codeRecords.push_back(r);
        });
        api = makeApi(5000);
    }

    void TearDown() override
    {
        records.dispose();
        api.reset();
        auto& cache = AppDataCache::shared();
        cache.yoqConfig.reset();
        cache.curUser.reset();
    }

    std::shared_ptr<RestApi> makeApi(int timeoutMs, std::vector<std::shared_ptr<NetworkPlugin>> extra = {},
                                     const std::function<void(RestApi::Options&)>& adjust = {})
    {
        RestApi::Options options;
        options.online = online.asObservable();
        options.transferTimeoutMs = timeoutMs;
        if (adjust)
            adjust(options);
        options.consoleOutput = [this](const QString& line) { console.push_back(line); };
        options.extraPlugins = std::move(extra);
        online.onNext(true);
        return RestApi::make(std::move(options));
    }

    static QString stubHost() { return QStringLiteral("127.0.0.1:%1").arg(stub->port()); }

    // A configuration document whose REST addresses all point to "/cfg/<key>" on the stub.
    static void loadConfig()
    {
        SysConfig sys;
        const QString base = stub->baseUrl() + QStringLiteral("/cfg/");
        sys.api_qry_scan_login_pc = base + QStringLiteral("api_qry_scan_login_pc");
        sys.api_roombook_set = base + QStringLiteral("api_roombook_set");
        sys.api_qry_roombook = base + QStringLiteral("api_qry_roombook");
        sys.api_exit_roombook = base + QStringLiteral("api_exit_roombook");
        sys.api_roombook_del = base + QStringLiteral("api_roombook_del");
        sys.api_share_apply = base + QStringLiteral("api_share_apply");
        sys.api_qry_roombook_schedule_v2 = base + QStringLiteral("api_qry_roombook_schedule_v2/");
        sys.api_get_addrbook = base + QStringLiteral("api_get_addrbook/");
        sys.api_join_addrbook = base + QStringLiteral("api_join_addrbook");
        sys.api_quit_addrbook = base + QStringLiteral("api_quit_addrbook");
        sys.api_qry_sync_cnf_log = base + QStringLiteral("api_qry_sync_cnf_log");
        sys.api_del_sync_cnf_log = base + QStringLiteral("api_del_sync_cnf_log");
        sys.api_qry_cnf_details = base + QStringLiteral("api_qry_cnf_details");
        sys.api_qry_avcfg = base + QStringLiteral("api_qry_avcfg");
        YoqConfig config;
        config.sys_config = sys;
        AppDataCache::shared().yoqConfig = config;
    }

    RestOutcome await(const rx::Single<nlohmann::json>& single, int timeoutMs = 5000)
    {
        auto outcome = std::make_shared<RestOutcome>();
        auto handle = single.subscribe(
            [outcome](const nlohmann::json& v) {
                outcome->value = v;
                outcome->onMain = rt::isMainThread();
                outcome->done = true;
            },
            [outcome](const rx::Error& e) {
                outcome->error = e;
                outcome->onMain = rt::isMainThread();
                outcome->done = true;
            });
        spinUntil([&] { return outcome->done; }, timeoutMs);
        handle.dispose();
        return *outcome;
    }

    inline static testsupport::HttpStub* stub = nullptr;
    rx::ReplaySubject<bool> online;
    std::shared_ptr<RestApi> api;
    std::vector<QString> console;
    std::vector<nlohmann::json> codeRecords;
    rx::Disposable records;
};
