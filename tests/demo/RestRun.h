#pragma once

// The demo service's REST face as the application meets it: the demo seed in
// a service simulator (signed in to a real Prosody when asked), the REST
// stand-in on loopback, and the application's own REST client and session
// cache pointed at it through the ordinary settings.

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/AppDataCache.h"
#include "data/RestApi.h"
#include "data/ZuvanAPI.h"
#include "rest-standin/RestStandin.h"
#include "runtime/Subjects.h"
#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"
#include "support/BuildTree.h"
#include "support/ProsodyServer.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>

#include <memory>
#include <optional>

namespace demotest {

inline nlohmann::json demoSeed()
{
    QString error;
    nlohmann::json seed = simdemo::readSeed(testsupport::sourceFile(ZT_DEMO_SEED), &error);
    EXPECT_TRUE(seed.is_object()) << error.toStdString();
    return seed;
}

struct RestRun {
    nlohmann::json seed = demoSeed();
    std::unique_ptr<testsupport::ProsodyServer> prosody;
    std::unique_ptr<ServiceSimulator> sim;
    std::unique_ptr<RestStandin> rest;
    std::shared_ptr<RestApi> api;
    // The XMPP accounts made for the run, with their passwords.
    QHash<QString, QString> passwords;

    // With `xmpp` the simulator signs in to a real Prosody that knows the
    // seed's demo and callee accounts, and registration reaches it.
    bool start(bool xmpp)
    {
        ServiceSimulator::Options options;
        options.password = QStringLiteral("unused");
        RestStandin::Options restOptions;
        restOptions.log = [](const QString&) {};
        if (xmpp) {
            prosody = std::make_unique<testsupport::ProsodyServer>();
            if (!prosody->start())
                return false;
            options.password = prosody->addAccount(QStringLiteral("svc"));
            for (const char* account : {"13800138000", "13900139000"})
                passwords[QString::fromLatin1(account)] = prosody->addAccount(QString::fromLatin1(account));
            restOptions.prosodyConfig = prosody->directory() + QStringLiteral("/prosody.cfg.lua");
        }
        options.createRoomsOnJoin = true;
        sim = std::make_unique<ServiceSimulator>(options);
        QString error;
        if (!simdemo::apply(*sim, seed, QStringLiteral("127.0.0.1"), QStringLiteral("1985"), &error))
            return false;
        if (xmpp && !sim->start(prosody->host(), prosody->port()))
            return false;
        rest = std::make_unique<RestStandin>(seed, *sim, std::move(restOptions));
        if (!rest->listen(QHostAddress::LocalHost, 0))
            return false;
        Settings::setServerUrl(QStringLiteral("127.0.0.1"));
        UserDefaults::set(QStringLiteral("RestApi.port"), QString::number(rest->port()));
        rx::ReplaySubject<bool> online;
        online.onNext(true);
        RestApi::Options apiOptions;
        apiOptions.online = online.asObservable();
        apiOptions.consoleOutput = [](const QString&) {};
        api = RestApi::make(std::move(apiOptions));
        signInAs(QStringLiteral("13800138000"));
        return true;
    }

    // The REST client asks as this account (its "jid" header), with the
    // configuration the service hands it.
    void signInAs(const QString& account)
    {
        auto user = std::make_shared<UserItem>();
        user->jid = account + QStringLiteral("@localhost");
        user->qpNum = account;
        AppDataCache::shared().curUser = user;
        Settings::setOwnNumber(account);
        AppDataCache::shared().yoqConfig.reset();
        AppDataCache::shared().yoqConfig = YoqConfig::fromConfigReply(fetch(ZuvanAPI::queryConfInfo{account}));
    }

    // The reply's JSON; nothing (and a test failure) when the request failed.
    nlohmann::json fetch(const ZuvanAPI& target, bool expectFailure = false)
    {
        std::optional<nlohmann::json> body;
        bool done = false;
        auto request = api->request(target).subscribe(
            [&](const nlohmann::json& reply) {
                body = reply;
                done = true;
            },
            [&](const rx::Error& e) {
                if (!expectFailure)
                    ADD_FAILURE() << ZuvanAPI::methodText(target.method()).toStdString() << " "
                                  << target.url().toString().toStdString() << ": " << e.message.toStdString();
                done = true;
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(30000)));
        request.dispose();
        return body.value_or(nlohmann::json());
    }

    ~RestRun()
    {
        auto& cache = AppDataCache::shared();
        cache.yoqConfig.reset();
        cache.curUser.reset();
        UserDefaults::remove(QStringLiteral("RestApi.port"));
        Settings::setServerUrl(std::nullopt);
        Settings::setOwnNumber(std::nullopt);
        if (sim)
            sim->stop();
    }
};

} // namespace demotest
