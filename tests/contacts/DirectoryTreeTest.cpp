// The company directory as it is read from the company book: defaults for
// missing and mistyped keys, every element a node in reply order, paths and
// counts.

#include "contacts/CompanyNode.h"
#include "contacts/ContactOprType.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Only the code varies between tests, because it is the root that each path starts from.
CompanyNode company(const char* code = "ACME") { return CompanyNode(QStringLiteral("Acme"), code, {}, 0); }

// Parses the list for a throwaway company that is gone when this returns, so the tests read only
// what the returned nodes hold themselves.
std::vector<GroupNodePtr> parse(const json& list, const char* code = "ACME")
{
    return company(code).parseGroups(&list);
}

} // namespace

TEST(DirectoryTree, GroupKeysFallBackToDefaults)
{
    struct Case {
        const char* name;
        json element;
        std::int64_t groupId;
        const char* groupName;
    };
    // A value of the wrong type counts as missing and is not converted: "12" does not become 12,
    // and 12.5 is not cut to 12. A negative whole number has the right type and passes through.
    const Case cases[] = {
        {"empty object", json::object(), 0, ""},
        {"number id", {{"groupId", 12}, {"groupName", "Sales"}}, 12, "Sales"},
        {"id as text", {{"groupId", "12"}}, 0, ""},
        {"id with a fraction", {{"groupId", 12.5}}, 0, ""},
        {"negative id", {{"groupId", -4}}, -4, ""},
        {"name as number", {{"groupName", 7}}, 0, ""},
    };
    for (const auto& c : cases) {
        const auto groups = parse(json::array({c.element}));
        // Stops the test here on a wrong size, since the checks below index the first group.
        ASSERT_EQ(groups.size(), 1u) << c.name;
        EXPECT_EQ(groups[0]->groupId, c.groupId) << c.name;
        EXPECT_EQ(groups[0]->groupName, QString::fromUtf8(c.groupName)) << c.name;
        // A group's path names what lies above it, so a top group carries just the company code
        // and not its own identifier.
        EXPECT_EQ(groups[0]->path, QStringLiteral("ACME")) << c.name;
        EXPECT_TRUE(groups[0]->children.empty() && groups[0]->books.empty()) << c.name;
    }
}

TEST(DirectoryTree, PathsCountsAndOrder)
{
    // Top holds two books of its own and two child groups with three and four empty books. Both
    // children use identifier 7 on purpose.
    const json list = json::array({
        {{"groupId", 5},
         {"groupName", "Top"},
         {"books", json::array({{{"bookId", 1}, {"qpNumber", "801"}, {"nickName", "Own"}},
                                {{"bookId", "2"}, {"nickName", "No number"}}})},
         {"children",
          json::array({{{"groupId", 7}, {"books", json::array({json::object(), json::object(), json::object()})}},
                       {{"groupId", 7}, {"books", json::array({json::object(), json::object(), json::object(),
                                                               json::object()})}}})}},
        {{"groupId", 6}},
    });
    const auto groups = parse(list);
    ASSERT_EQ(groups.size(), 2u);
    const GroupNode& top = *groups[0];
    EXPECT_EQ(top.path, QStringLiteral("ACME"));
    // The count covers the whole subtree: 2 own books + 3 + 4 = 9.
    EXPECT_EQ(top.bookCount(), 9);
    EXPECT_FALSE(top.isLeaf());
    ASSERT_EQ(top.children.size(), 2u);
    // Duplicate identifiers stay two groups, in reply order.
    EXPECT_EQ(top.children[0]->books.size(), 3u);
    EXPECT_EQ(top.children[1]->books.size(), 4u);
    // A child's path is the parent's path plus the parent's identifier, "ACME" + "/5". A book
    // counts as below its group, so the books in this child add "/7".
    EXPECT_EQ(top.children[0]->path, QStringLiteral("ACME/5"));
    EXPECT_EQ(top.children[0]->books[0]->path, QStringLiteral("ACME/5/7"));
    EXPECT_TRUE(top.children[0]->isLeaf());
    EXPECT_EQ(top.children[0]->bookCount(), 3);
    ASSERT_EQ(top.books.size(), 2u);
    EXPECT_EQ(top.books[0]->path, QStringLiteral("ACME/5"));
    EXPECT_EQ(top.books[0]->qpNumber, QStringLiteral("801"));
    // The identifier came as the text "2", which falls back to 0 as it does for groups. The entry
    // still stays in the list with its name.
    EXPECT_EQ(top.books[1]->bookId, 0);
    EXPECT_EQ(top.books[1]->qpNumber, QString());
    EXPECT_EQ(top.books[1]->nickName, QStringLiteral("No number"));
    EXPECT_EQ(groups[1]->bookCount(), 0);

    // Without a company code the paths below the top start with "/".
    EXPECT_EQ(parse(list, "")[0]->children[0]->path, QStringLiteral("/5"));

    // Three levels with identifiers 1, 2, 3.
    const auto deep = parse(json::array(
        {{{"groupId", 1},
          {"children", json::array({{{"groupId", 2},
                                     {"children", json::array({{{"groupId", 3},
                                                                {"books", json::array({json::object()})}}})}}})}}}),
        "X");
    // The third group lists its ancestors 1 and 2 only; its own 3 first shows up in the path of
    // its book.
    EXPECT_EQ(deep[0]->children[0]->children[0]->path, QStringLiteral("X/1/2"));
    EXPECT_EQ(deep[0]->children[0]->children[0]->books[0]->path, QStringLiteral("X/1/2/3"));
}

TEST(DirectoryTree, ListsThatAreNotArraysOfObjectsGiveNothing)
{
    EXPECT_TRUE(company().parseGroups(nullptr).empty());
    // Covers a JSON null, a text, an object in place of the list, and a real array whose elements
    // are not objects.
    for (const json& list : {json(nullptr), json("groups"), json::object(), json::array({1, 2})})
        EXPECT_TRUE(parse(list).empty()) << list.dump();
    // A bad inner list costs the group just that list; the group itself is kept.
    const auto groups = parse(json::array({{{"children", "none"}, {"books", json::array({"x"})}}}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0]->children.empty());
    EXPECT_TRUE(groups[0]->books.empty());
}

TEST(DirectoryTree, DeepNestingIsCutWithOneLogLine)
{
    // 300 levels of groups, each holding one entry.
    json level = json::array({{{"groupId", 300}, {"books", json::array({json::object()})}}});
    // Builds from the inside out, wrapping the level so far as the only child of the next, so
    // groupId equals the depth, from 1 at the top to 300.
    for (int i = 299; i >= 1; --i)
        level = json::array({{{"groupId", i}, {"books", json::array({json::object()})}, {"children", level}}});
    testsupport::LogLines log;
    const auto groups = parse(level);
    int depth = 0;
    // Follows the first child down and counts nodes. An empty result leaves the depth at 0.
    for (const GroupNode* g = groups.empty() ? nullptr : groups[0].get(); g;
         g = g->children.empty() ? nullptr : g->children[0].get())
        ++depth;
    EXPECT_EQ(depth, GroupNode::maxDepth);
    // Each level holds one entry, so this equals the depth only if the entries of the cut levels
    // are gone too.
    EXPECT_EQ(groups[0]->bookCount(), GroupNode::maxDepth);
    EXPECT_EQ(log.count(QStringLiteral("nested deeper than 256")), 1);
}

TEST(DirectoryTree, CompanyCountsTopGroupsOnly)
{
    CompanyNode empty = company();
    EXPECT_TRUE(empty.isLeaf());
    EXPECT_EQ(empty.count(), 0);
    // With no groups there is no count text at all, rather than "(0)".
    EXPECT_FALSE(empty.childrenCount().has_value());

    const auto node = CompanyNode::fromBookData(
        {{"company", "Acme"},
         {"companyCode", "AC"},
         {"nickName", "Boss"},
         {"ver", 4},
         {"deviceTree", json::array({{{"groupId", 1}, {"books", json::array({json::object(), json::object()})}}})}});
    EXPECT_EQ(node->company, QStringLiteral("Acme"));
    EXPECT_EQ(node->ver, 4);
    // The one top group counts and its two books do not, which gives 1 here and "(1)" below.
    EXPECT_EQ(node->count(), 1);
    EXPECT_EQ(node->childrenCount(), QStringLiteral("(1)"));
    EXPECT_FALSE(node->isLeaf());
    // The companyCode from the book data becomes the root of the paths, just as the constructor
    // argument does.
    EXPECT_EQ(node->deviceTree[0]->path, QStringLiteral("AC"));
    EXPECT_TRUE(node->userTree.empty());
}

TEST(DirectoryTree, EditModeCarriesZeroForAMissingAutoAccept)
{
    ContactItem item;
    item.name = QStringLiteral("Li");
    item.num = QStringLiteral("139");
    // The item has no aat set, and the edit turns that into the text "0" rather than an empty one.
    // A value that is set goes through unchanged.
    EXPECT_EQ(ContactOprType::modifying(item),
              ContactOprType(ContactOprTypeCases::modify{QStringLiteral("Li"), QStringLiteral("139"),
                                                         QStringLiteral("0")}));
    item.aat = QStringLiteral("1");
    EXPECT_EQ(std::get<ContactOprTypeCases::modify>(ContactOprType::modifying(item)).aat, QStringLiteral("1"));
}
