#pragma once

// One company of the directory: its display name, code, the nickname and
// version of the company object, and two forests of groups, the room
// devices and the members.

#include "contacts/GroupNode.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CompanyNode {
public:
    CompanyNode(QString company, QString companyCode, QString nickName, std::int64_t ver)
        : company(std::move(company)), companyCode(std::move(companyCode)), nickName(std::move(nickName)), ver(ver)
    {
    }

    QString company;
    QString companyCode;
    QString nickName;
    std::int64_t ver;
    std::vector<GroupNodePtr> deviceTree;
    std::vector<GroupNodePtr> userTree;

    // Top groups of both forests (not a recursive count).
    int count() const { return int(deviceTree.size() + userTree.size()); }
    bool isLeaf() const { return deviceTree.empty() && userTree.empty(); }
    // "(count)", nothing when both forests are empty.
    std::optional<QString> childrenCount() const;

    // The top groups a JSON list describes, each at the path companyCode
    // with its subgroups and entries; not stored.
    std::vector<GroupNodePtr> parseGroups(const nlohmann::json* list) const;

    // The company of a company-book data object ("company", "companyCode",
    // "nickName", "ver", "deviceTree", "userTree"; defaults for the missing).
    static std::shared_ptr<CompanyNode> fromBookData(const nlohmann::json& data);
};

using CompanyNodePtr = std::shared_ptr<CompanyNode>;
