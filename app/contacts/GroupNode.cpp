/*
 * Builds trees of company groups from parsed JSON and counts the entries in them. The two
 * file-local parsers call each other, one for a list and one for an element, and hand down a path,
 * a depth and a shared flag that records whether a nested list was dropped. The public entry
 * points start that recursion and return what they build, so the caller decides where it is kept.
 */
#include "contacts/GroupNode.h"

#include "contacts/DirectoryJson.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

namespace {

std::vector<GroupNodePtr> parseGroupList(const nlohmann::json* list, const QString& path, int depth, bool& cut);

GroupNodePtr parseGroup(const nlohmann::json& element, const QString& path, int depth, bool& cut)
{
    namespace dj = directory_json;
    // `path` names what lies above the group, not the group itself: with path "C1" and groupId 7,
    // its children and books get "C1/7". The depth starts at 0 for a top group, so one at depth
    // 255 is still built but its subgroups are not; the flag is set only if there were some.
    auto group = std::make_shared<GroupNode>(dj::integer(element, "groupId"), dj::text(element, "groupName"), path);
    if (depth + 1 < GroupNode::maxDepth)
        group->children = parseGroupList(dj::objectArray(element, "children"), group->childPath(), depth + 1, cut);
    else if (dj::objectArray(element, "children") && !dj::objectArray(element, "children")->empty())
        cut = true;
    group->books = group->parseBooks(dj::objectArray(element, "books"));
    return group;
}

std::vector<GroupNodePtr> parseGroupList(const nlohmann::json* list, const QString& path, int depth, bool& cut)
{
    std::vector<GroupNodePtr> groups;
    list = directory_json::asObjectArray(list);
    if (!list)
        return groups;
    groups.reserve(list->size());
    for (const auto& element : *list)
        groups.push_back(parseGroup(element, path, depth, cut));
    return groups;
}

} // namespace

std::int64_t GroupNode::bookCount() const
{
    std::int64_t count = std::int64_t(books.size());
    for (const auto& child : children)
        count += child->bookCount();
    return count;
}

QString GroupNode::childPath() const { return path + QLatin1Char('/') + QString::number(groupId); }

std::vector<GroupNodePtr> GroupNode::parseGroups(const nlohmann::json* list, const QString& path, int depth)
{
    // One flag serves the whole recursion, so a reply with many overdeep branches still gives a
    // single log line.
    bool cut = false;
    auto groups = parseGroupList(list, path, depth, cut);
    if (cut)
        logInfo(QStringLiteral("company book: groups nested deeper than %1 levels were left out").arg(maxDepth));
    return groups;
}

std::vector<GroupNodePtr> GroupNode::parseChildren(const nlohmann::json* list) const
{
    // This group counts as the top level here, so its children start at depth 1.
    return parseGroups(list, childPath(), 1);
}

std::vector<BookNodePtr> GroupNode::parseBooks(const nlohmann::json* list) const
{
    namespace dj = directory_json;
    std::vector<BookNodePtr> result;
    list = dj::asObjectArray(list);
    if (!list)
        return result;
    const QString at = childPath();
    result.reserve(list->size());
    for (const auto& element : *list)
        result.push_back(std::make_shared<BookNode>(dj::integer(element, "bookId"), dj::text(element, "qpNumber"),
                                                    dj::text(element, "avatarID"), dj::text(element, "nickName"), at));
    return result;
}

std::int64_t forestBookCount(const std::vector<GroupNodePtr>& groups)
{
    std::int64_t count = 0;
    for (const auto& group : groups)
        count += group->bookCount();
    return count;
}
