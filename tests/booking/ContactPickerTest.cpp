// The contact number picker: what it lists, its Select buttons driven by
// the rows' hover notifications, its callback and its texts.

#include "booking/ContactSelectController.h"

#include "contacts/ContactCellParts.h"
#include "contacts/ContactGroupView.h"
#include "contacts/ContactOutlineView.h"
#include "contacts/ContactSelCellView.h"
#include "contacts/ContactsViewModel.h"

#include "kit/FlatButton.h"
#include "kit/RowLookView.h"
#include "kit/TableRowViews.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "support/RealPointer.h"
#include "support/WaitBound.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>

using nlohmann::json;

namespace {

// Runs deferred deletions and then the other events, three times over, so that cells created or
// deleted as a result of one round are in place before a test looks for them.
void flush()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Posts what a row would post when the pointer enters or leaves it, with the payload built by the
// row class itself. Tests can drive the buttons this way without a pointer or any layout.
void postHover(const char* name, const QString& number)
{
    rt::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), {},
                                                 OutlineGrayRowView::hoverInfo(number));
}

json book(const char* name, const char* number)
{
    return json{{"qpNumber", number}, {"nickName", name}};
}

// A device group holding two rooms and a member group holding the same room
// number again, and two personal contacts, one without a number.
json twoRoomsTree()
{
    // Group 1 has no name, and Lobby has neither books nor children, so the default tree also
    // covers entries with keys left out.
    return json::array({{{"groupId", 1}, {"books", json::array({book("Room A", "8100001"), book("Room B", "8100002")})}},
                        {{"groupId", 2}, {"groupName", "Lobby"}}});
}

// A picker filled with company and personal contacts, every number it hands back being added to
// `picked`. The window is the picker's Qt parent and deletes it, hence the plain pointer.
struct Picker {
    QWidget window;
    ContactSelectController* picker = nullptr;
    QStringList picked;

    explicit Picker(const json& deviceTree = twoRoomsTree())
    {
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        window.resize(375, 667);
        picker = new ContactSelectController(&window);
        picker->setGeometry(window.rect());
        const json data = {
            {"company", "ACME"},
            {"companyCode", "AC"},
            {"deviceTree", deviceTree},
            {"userTree", json::array({{{"groupId", 3}, {"books", json::array({book("Also A", "8100001")})}}})},
        };
        std::vector<ContactItem> personal(2);
        // Only the first contact gets a number; the second keeps the default of its type.
        personal[0].name = QStringLiteral("Li Lei");
        personal[0].num = QStringLiteral("13900139000");
        personal[1].name = QStringLiteral("No number");
        picker->reload({{ContactsViewModel::personKey, personal}},
                       {{ContactsViewModel::companyKey, CompanyNode::fromBookData(data)}},
                       [this](const QString& number) { picked << number; });
        window.show();
        DirectoryTreeModel& m = *picker->model();
        const QModelIndex company = m.index(0, 0);
        // Expands the company, its device branch and that branch's first group, the member branch
        // and its first group, and the personal contacts. A second device group such as Lobby
        // stays closed. The tests look for cells in these opened groups.
        for (const QModelIndex& index : {company, m.index(0, 0, company), m.index(0, 0, m.index(0, 0, company)),
                                         m.index(1, 0, company), m.index(0, 0, m.index(1, 0, company)),
                                         m.personalIndex()})
            picker->outlineView->expand(index);
        flush();
    }
    // Runs before the members are destroyed, so pending events and deletions are handled while the
    // window and picker still exist.
    ~Picker() { flush(); }

    std::vector<ContactSelCellView*> cells() const
    {
        // The list is gathered afresh on every call, because a reload may replace the cells.
        // Hidden ones are included.
        std::vector<ContactSelCellView*> out;
        for (auto* cell : picker->findChildren<ContactSelCellView*>())
            out.push_back(cell);
        return out;
    }
    ContactSelCellView* cell(const QString& name) const
    {
        // Finds by name and not by number, since Room A and Also A share 8100001. Gives null when
        // no cell has exactly this name.
        for (auto* c : cells())
            if (c->lblName->fullText() == name)
                return c;
        return nullptr;
    }
};

} // namespace

// Checks the loaded tree before any hover: titles, icons, one cell per entry, and the Select
// buttons hidden but already at their size.
TEST(ContactPicker, ListsEveryEntryWithItsNumber)
{
    Picker p;
    DirectoryTreeModel& m = *p.picker->model();
    EXPECT_EQ(p.window.windowTitle(), ContactSelectController::windowTitleText);
    // Two rooms and one member make 3. The member repeats Room A's number and is still counted,
    // while the personal contacts are not.
    EXPECT_EQ(m.index(0, 0).data().toString(), QStringLiteral("ACME (3)"));
    EXPECT_EQ(p.picker->outlineView->closedImage(), QStringLiteral("icon_on"));
    EXPECT_EQ(p.picker->outlineView->openImage(), QStringLiteral("icon_off"));
    auto* header = qobject_cast<ContactGroupView*>(p.picker->outlineView->indexWidget(m.index(0, 0)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->onIcon, QStringLiteral("icon_on"));
    // Room A, Room B, Also A, Li Lei and the contact without a number.
    ASSERT_EQ(p.cells().size(), 5u);
    ASSERT_TRUE(p.cell(QStringLiteral("No number")));
    // The field is an optional, and this comparison holds only if it has a value: a contact
    // without a number is loaded with an empty string, not with nothing.
    EXPECT_EQ(p.cell(QStringLiteral("No number"))->number, QString());
    EXPECT_EQ(p.cell(QStringLiteral("Li Lei"))->lblNum->fullText(), QStringLiteral("13900139000"));
    for (auto* cell : p.cells()) {
        EXPECT_TRUE(cell->btnSelect->isHidden());
        EXPECT_EQ(cell->btnSelect->size(), QSize(64, 32));
    }
}

// The notifications carry a number and no row, so every cell with that number answers. Entering
// another number also hides the earlier buttons, with no exit posted in between.
TEST(ContactPicker, SelectButtonsFollowTheHoveredRowsNumber)
{
    Picker p;
    ContactSelCellView* roomA = p.cell(QStringLiteral("Room A"));
    ContactSelCellView* alsoA = p.cell(QStringLiteral("Also A"));
    ContactSelCellView* roomB = p.cell(QStringLiteral("Room B"));
    ContactSelCellView* none = p.cell(QStringLiteral("No number"));
    ASSERT_TRUE(roomA && alsoA && roomB && none);
    postHover("mouseEntered", QStringLiteral("8100001"));
    // One number in two groups: both rows offer it.
    EXPECT_TRUE(roomA->btnSelect->isVisible());
    EXPECT_TRUE(alsoA->btnSelect->isVisible());
    EXPECT_FALSE(roomB->btnSelect->isVisible());
    postHover("mouseEntered", QStringLiteral("8100002"));
    EXPECT_FALSE(roomA->btnSelect->isVisible());
    EXPECT_TRUE(roomB->btnSelect->isVisible());
    // Leaving any row hides every button.
    postHover("mouseExited", QStringLiteral("9"));
    EXPECT_FALSE(roomB->btnSelect->isVisible());
    // A row without a number posts "": a cell without a number has no button.
    none->number.reset();
    postHover("mouseEntered", QString());
    EXPECT_FALSE(none->btnSelect->isVisible());
}

// Picking neither closes the picker nor uses up the callback: two quick clicks give the same
// number twice.
TEST(ContactPicker, EachClickCallsBackOnceAndThePickerStays)
{
    Picker p;
    ContactSelCellView* roomB = p.cell(QStringLiteral("Room B"));
    ASSERT_TRUE(roomB);
    postHover("mouseEntered", QStringLiteral("8100002"));
    QTest::mouseClick(roomB->btnSelect, Qt::LeftButton);
    QTest::mouseClick(roomB->btnSelect, Qt::LeftButton);
    EXPECT_EQ(p.picked, (QStringList{QStringLiteral("8100002"), QStringLiteral("8100002")}));
    EXPECT_TRUE(p.picker->isVisible());
    // A row hovered through the outline posts its own number.
    ContactOutlineView* view = p.picker->outlineView;
    const DirectoryTreeModel& m = *p.picker->model();
    // From the inside out: the company, its device branch, the first group, then its first entry.
    // The assertion after it makes a change in the tree's shape fail here and not in the hover
    // check.
    const QModelIndex roomAIndex = m.index(0, 0, m.index(0, 0, m.index(0, 0, m.index(0, 0))));
    ASSERT_EQ(m.number(roomAIndex), QStringLiteral("8100001"));
    const QPoint at = view->visualRect(roomAIndex).center();
    // visualRect() is in viewport coordinates, so the event is sent to the viewport and not to the
    // view.
    QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    EXPECT_TRUE(p.cell(QStringLiteral("Room A"))->btnSelect->isVisible());
    // A new reload hands over a new callback.
    QStringList later;
    // Same contacts, new callback. The Li Lei cell is looked up only after the flush, as pointers
    // taken before a reload may no longer be valid.
    p.picker->reload(p.picker->localContacts, p.picker->companyContact,
                     [&later](const QString& number) { later << number; });
    flush();
    postHover("mouseEntered", QStringLiteral("13900139000"));
    ContactSelCellView* li = p.cell(QStringLiteral("Li Lei"));
    ASSERT_TRUE(li && li->btnSelect->isVisible());
    li->btnSelect->click();
    EXPECT_EQ(later, QStringList{QStringLiteral("13900139000")});
    // Still the two clicks from before the reload: the old callback is no longer called.
    EXPECT_EQ(p.picked.size(), 2);
}

// The header pointer is taken once and read again after the switch, so the new text must appear in
// the same widget.
TEST(ContactPicker, HeadersFollowTheLanguageWithoutAReload)
{
    Picker p;
    auto* personal = qobject_cast<ContactGroupView*>(p.picker->outlineView->indexWidget(p.picker->model()->personalIndex()));
    ASSERT_TRUE(personal);
    EXPECT_EQ(personal->lblGroup->fullText(), QStringLiteral("Personal contacts(2)"));
    // Spoils the title first. Otherwise the check below would pass even if the language change
    // never set it.
    p.window.setWindowTitle(QStringLiteral("other"));
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    flush();
    EXPECT_EQ(personal->lblGroup->fullText(), QStringLiteral("个人通讯录(2)"));
    EXPECT_EQ(p.window.windowTitle(), ContactSelectController::windowTitleText);
    ContactSelCellView* li = p.cell(QStringLiteral("Li Lei"));
    // repaint() paints at once, so the title is read after a paint in the new language.
    li->repaint();
    EXPECT_EQ(li->btnSelect->title(), QStringLiteral("选择"));
    // The localizer is shared by the whole process, so English is put back for the tests that
    // follow.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(ContactPickerScreens, HoveredLeafInBothLanguages)
{
    for (const char* language : {"en", "zh-Hans"}) {
        Picker p;
        // Has to follow the Picker, whose constructor sets English.
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        flush();
        postHover("mouseEntered", QStringLiteral("8100002"));
        ContactSelCellView* roomB = p.cell(QStringLiteral("Room B"));
        ASSERT_TRUE(roomB && roomB->btnSelect->isVisible());
        // The button's colours fade in once, when the cell is made.
        const QPoint button = roomB->btnSelect->mapTo(&p.window, QPoint(4, 16));
        QImage shot;
        const auto buttonColour = [&] {
            roomB->repaint();
            shot = p.window.grab().toImage();
            // The grabbed image is in device pixels: at a ratio of 2, window point (100, 50) is
            // read at (200, 100).
            return shot.pixelColor(button * shot.devicePixelRatio());
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return buttonColour() == QColor(0x01, 0x7A, 0xFF); },
                                    testsupport::waitBound(5000)));
        // Repeats the comparison after the wait so that a failure prints the colour found. It also
        // leaves the latest picture in `shot` for saving.
        EXPECT_EQ(buttonColour(), QColor(0x01, 0x7A, 0xFF));
        if (const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            shot.save(QDir(dir).filePath(QStringLiteral("contact_picker_%1.png").arg(QString::fromLatin1(language))));
        }
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    }
}

// On a real display (through run-on-xvfb.sh), with the display's own pointer:
// a group two levels down the room devices, "East wing" in "Lobby".
struct DesktopPicker : Picker {
    // The base class opens only the first group of each branch, here Floor 1, so Lobby and East
    // wing start closed. The constructor waits until the window is exposed, since a real pointer
    // can act only on a window that is on the display.
    DesktopPicker()
        : Picker(json::array(
              {{{"groupId", 1}, {"groupName", "Floor 1"}, {"books", json::array({book("Room A", "8100001")})}},
               {{"groupId", 2},
                {"groupName", "Lobby"},
                {"children", json::array({{{"groupId", 4},
                                          {"groupName", "East wing"},
                                          {"books", json::array({book("Room C", "8100003")})}}})}}}))
    {
        window.move(60, 40);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The display's pointer outlives the test, and left where it was it could hover a row in the
    // next test's window.
    ~DesktopPicker() { testsupport::realPointerToCorner(); }

    ContactOutlineView* outline() const { return picker->outlineView; }
    QWidget* rows() const { return picker->outlineView->viewport(); }
    // The row of the entry or group titled `title`, among the rows shown.
    QModelIndex row(const QString& title) const
    {
        // Walks down from the topmost row in view through opened groups only, so a row inside a
        // closed group is not found; the arrow test relies on that. Titles are matched by their
        // start because group titles end in a count, as in "ACME (3)".
        for (QModelIndex at = outline()->indexAt(QPoint(0, 0)); at.isValid(); at = outline()->indexBelow(at))
            if (at.data().toString().startsWith(title))
                return at;
        return {};
    }
    // Where the outline draws a group row's arrow.
    QPoint arrow(const QModelIndex& index) const
    {
        const QRect cell = outline()->visualRect(index);
        return QPoint(ContactOutlineView::firstColumnX(cell.left()) + 10, cell.center().y() + 1);
    }
};

// Uses real pointer movement and clicks, so rows, cells and buttons must lie where they are drawn
// and receive the events themselves.
TEST(ContactPickerX11, EveryRowOffersItsSelectButtonUnderThePointerAndAClickPicksTheNumber)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run through run-on-xvfb.sh)";
    testsupport::XTestPointer pointer;
    ASSERT_TRUE(pointer.available());
    DesktopPicker p;
    // Lobby first: until it is open, row() cannot find East wing.
    p.outline()->expand(p.row(QStringLiteral("Lobby")));
    p.outline()->expand(p.row(QStringLiteral("East wing")));
    flush();
    // A room of a top group, a room two groups down, a personal contact.
    const std::pair<const char*, const char*> leaves[] = {
        {"Room A", "8100001"}, {"Room C", "8100003"}, {"Li Lei", "13900139000"}};
    for (const auto& [name, number] : leaves) {
        SCOPED_TRACE(name);
        ContactSelCellView* cell = p.cell(QString::fromLatin1(name));
        ASSERT_TRUE(cell);
        // Over the name, where the cell lies on the row.
        ASSERT_TRUE(pointer.moveTo(cell->lblName, cell->lblName->rect().center())) << pointer.failure().toStdString();
        // Pointer events arrive through the display server some time after the move, so the button
        // is waited for and not checked at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return cell->btnSelect->isVisible(); }, testsupport::waitBound(5000)));
        EXPECT_EQ(p.outline()->hoveredIndex().data(RowRoles::NumberRole).toString(), QLatin1String(number));
        ASSERT_TRUE(pointer.click(cell->btnSelect, cell->btnSelect->rect().center()))
            << pointer.failure().toStdString();
        // value() gives an empty string for an index out of range, so a first click that picked
        // nothing fails this check instead of reading at -1.
        EXPECT_EQ(p.picked.value(p.picked.size() - 1), QLatin1String(number));
    }
    EXPECT_EQ(p.picked.size(), 3);
    // Off the rows, no button is offered.
    ContactSelCellView* last = p.cell(QStringLiteral("Li Lei"));
    // Four pixels above the window's lower edge, below the last row.
    ASSERT_TRUE(pointer.moveTo(&p.window, QPoint(p.window.width() / 2, p.window.height() - 4)))
        << pointer.failure().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !last->btnSelect->isVisible(); }, testsupport::waitBound(5000)));
}

TEST(ContactPickerX11, ArrowsOpenAndCloseGroupsAtEveryLevel)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run through run-on-xvfb.sh)";
    testsupport::XTestPointer pointer;
    ASSERT_TRUE(pointer.available());
    DesktopPicker p;
    // A group, the group in it, then the branch above them, each by its arrow
    // (one click per row: two quick clicks on one row make a double click).
    struct Step {
        const char* title;
        bool opens;
        const char* shown; // a row the opened group shows
    };
    // The order matters: East wing can be found only after Lobby is open, and the branch is closed
    // last because that hides both.
    const Step steps[] = {{"Lobby", true, "East wing"}, {"East wing", true, "Room C"}, {"Meeting rooms", false, nullptr}};
    for (const auto& [title, opens, shown] : steps) {
        SCOPED_TRACE(title);
        // A persistent index keeps following its row while groups open and close around it.
        const QPersistentModelIndex index = p.row(QString::fromLatin1(title));
        ASSERT_TRUE(index.isValid());
        // The row must start in the opposite state, or the wait below would succeed without the
        // click doing anything.
        ASSERT_NE(p.outline()->isExpanded(index), opens);
        ASSERT_TRUE(pointer.click(p.rows(), p.arrow(index))) << pointer.failure().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.outline()->isExpanded(index) == opens; },
                                    testsupport::waitBound(5000)));
        flush();
        if (shown)
            EXPECT_TRUE(p.row(QString::fromLatin1(shown)).isValid());
    }
    // Lobby itself was never closed; it is out of reach because the branch above it is.
    EXPECT_FALSE(p.row(QStringLiteral("Lobby")).isValid());
}
