#pragma once

// One group of the company directory: its subgroups and entries in the
// order of the reply, and its path (the company code and the identifiers of
// the groups above it, joined by "/"). Built from the company book and not
// changed afterwards; a new reply builds a new tree.

#include "contacts/BookNode.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class GroupNode;
using GroupNodePtr = std::shared_ptr<GroupNode>;

class GroupNode {
public:
    // Groups nested deeper than this are cut off (one log line): a hostile
    // reply must not exhaust the stack of the parser or of the walks.
    static constexpr int maxDepth = 256;

    GroupNode(std::int64_t groupId, QString groupName, QString path)
        : groupId(groupId), groupName(std::move(groupName)), path(std::move(path))
    {
    }

    std::int64_t groupId;
    QString groupName;
    std::vector<GroupNodePtr> children;
    std::vector<BookNodePtr> books;
    QString path;

    // Entries of this group and of every group below it.
    std::int64_t bookCount() const;
    // No subgroups (entries do not count).
    bool isLeaf() const { return children.empty(); }

    // The groups a JSON list describes (null, or anything but an array of
    // objects, gives none), as children of this group, each with its own
    // subgroups and entries; not stored.
    std::vector<GroupNodePtr> parseChildren(const nlohmann::json* list) const;
    // One entry per element of the list, held by this group; not stored.
    std::vector<BookNodePtr> parseBooks(const nlohmann::json* list) const;

    // The path of what this group holds: its own path, "/", its identifier.
    QString childPath() const;

    // Groups of `list` at `path`, `depth` levels below the top.
    static std::vector<GroupNodePtr> parseGroups(const nlohmann::json* list, const QString& path, int depth);
};

// The entries in `groups` and below.
std::int64_t forestBookCount(const std::vector<GroupNodePtr>& groups);
