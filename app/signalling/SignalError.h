#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>

// An error handed to signalling callbacks: a domain, a signed code and an
// information table whose message sits under "errorInfo".
class SignalError {
public:
    // The general domain of every error the signalling client builds.
    static QString generalDomain();

    // {generalDomain, code, {"errorInfo": errorInfo}}.
    static SignalError withInfo(std::int64_t code, nlohmann::json errorInfo);
    // {generalDomain, code, no information}.
    static SignalError withoutInfo(std::int64_t code);

    // The value under "errorInfo" as text (a string as it stands, anything
    // else as compact JSON); empty when there is none.
    QString errorInfo() const;

    QString domain;
    std::int64_t code = 0;
    // String-keyed; an empty object when the error carries no information.
    nlohmann::json userInfo = nlohmann::json::object();
};
