/*
 * Builds a company from its JSON object by parsing the device and member lists into two group
 * forests, and formats the number of top groups for display, such as "(5)".
 */
#include "contacts/CompanyNode.h"

#include "contacts/DirectoryJson.h"

#include <nlohmann/json.hpp>

std::optional<QString> CompanyNode::childrenCount() const
{
    if (count() < 1)
        return std::nullopt;
    return QStringLiteral("(%1)").arg(count());
}

std::vector<GroupNodePtr> CompanyNode::parseGroups(const nlohmann::json* list) const
{
    return GroupNode::parseGroups(list, companyCode, 0);
}

std::shared_ptr<CompanyNode> CompanyNode::fromBookData(const nlohmann::json& data)
{
    namespace dj = directory_json;
    auto node = std::make_shared<CompanyNode>(dj::text(data, "company"), dj::text(data, "companyCode"),
                                              dj::text(data, "nickName"), dj::integer(data, "ver"));
    // The node has to exist first: parseGroups() starts the group paths from its companyCode.
    node->deviceTree = node->parseGroups(dj::objectArray(data, "deviceTree"));
    node->userTree = node->parseGroups(dj::objectArray(data, "userTree"));
    return node;
}
