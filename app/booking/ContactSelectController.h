#pragma once

// The number picker of the join and share-to-number pages: the company
// directory and the personal contacts in one outline, every entry with a
// Select button that hands its number to `selectCallback`. It filters
// nothing and never closes itself; the host closes it from the callback.
// Its hosts make it once and call reload() with the contacts page's latest
// collections at every opening.

#include "contacts/DirectoryTreeModel.h"

#include <QString>
#include <QWidget>

#include <functional>

class ContactOutlineView;

class ContactSelectController : public QWidget {
    Q_OBJECT
public:
    static inline const QString ContactHeaderIdentifier = QStringLiteral("ContactHeaderIdentifier");
    static inline const QString ContactSelItemIdentifier = QStringLiteral("ContactSelItemIdentifier");
    // The window's title while the picker shows, as the service's clients write it.
    static inline const QString windowTitleText = QStringLiteral("选择会议号码");

    explicit ContactSelectController(QWidget* parent = nullptr);

    ContactOutlineView* outlineView = nullptr;
    DirectoryTreeModel::LocalContacts localContacts;
    DirectoryTreeModel::CompanyContacts companyContact;
    std::function<void(const QString& number)> selectCallback;

    void reload(const DirectoryTreeModel::LocalContacts& localContacts,
                const DirectoryTreeModel::CompanyContacts& companyContact,
                std::function<void(const QString& number)> selectCallback);

    DirectoryTreeModel* model() const { return model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* cell(const QModelIndex& index, QWidget* existing);
    void setWindowTitleIfShown();

    DirectoryTreeModel* model_;
};
