#pragma once

// A private sound server for a whole test program, named in PULSE_SERVER
// while it runs: libraries that keep their first connection (the multimedia
// library, the media engine's device monitor) see this server only.

#include "support/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testsupport {

class PulseServerEnvironment final : public ::testing::Environment {
public:
    // `modules` is asked for when the program's tests start.
    explicit PulseServerEnvironment(std::function<QStringList()> modules) : modules_(std::move(modules)) {}

    // The running server; null without pulseaudio or when it did not start.
    PrivatePulseServer* server() const { return running_ ? server_.get() : nullptr; }

    void SetUp() override
    {
        if (!PrivatePulseServer::available())
            return;
        server_ = std::make_unique<PrivatePulseServer>(modules_());
        if (!server_->start()) {
            ADD_FAILURE() << server_->logText().toStdString();
            return;
        }
        saved_ = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", server_->server().toUtf8());
        running_ = true;
    }
    void TearDown() override
    {
        if (!server_)
            return;
        server_->stop();
        server_.reset();
        if (running_) {
            if (saved_.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", saved_);
        }
        running_ = false;
    }

private:
    std::function<QStringList()> modules_;
    std::unique_ptr<PrivatePulseServer> server_;
    QByteArray saved_;
    bool running_ = false;
};

} // namespace testsupport
