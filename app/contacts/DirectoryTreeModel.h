#pragma once

// The rows of the contact outlines (the contacts page and the number
// picker): the company section with its room-device and member branches,
// then the personal section. A forest with exactly one top group shows that
// group's content in its place; a group lists its subgroups, then its
// entries; personal contacts keep the service's order. Section, branch and
// group rows are 40 pixels high, entry and contact rows 50. Nothing is ever
// selectable. Header texts are localised when they are read.

#include "contacts/CompanyNode.h"
#include "data/ContactItem.h"

#include <QAbstractItemModel>

#include <map>
#include <memory>
#include <vector>

class DirectoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind {
        companyKey,  // the company section
        personalKey, // the personal section
        roomBranch,  // "room_system": the room devices
        memberBranch, // "company_member": the members
        group,
        book,
        contact,
        placeholder, // an index without an object
    };
    // Roles besides those of the row looks (RowRoles).
    static constexpr int KindRole = Qt::UserRole + 0x200;
    // A text that names the row across reloads (to keep it expanded).
    static constexpr int ExpansionKeyRole = Qt::UserRole + 0x201;

    static constexpr int headerRowHeight = 40;
    static constexpr int itemRowHeight = 50;

    using LocalContacts = std::map<QString, std::vector<ContactItem>>;
    using CompanyContacts = std::map<QString, CompanyNodePtr>;

    explicit DirectoryTreeModel(QObject* parent = nullptr);
    ~DirectoryTreeModel() override;

    // Takes the two collections (of each, the first key is used) and
    // rebuilds every row.
    void reload(const LocalContacts& localContacts, const CompanyContacts& companyContact);

    Kind kind(const QModelIndex& index) const;
    // The section key, "room_system", "company_member" or "" of a text row.
    QString key(const QModelIndex& index) const;
    const GroupNode* group(const QModelIndex& index) const;
    const BookNode* book(const QModelIndex& index) const;
    const ContactItem* contact(const QModelIndex& index) const;
    // The title of a section, branch or group row; "" for the others.
    QString headerText(const QModelIndex& index) const;
    // The number of an entry or contact row ("" without one).
    QString number(const QModelIndex& index) const;
    // The row of the personal section.
    QModelIndex personalIndex() const;

    // Text rows (but the placeholder) and groups expand.
    bool isExpandable(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // One row; defined with the model.
    struct Node;

private:
    Node* nodeOf(const QModelIndex& index) const;
    void build();

    LocalContacts local_;
    CompanyContacts company_;
    std::unique_ptr<Node> root_;
};
