#pragma once

#include <QString>

// Failure to set up the discovery socket. Its text is a JSON-shaped line
// naming the failed call and the error number.
class BYOMDiscoveryError {
public:
    enum class Kind { socket };

    // `info` is, for example, "Bind Failed Error, code:98".
    static BYOMDiscoveryError socket(const QString& serviceName, const QString& info);

    Kind kind() const { return kind_; }
    QString description() const { return text_; }

private:
    BYOMDiscoveryError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
};
