#pragma once

// One personal contact: name, account number, avatar and the account number
// of the signed-in user who owns the list.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct ContactItem {
    // All fields nothing, except qpnum: the own number from the settings
    // ("qpnumKey") when one is saved.
    ContactItem();

    std::optional<QString> name;
    std::optional<QString> num;
    // Passed on from the service's contact entry unchanged.
    std::optional<QString> aat;
    std::optional<QString> avatarID;
    std::optional<QString> qpnum;

    // Every key optional (missing or null gives nothing); a present value
    // that is not a text fails the record: nothing, with `error` set.
    static std::optional<ContactItem> fromJson(const nlohmann::json& value, QString* error = nullptr);
    // Present fields only.
    nlohmann::json toJson() const;

    bool operator==(const ContactItem&) const = default;

private:
    struct Blank {};
    explicit ContactItem(Blank) {}
};
