#pragma once

// The mode of the add and edit contact dialog: a new contact, or the edit
// of one with its current name, number and auto-accept text.

#include "data/ContactItem.h"

#include <QString>

#include <variant>

struct ContactOprTypeCases {
    struct add {
        bool operator==(const add&) const = default;
    };
    struct modify {
        QString name;
        QString number;
        QString aat;
        bool operator==(const modify&) const = default;
    };
};

struct ContactOprType : ContactOprTypeCases, std::variant<ContactOprTypeCases::add, ContactOprTypeCases::modify> {
    using variant::variant;

    // The edit of `contact`: "0" stands for a missing auto-accept text.
    static ContactOprType modifying(const ContactItem& contact)
    {
        return modify{contact.name.value_or(QString()), contact.num.value_or(QString()),
                      contact.aat.value_or(QStringLiteral("0"))};
    }
};
