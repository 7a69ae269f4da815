/*
 * Turns the personal contacts and the company directory into one tree for a Qt item view. reload()
 * copies both collections and build() makes a Node for each row, under a hidden root with the
 * company section first and the personal section second. Each model index carries a pointer to its
 * Node, and the accessors go from there to the group, book or contact behind the row. Group and
 * book nodes point into the company tree that company_ holds, so the nodes and the collections
 * have to change together, inside one model reset.
 */
#include "contacts/DirectoryTreeModel.h"

#include "kit/RowLookView.h"
#include "l10n/Localizer.h"

#include <QSize>

// One row of the tree. The kind decides which of the other fields are filled: sections and
// branches have a key, groups a group, entries a book or a contact position. The rest keep their
// defaults, which the accessors return as "nothing".
struct DirectoryTreeModel::Node {
    Kind kind = Kind::placeholder;
    QString key;
    const GroupNode* group = nullptr;
    const BookNode* book = nullptr;
    // Position in the personal list.
    int contact = -1;
    Node* parent = nullptr;
    // Kept here so that parent() can build an index without searching the siblings.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;

    // The row is the child count before the push, so the first child gets 0. The returned pointer
    // stays valid when the vector grows, because growing moves the owning pointers and not the
    // nodes.
    Node* add(Kind k)
    {
        auto child = std::make_unique<Node>();
        child->kind = k;
        child->parent = this;
        child->row = int(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }
};

namespace {

const QString kRoomSystem = QStringLiteral("room_system");
const QString kCompanyMember = QStringLiteral("company_member");

// Subgroups first, then entries.
void addGroupContent(DirectoryTreeModel::Node& node, const GroupNode& group, int depth);

void addGroup(DirectoryTreeModel::Node& parent, const GroupNode& group, int depth)
{
    auto* node = parent.add(DirectoryTreeModel::Kind::group);
    node->group = &group;
    addGroupContent(*node, group, depth + 1);
}

// The depth is that of the content, not of the node. If maxDepth were 3, content at depths 1 and 2
// would be added, and a group found at depth 2 would still get its row but stay empty.
void addGroupContent(DirectoryTreeModel::Node& node, const GroupNode& group, int depth)
{
    // The parser caps the depth already; a tree made in code is cut here too.
    if (depth >= GroupNode::maxDepth)
        return;
    for (const auto& child : group.children)
        addGroup(node, *child, depth);
    for (const auto& book : group.books) {
        auto* entry = node.add(DirectoryTreeModel::Kind::book);
        entry->book = book.get();
    }
}

// Both ways give a top group's content depth 1: directly here for a single group, or through
// addGroup(), which adds one to 0. Hiding the top group therefore does not shift the cut.
void addForest(DirectoryTreeModel::Node& branch, const std::vector<GroupNodePtr>& forest)
{
    if (forest.size() == 1) {
        // The single top group is not shown: its content moves up a level.
        addGroupContent(branch, *forest.front(), 1);
        return;
    }
    for (const auto& group : forest)
        addGroup(branch, *group, 0);
}

} // namespace

DirectoryTreeModel::DirectoryTreeModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Node>())
{
}

// Defined here because destroying root_ needs the complete Node, which only this file has.
DirectoryTreeModel::~DirectoryTreeModel() = default;

// The reset must enclose all of this. Once company_ is replaced, the old nodes may point to groups
// that are gone, and build() then frees the nodes that existing indexes point to. Views drop their
// indexes on a reset and ask again afterwards.
void DirectoryTreeModel::reload(const LocalContacts& localContacts, const CompanyContacts& companyContact)
{
    beginResetModel();
    local_ = localContacts;
    company_ = companyContact;
    build();
    endResetModel();
}

void DirectoryTreeModel::build()
{
    root_ = std::make_unique<Node>();
    // Root row 0 is the company section, any other the personal section;
    // the placeholder stands in when a collection has no key.
    Node* company = root_->add(company_.empty() ? Kind::placeholder : Kind::companyKey);
    Node* personal = root_->add(local_.empty() ? Kind::placeholder : Kind::personalKey);
    // Only the first entry of each map is shown; its key becomes the key of the section.
    if (!company_.empty()) {
        company->key = company_.begin()->first;
        const CompanyNode* node = company_.begin()->second.get();
        Node* rooms = company->add(Kind::roomBranch);
        rooms->key = kRoomSystem;
        Node* members = company->add(Kind::memberBranch);
        members->key = kCompanyMember;
        // A null company still leaves both branches in place, without rows below them.
        if (node) {
            addForest(*rooms, node->deviceTree);
            addForest(*members, node->userTree);
        }
    }
    if (!local_.empty()) {
        personal->key = local_.begin()->first;
        const auto& contacts = local_.begin()->second;
        for (int i = 0; i < int(contacts.size()); ++i)
            personal->add(Kind::contact)->contact = i;
    }
}

// Qt uses the invalid index for the top of the tree, so it maps to the root. The accessors that
// describe a row test isValid() themselves, so the root is never described as a row.
DirectoryTreeModel::Node* DirectoryTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

DirectoryTreeModel::Kind DirectoryTreeModel::kind(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->kind : Kind::placeholder;
}

QString DirectoryTreeModel::key(const QModelIndex& index) const { return index.isValid() ? nodeOf(index)->key : QString(); }

const GroupNode* DirectoryTreeModel::group(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->group : nullptr;
}

const BookNode* DirectoryTreeModel::book(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->book : nullptr;
}

const ContactItem* DirectoryTreeModel::contact(const QModelIndex& index) const
{
    if (!index.isValid() || local_.empty())
        return nullptr;
    // The position is -1 for a row that is no contact, so the range check also answers for all
    // other kinds.
    const int at = nodeOf(index)->contact;
    const auto& contacts = local_.begin()->second;
    return at >= 0 && at < int(contacts.size()) ? &contacts[std::size_t(at)] : nullptr;
}

// build() always adds the two sections in the same order, even as placeholders, so row 1 is the
// personal one.
QModelIndex DirectoryTreeModel::personalIndex() const { return index(1, 0); }

QString DirectoryTreeModel::headerText(const QModelIndex& index) const
{
    const Node* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node)
        return QString();
    const CompanyNode* company = company_.empty() ? nullptr : company_.begin()->second.get();
    const auto deviceCount = company ? forestBookCount(company->deviceTree) : 0;
    const auto memberCount = company ? forestBookCount(company->userTree) : 0;
    switch (node->kind) {
    case Kind::companyKey:
        // With 4 devices and 6 members the title is the company's name and "(10)". With no entries
        // at all the localised general title and "(0)" are used, even if the company has a name.
        if (deviceCount + memberCount > 0)
            return QStringLiteral("%1 (%2)").arg(company->company).arg(deviceCount + memberCount);
        return l10n::text(QStringLiteral("company_contact")) + QStringLiteral("(0)");
    case Kind::roomBranch:
        return QStringLiteral("%1 (%2)").arg(l10n::text(kRoomSystem)).arg(deviceCount);
    case Kind::memberBranch:
        return QStringLiteral("%1 (%2)").arg(l10n::text(kCompanyMember)).arg(memberCount);
    case Kind::personalKey:
        // A node of this kind is made only when local_ is not empty, so begin() can be read.
        return QStringLiteral("%1(%2)").arg(l10n::text(node->key)).arg(local_.begin()->second.size());
    case Kind::group:
        return QStringLiteral("%1 (%2)").arg(node->group->groupName).arg(node->group->bookCount());
    default:
        return QString();
    }
}

QString DirectoryTreeModel::number(const QModelIndex& index) const
{
    if (const BookNode* entry = book(index))
        return entry->qpNumber;
    if (const ContactItem* item = contact(index))
        return item->num.value_or(QString());
    return QString();
}

// Answers by kind, not by the number of children: a group or a section with a key can be opened
// even when nothing is in it. A placeholder cannot.
bool DirectoryTreeModel::isExpandable(const QModelIndex& index) const
{
    switch (kind(index)) {
    case Kind::companyKey:
    case Kind::personalKey:
    case Kind::roomBranch:
    case Kind::memberBranch:
        return !key(index).isEmpty();
    case Kind::group:
        return true;
    default:
        return false;
    }
}

// Rows out of range and columns other than 0 get an invalid index, so no index is made without a
// node behind it.
QModelIndex DirectoryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex DirectoryTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const Node* up = nodeOf(child)->parent;
    // The root has no index of its own, so the two sections report an invalid parent, which is how
    // Qt marks a top-level row.
    if (!up || up == root_.get())
        return {};
    return createIndex(up->row, 0, const_cast<Node*>(up));
}

int DirectoryTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention for trees, only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int DirectoryTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Follows isExpandable() and not rowCount(), so an empty group is still treated by the view as a
// row that can be opened.
bool DirectoryTreeModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() || isExpandable(parent);
}

QVariant DirectoryTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* node = nodeOf(index);
    // Everything but a book or a contact counts as a header, placeholders included: it gets the
    // header height and no number.
    const bool header = node->kind != Kind::book && node->kind != Kind::contact;
    switch (role) {
    case Qt::DisplayRole:
        if (header)
            return headerText(index);
        if (node->book)
            return node->book->nickName;
        if (const ContactItem* item = contact(index))
            return item->name.value_or(QString());
        return QString();
    case Qt::SizeHintRole:
        return QSize(0, header ? headerRowHeight : itemRowHeight);
    case RowRoles::IsParentRole:
        return header;
    case RowRoles::NumberRole:
        return header ? QVariant() : QVariant(number(index));
    case KindRole:
        return int(node->kind);
    // The text names a row without using its position or node, so it can be matched again after a
    // reload has replaced every node. A group with path "1/2" and id 7 gives "group:1/2/7"; the
    // prefixes keep groups apart from sections and branches. Entries and placeholders have no such
    // key.
    case ExpansionKeyRole:
        switch (node->kind) {
        case Kind::group:
            return QStringLiteral("group:%1/%2").arg(node->group->path).arg(node->group->groupId);
        case Kind::companyKey:
        case Kind::personalKey:
        case Kind::roomBranch:
        case Kind::memberBranch:
            return QStringLiteral("key:") + node->key;
        default:
            return {};
        }
    default:
        return {};
    }
}

// Enabled alone still lets a row react to clicks and be opened.
Qt::ItemFlags DirectoryTreeModel::flags(const QModelIndex& index) const
{
    // Rows are never selected: no selection is ever drawn.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
