#include "DeliveryRecorder.h"

#include "signalling/BaseRequest.h"
#include "signalling/SignalTools.h"
#include "signalling/XmppSDPItem.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "signalling/models/XmppRoomItem.h"
#include "signalling/models/XmppUserItem.h"

#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;

namespace {

template <class M>
json written(const std::shared_ptr<M>& model)
{
    return model ? model->dictionaryRepresentation() : json();
}

template <class M>
json written(const std::vector<std::shared_ptr<M>>& models)
{
    json out = json::array();
    for (const auto& m : models)
        out.push_back(written(m));
    return out;
}

} // namespace

json DeliveryRecorder::contentModel(const std::optional<QString>& content)
{
    if (!content)
        return json();
    if (const auto parsed = SignalTools::dicWithJsonString(*content))
        return *parsed;
    return content->toStdString();
}

void DeliveryRecorder::subscribeAll(const QString& action)
{
    auto typed = [this, action](const char* op) {
        return [this, action, op](bool status, const auto& model, const json& extra, SignalErrorRef error) {
            add({op, action, status, written(model), extra, error});
        };
    };
    handler_.addCallback(QStringLiteral("rec-plain"), action,
                         [this, action](bool status, const std::optional<QString>& content, const json& extra,
                                        SignalErrorRef error) {
                             add({"plain", action, status, contentModel(content), extra, error, content});
                         });
    handler_.addP2PSDPCallback(QStringLiteral("rec-sdp"), action, typed("XmppSDPItemCallback"));
    handler_.addUsersCallback(QStringLiteral("rec-users"), action, typed("XmppUserItemsCallback"));
    handler_.addConfigInfoCallback(QStringLiteral("rec-config"), action, typed("XmppConfigItemCallback"));
    handler_.addRoomInfoCallback(QStringLiteral("rec-rooms"), action, typed("XmppRoomItemCallback"));
    handler_.addReqVideoUrlCallback(QStringLiteral("rec-video"), action, typed("XmppVideoUrlItemCallback"));
    handler_.addJoinRoomCallback(QStringLiteral("rec-join"), action, typed("XmppJoinRoomItemCallback"));
    handler_.addJoinRoomReconnectCallback(QStringLiteral("rec-rejoin"), action,
                                          typed("XmppJoinRoomReconnectItemCallback"));
    handler_.addInviteRoomCallback(QStringLiteral("rec-invite"), action, typed("XmppInviteRoomItemCallback"));
    handler_.addRoomStatusByUserCallback(QStringLiteral("rec-byUser"), action, typed("XmppRoomStatusByUserCallback"));
    handler_.addRoomStatusOtherReasonCallback(QStringLiteral("rec-other"), action,
                                              typed("XmppRoomStatusOtherReasonCallback"));
}

void DeliveryRecorder::waitOnce(const QString& action)
{
    handler_.addCallbackForReq(BaseRequest(action), [this, action](bool status, const std::optional<QString>& content,
                                                                   const json& extra, SignalErrorRef error) {
        add({"oneShot", action, status, contentModel(content), extra, error, content});
    });
}

std::vector<Delivery> DeliveryRecorder::deliveries() const
{
    std::lock_guard lock(mutex_);
    return deliveries_;
}

void DeliveryRecorder::clear()
{
    std::lock_guard lock(mutex_);
    deliveries_.clear();
}

void DeliveryRecorder::add(Delivery d)
{
    std::lock_guard lock(mutex_);
    deliveries_.push_back(std::move(d));
}

bool jsonContains(const json& actual, const json& expected)
{
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size())
            return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!jsonContains(actual[i], expected[i]))
                return false;
        return true;
    }
    if (!expected.is_object())
        return actual == expected;
    if (!actual.is_object())
        return false;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const auto found = actual.find(it.key());
        if (found == actual.end() || !jsonContains(*found, it.value()))
            return false;
    }
    return true;
}

namespace {

// Actions in the order they first appear; one-shot first, then by op.
template <class D>
void normalise(std::vector<D>& list)
{
    std::vector<QString> order;
    for (const auto& d : list)
        if (std::find(order.begin(), order.end(), d.action) == order.end())
            order.push_back(d.action);
    auto rank = [&](const D& d) {
        return std::make_tuple(std::find(order.begin(), order.end(), d.action) - order.begin(), d.op != "oneShot",
                               d.op);
    };
    std::stable_sort(list.begin(), list.end(), [&](const D& a, const D& b) { return rank(a) < rank(b); });
}

} // namespace

void expectDeliveries(std::vector<Delivery> seen, std::vector<ExpectedDelivery> expected, const std::string& label)
{
    normalise(seen);
    normalise(expected);
    ASSERT_EQ(seen.size(), expected.size()) << label;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto& s = seen[i];
        const auto& e = expected[i];
        const std::string at = label + " #" + std::to_string(i) + " " + e.op + " " + e.action.toStdString();
        EXPECT_EQ(s.op, e.op) << at;
        EXPECT_EQ(s.action, e.action) << at;
        EXPECT_EQ(s.status, e.status) << at;
        EXPECT_TRUE(jsonContains(s.model, e.model))
            << at << "\n got " << s.model.dump() << "\n want " << e.model.dump();
        EXPECT_EQ(s.extra, e.extra) << at;
        ASSERT_EQ(s.error.has_value(), e.error.has_value()) << at;
        if (e.error) {
            EXPECT_EQ(s.error->domain, QStringLiteral("NSCocoaErrorDomain")) << at;
            EXPECT_EQ(s.error->code, e.error->first) << at;
            if (e.error->second.is_null())
                EXPECT_EQ(s.error->userInfo, json::object()) << at;
            else
                EXPECT_EQ(s.error->userInfo, (json{{"errorInfo", e.error->second}})) << at;
        }
    }
}
