#pragma once

// The server's configuration document, handed out after every login as the
// "data" member of the configuration reply. Every part is optional.

#include "core/BizSwitchConfig.h"
#include "core/ServerUrl.h"
#include "core/SysConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct YoqConfig {
    std::optional<BizSwitchConfig> bizSwitchCfg;
    std::optional<SysConfig> sys_config;
    std::optional<ServerUrl> server_url;

    // Where the push socket listens.
    struct PushSocketAddress {
        QString host;
        quint16 port = 0;
        bool operator==(const PushSocketAddress&) const = default;
    };

    // A wrong JSON type anywhere fails the whole document: nothing, `error` set.
    static std::optional<YoqConfig> decode(const nlohmann::json& value, QString* error = nullptr);
    // Present parts and fields only.
    nlohmann::json encode() const;

    // The document that a configuration reply carries, or nothing when the
    // holder keeps its current document and skips everything that follows a
    // new one: a reply that is not an object with a "data" object is dropped
    // silently; a "data" that does not decode logs "YoqConfig配置信息获取失败".
    static std::optional<YoqConfig> fromConfigReply(const nlohmann::json& reply);

    // The push socket's host and port from server_url.url_data_report
    // ("host:port"); nothing when the key is absent, and nothing with a log
    // line when the value is not a host and a port from 1 to 65535.
    std::optional<PushSocketAddress> pushSocketAddress() const;
    // Parsing rule of the address text: split at ":", empty pieces dropped,
    // the first piece is the host and the second the decimal port.
    static std::optional<PushSocketAddress> parsePushSocketAddress(const QString& text);

    // sys_config.url_room_share ending in "/"; nothing without the key (or with an empty value).
    std::optional<QString> shareLinkBase() const;
    // The meeting share link for the service's share code; nothing without a base.
    std::optional<QString> shareLink(const QString& shareCode) const;
    // The share link as invitations carry it: only a code of 1 to 64 letters,
    // digits, "_" and "-" on an https base with a host; the base's query and
    // fragment are dropped and one "/" joins the two. Nothing otherwise.
    static std::optional<QString> checkedShareLink(const std::optional<QString>& base, const QString& shareCode);

    bool operator==(const YoqConfig&) const = default;
};
