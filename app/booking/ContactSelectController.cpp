/*
 * Shows a DirectoryTreeModel in an outline and passes the number of a chosen entry to the host.
 * The outline asks cell() for the widget of each row, and a leaf's selCallback leads back to
 * selectCallback. The host fills the picker through reload(), which replaces both collections and
 * the callback together. A language change refreshes the cells, so their texts are read again.
 */
#include "booking/ContactSelectController.h"

#include "contacts/ContactCellParts.h"
#include "contacts/ContactGroupView.h"
#include "contacts/ContactOutlineView.h"
#include "contacts/ContactSelCellView.h"

#include "kit/MaskView.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QPointer>

ContactSelectController::ContactSelectController(QWidget* parent)
    : QWidget(parent), model_(new DirectoryTreeModel(this))
{
    setObjectName(QStringLiteral("ContactSelectController"));
    setAutoFillBackground(true);
    // The automatic fill paints with the Window colour; white keeps the page underneath from
    // showing through.
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Clicks do not reach the page underneath.
    MaskView::insertAtBottom(this);
    outlineView = new ContactOutlineView(this);
    outlineView->setObjectName(QStringLiteral("outlineView"));
    outlineView->setDisclosureImages(QStringLiteral("icon_on"), QStringLiteral("icon_off"));
    outlineView->setModel(model_);
    // The outline and the notification centre hold functions that lead back to the picker, so they
    // go through a guarded pointer and do nothing once it has gone.
    QPointer<ContactSelectController> weak(this);
    outlineView->makeCell = [weak](const QModelIndex& index, QWidget* existing) -> QWidget* {
        return weak ? weak->cell(index, existing) : nullptr;
    };
    rt::NotificationCenter::defaultCenter().observe(l10n::Localizer::languageChangeNotificationName(), this,
                                                    [weak](const rt::Notification&) {
                                                        if (!weak)
                                                            return;
                                                        weak->setWindowTitleIfShown();
                                                        weak->outlineView->refreshCells();
                                                    });
    setWindowTitleIfShown();
}

// Without a parent, window() would be the picker itself, so the title is set only inside a host.
// The constructor calls this once; a picker that gets its parent later has its title set at the
// next language change.
void ContactSelectController::setWindowTitleIfShown()
{
    if (parentWidget())
        window()->setWindowTitle(windowTitleText);
}

// Leaf cells look up selectCallback at the click, not when they are built, so cells that outlast
// this call also report to the new callback.
void ContactSelectController::reload(const DirectoryTreeModel::LocalContacts& local,
                                     const DirectoryTreeModel::CompanyContacts& company,
                                     std::function<void(const QString& number)> callback)
{
    localContacts = local;
    companyContact = company;
    selectCallback = std::move(callback);
    model_->reload(localContacts, companyContact);
}

void ContactSelectController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout holds the outline; without this it would not follow the picker's size.
    outlineView->setGeometry(rect());
}

// Returns the widget for a row, reusing `existing` when it has the right class. The cast gives
// null for a missing widget or one of the other class, and a new one is made. Texts, number and
// callback are written again on each call, so a reused widget shows nothing of its former row.
QWidget* ContactSelectController::cell(const QModelIndex& index, QWidget* existing)
{
    using Kind = DirectoryTreeModel::Kind;
    const Kind kind = model_->kind(index);
    if (kind != Kind::book && kind != Kind::contact) {
        auto* header = qobject_cast<ContactGroupView*>(existing);
        if (!header) {
            header = new ContactGroupView();
            header->setProperty("identifier", ContactHeaderIdentifier);
            header->onIcon = QStringLiteral("icon_on");
            header->offIcon = QStringLiteral("icon_off");
        }
        header->setTitle(model_->headerText(index));
        return header;
    }
    auto* leaf = qobject_cast<ContactSelCellView*>(existing);
    if (!leaf) {
        leaf = new ContactSelCellView();
        leaf->setProperty("identifier", ContactSelItemIdentifier);
    }
    QString name;
    std::optional<QString> avatar;
    // The two lookups are tried in turn; when neither finds an entry, the name is empty and the
    // avatar unset.
    if (const BookNode* entry = model_->book(index)) {
        name = entry->nickName;
        avatar = entry->avatarID;
    } else if (const ContactItem* contact = model_->contact(index)) {
        name = contact->name.value_or(QString());
        avatar = contact->avatarID;
    }
    const QString number = model_->number(index);
    leaf->number = number;
    QPointer<ContactSelectController> weak(this);
    leaf->selCallback = [weak](const QString& picked) {
        if (weak && weak->selectCallback)
            weak->selectCallback(picked);
    };
    contact_cells::loadAvatar(leaf->imgHeader, name, number, avatar, ContactSelCellView::avatarSide);
    leaf->lblName->setFullText(name);
    // Only the label gets the form made by addBlank(); leaf->number keeps the number as the model
    // gave it.
    leaf->lblNum->setFullText(addBlank(number));
    return leaf;
}
