#pragma once

// Keeps what a client's callbacks receive and lets a test wait for it, with a
// bounded wait. Subscribes through any object with the subscription
// operations of the facade (the facade itself, or a dispatcher).

#include "signalling/SignalTools.h"
#include "signalling/XmppResponseCallback.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "signalling/models/XmppRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class E2eInbox {
public:
    struct Item {
        std::string op; // "plain", "oneShot" or the typed kind
        QString action;
        bool status = false;
        // Plain: the content parsed when it is JSON, else the text; typed:
        // the model's written table (an array for lists).
        nlohmann::json model;
        nlohmann::json extra;
        std::optional<SignalError> error;
        std::thread::id thread = {};
    };

    static constexpr int waitMs = 10000;

    XmppResponseCallback plain(const QString& action, const char* op = "plain")
    {
        return [this, action, op](bool status, const std::optional<QString>& content, const nlohmann::json& extra,
                                  SignalErrorRef error) { add({op, action, status, contentModel(content), extra, error}); };
    }

    // A typed callback for any model kind.
    auto typed(const QString& action, const char* op)
    {
        return [this, action, op](bool status, const auto& model, const nlohmann::json& extra, SignalErrorRef error) {
            add({op, action, status, written(model), extra, error});
        };
    }

    // Subscribes `owner` to `action` with the callback of its delivery kind.
    template <class Hub>
    void subscribe(Hub& hub, const QString& owner, const QString& action, const std::string& kind)
    {
        if (kind == "plain")
            hub.addCallback(owner, action, plain(action));
        else if (kind == "sdp")
            hub.addP2PSDPCallback(owner, action, typed(action, "sdp"));
        else if (kind == "users")
            hub.addUsersCallback(owner, action, typed(action, "users"));
        else if (kind == "config")
            hub.addConfigInfoCallback(owner, action, typed(action, "config"));
        else if (kind == "rooms")
            hub.addRoomInfoCallback(owner, action, typed(action, "rooms"));
        else if (kind == "videoUrls")
            hub.addReqVideoUrlCallback(owner, action, typed(action, "videoUrls"));
        else if (kind == "join")
            hub.addJoinRoomCallback(owner, action, typed(action, "join"));
        else if (kind == "rejoin")
            hub.addJoinRoomReconnectCallback(owner, action, typed(action, "rejoin"));
        else if (kind == "invite")
            hub.addInviteRoomCallback(owner, action, typed(action, "invite"));
        else if (kind == "byUser")
            hub.addRoomStatusByUserCallback(owner, action, typed(action, "byUser"));
        else if (kind == "other")
            hub.addRoomStatusOtherReasonCallback(owner, action, typed(action, "other"));
    }

    // The first item not returned before that matches.
    std::optional<Item> waitFor(const std::function<bool(const Item&)>& match, int timeoutMs = waitMs)
    {
        std::unique_lock lock(mutex_);
        std::optional<Item> found;
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (!taken_[i] && match(items_[i])) {
                    taken_[i] = true;
                    found = items_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::optional<Item> waitFor(const QString& action, int timeoutMs = waitMs)
    {
        return waitFor([&](const Item& i) { return i.action == action; }, timeoutMs);
    }

    std::vector<Item> items() const
    {
        std::lock_guard lock(mutex_);
        return items_;
    }

    bool has(const QString& action) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& i : items_)
            if (i.action == action)
                return true;
        return false;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        taken_.clear();
    }

    static nlohmann::json contentModel(const std::optional<QString>& content)
    {
        if (!content)
            return nlohmann::json();
        if (const auto parsed = SignalTools::dicWithJsonString(*content))
            return *parsed;
        return content->toStdString();
    }

private:
    template <class M>
    static nlohmann::json written(const std::shared_ptr<M>& model)
    {
        return model ? model->dictionaryRepresentation() : nlohmann::json();
    }

    template <class M>
    static nlohmann::json written(const std::vector<std::shared_ptr<M>>& models)
    {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& m : models)
            out.push_back(written(m));
        return out;
    }

    void add(Item item)
    {
        item.thread = std::this_thread::get_id();
        // Notified under the lock: a waiter that sees the item may destroy
        // the inbox as soon as it can take the lock.
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        taken_.push_back(false);
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> items_;
    std::vector<bool> taken_;
};
