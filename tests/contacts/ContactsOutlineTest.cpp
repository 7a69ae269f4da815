// The contacts tab's outline and search table, through the real page in a
// home tab bar, with the view model on fakes; the outline view's own rules.

#include "ContactsHarness.h"

#include "contacts/ContactCellParts.h"
#include "contacts/ContactCellView.h"
#include "contacts/ContactGroupView.h"
#include "contacts/ContactOutlineView.h"
#include "contacts/ContactSearchCell.h"
#include "contacts/DirectoryTreeModel.h"

#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

using contacts_test::ContactsHarness;
using contacts_test::acmeData;
using contacts_test::book;
using contacts_test::contact;
using contacts_test::flushEvents;
using nlohmann::json;
using Kind = DirectoryTreeModel::Kind;

namespace {

// fromBookData() takes the inner data object, as acmeData() builds it, not the reply with its
// "status" that companyReply() wraps around it. The result is keyed the way reload() expects the
// company section.
DirectoryTreeModel::CompanyContacts companyOf(const json& data)
{
    return {{ContactsViewModel::companyKey, CompanyNode::fromBookData(data)}};
}

// The numbers end in the index, so they are distinct: "13900139000" for 0, and twelve digits from
// index 10 on. A count of 0 still gives a section with an empty list, which the model treats
// differently from having no section at all.
DirectoryTreeModel::LocalContacts personal(int count)
{
    std::vector<ContactItem> list;
    for (int i = 0; i < count; ++i) {
        ContactItem item;
        item.name = QStringLiteral("Person %1").arg(i);
        item.num = QStringLiteral("1390013900%1").arg(i);
        list.push_back(item);
    }
    return {{ContactsViewModel::personKey, list}};
}

// Reads the display texts of the direct children only, in row order, so a comparison checks order
// and count together. Deeper levels need a call of their own.
QStringList childTitles(const DirectoryTreeModel& model, const QModelIndex& parent)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

// A page loaded with ACME and three personal contacts, the search empty.
struct LoadedPage {
    ContactsHarness h;
    // Not owned here: the page sits in the harness's tab bar, which h destroys, so the pointer
    // must not outlive this struct.
    ContactsController* page = nullptr;

    LoadedPage()
    {
        page = h.startPage();
        // The order matters: the page has to exist to hear this notification, and the load it sets
        // off has to be waiting before answerLoad() can answer it.
        rt::NotificationCenter::defaultCenter().post(k_LoadContact_Notify_Name);
        // Two of these numbers, 1300 and 13900139000, are also members in acmeData(), so the
        // search has duplicates to drop. The ten-digit number and the name with tags are there for
        // the cell's formatting.
        h.answerLoad(json::array({contact("Lily", "1300"), contact("Li Lei", "13900139000"),
                                  contact("<b>Bold</b>", "8123456789")}),
                     acmeData());
    }
    DirectoryTreeModel& model() const { return *page->outlineModel(); }
};

} // namespace

TEST(DirectoryOutline, HeadersRowsAndTheFlattenedSingleTopGroup)
{
    DirectoryTreeModel model;
    model.reload(personal(12), companyOf(acmeData()));
    // Indexes are taken after reload(), because those from before a reload may no longer fit the
    // rows. The company section is row 0 and the personal one row 1.
    const QModelIndex company = model.index(0, 0);
    const QModelIndex personalHeader = model.index(1, 0);
    // Counts include nested groups: two rooms plus the one in Floor 2 make 3, the groups of two
    // and three members make 5, and together they make 8.
    EXPECT_EQ(company.data().toString(), QStringLiteral("ACME (8)"));
    EXPECT_EQ(personalHeader.data().toString(), QStringLiteral("Personal contacts(12)"));
    EXPECT_EQ(childTitles(model, company), (QStringList{QStringLiteral("Meeting rooms (3)"),
                                                        QStringLiteral("Members (5)")}));
    // One device group: its subgroup, then its rooms, without a row of its own.
    const QModelIndex rooms = model.index(0, 0, company);
    EXPECT_EQ(childTitles(model, rooms),
              (QStringList{QStringLiteral("Floor 2 (1)"), QStringLiteral("Room A"), QStringLiteral("Room B")}));
    // Subgroups come before the books of the same group, so row 0 is Floor 2 and Room A is row 1.
    // Later tests rely on this when they address Room A.
    EXPECT_EQ(model.kind(model.index(0, 0, rooms)), Kind::group);
    EXPECT_EQ(model.kind(model.index(1, 0, rooms)), Kind::book);
    // Two member groups: each has its own row.
    EXPECT_EQ(childTitles(model, model.index(1, 0, company)),
              (QStringList{QStringLiteral("Sales (2)"), QStringLiteral("Support (3)")}));

    // Row heights, expandability and numbers by kind.
    struct Case {
        QModelIndex index;
        int height;
        bool expandable;
        // Empty for rows that stand for a group or section; only leaf rows carry a number.
        QString number;
    };
    const Case cases[] = {
        {company, 40, true, {}},
        {rooms, 40, true, {}},
        {model.index(0, 0, rooms), 40, true, {}},
        {model.index(1, 0, rooms), 50, false, QStringLiteral("8100001")},
        {model.index(0, 0, personalHeader), 50, false, QStringLiteral("13900139000")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.index.data(Qt::SizeHintRole).toSize().height(), c.height) << c.index.data().toString().toStdString();
        EXPECT_EQ(model.isExpandable(c.index), c.expandable) << c.index.data().toString().toStdString();
        EXPECT_EQ(model.number(c.index), c.number) << c.index.data().toString().toStdString();
        // With no selectable rows, a click in the outline can expand or collapse but leaves no
        // selection behind.
        EXPECT_FALSE(model.flags(c.index) & Qt::ItemIsSelectable);
    }
}

TEST(DirectoryOutline, PlaceholderCompanyAndLanguage)
{
    DirectoryTreeModel model;
    // Both sections are present but hold nothing, so their headers and the two company subheaders
    // still appear, each with a count of 0.
    model.reload(personal(0), {{ContactsViewModel::companyKey, ContactsViewModel::placeholderCompany()}});
    const QModelIndex company = model.index(0, 0);
    EXPECT_EQ(company.data().toString(), QStringLiteral("Company contacts(0)"));
    EXPECT_EQ(childTitles(model, company),
              (QStringList{QStringLiteral("Meeting rooms (0)"), QStringLiteral("Members (0)")}));
    EXPECT_EQ(model.rowCount(model.index(0, 0, company)), 0);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Personal contacts(0)"));
    // Headers are localised when read.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    // Read from the same model without another reload(), so the title must be composed at the time
    // data() is called rather than stored.
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("个人通讯录(0)"));
    // The localizer is shared by the whole process, and this test has no harness to reset it, so
    // English is put back for the tests that follow.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    // Empty collections: two placeholder rows without children.
    model.reload({}, {});
    EXPECT_EQ(model.rowCount(), 2);
    // Without a key for a section there is no header to build, unlike personal(0) above, where the
    // key exists with an empty list.
    EXPECT_EQ(model.kind(model.index(0, 0)), Kind::placeholder);
    EXPECT_FALSE(model.isExpandable(model.index(0, 0)));
}

TEST(ContactOutlineView, FirstColumnShiftAndLockedIndentation)
{
    // The cell moves left by 11 but not past 6, and an x already below 6 stays put: 20 gives 9, 17
    // gives 6, 12 would give 1 and is held at 6, and 5 remains 5.
    const std::pair<int, int> cases[] = {{20, 9}, {17, 6}, {16, 6}, {12, 6}, {6, 6}, {5, 5}, {4, 4}, {0, 0}};
    for (const auto& [x, moved] : cases)
        EXPECT_EQ(ContactOutlineView::firstColumnX(x), moved) << x;
    ContactOutlineView view;
    view.setIndentation(20);
    EXPECT_EQ(view.indentation(), 8);
    // QTreeView::setIndentation() is not virtual, so the cast reaches the base class directly and
    // bypasses the view's own version. The view must still be back at 8 once it is shown.
    static_cast<QTreeView&>(view).setIndentation(30);
    view.resize(200, 200);
    view.show();
    flushEvents();
    EXPECT_EQ(view.indentation(), 8);
}

TEST(ContactsPage, StartingTwiceKeepsOnePageAndModel)
{
    ContactsHarness h;
    ContactsController* page = h.startPage();
    ASSERT_TRUE(page);
    ContactsViewModel* model = page->viewModel();
    // The second call goes through ContactsCoordinate::make() and start() again, so the existing
    // page has to be found in the tab bar rather than replaced.
    EXPECT_EQ(h.startPage(), page);
    EXPECT_EQ(page->viewModel(), model);
    EXPECT_EQ(h.tabbar->pages().size(), 1);
    // The model's listener and the page's.
    EXPECT_EQ(h.rtc->delegateCount(), 2u);
    EXPECT_EQ(h.tabbar->curTab, h.tabbar->btnContact);
}

TEST(ContactsPage, OutlineShowsTheLoadedDirectoryInCells)
{
    LoadedPage p;
    ContactOutlineView* view = p.page->outlineView;
    const QModelIndex company = p.model().index(0, 0);
    const QModelIndex rooms = p.model().index(0, 0, company);
    const QModelIndex personalHeader = p.model().personalIndex();
    // Parents are expanded before their children are measured, since visualRect() is empty for a
    // row inside a collapsed parent. The flush afterwards lets the view lay out and fill its rows.
    view->expand(company);
    view->expand(rooms);
    view->expand(personalHeader);
    flushEvents();
    EXPECT_EQ(view->visualRect(company).height(), 40);
    EXPECT_EQ(view->visualRect(p.model().index(1, 0, rooms)).height(), 50);

    // Section and group rows carry a different widget from leaf rows. The cast gives null for a
    // missing or wrong widget, so the assertion stops the test before it is dereferenced.
    auto* header = qobject_cast<ContactGroupView*>(view->indexWidget(company));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->lblGroup->fullText(), QStringLiteral("ACME (8)"));
    auto* room = qobject_cast<ContactCellView*>(view->indexWidget(p.model().index(1, 0, rooms)));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->lblName->text(), QStringLiteral("Room A"));
    // Seven digits are shown ungrouped, in contrast to the ten-digit number below.
    EXPECT_EQ(room->lblNum->text(), QStringLiteral("8100001"));
    // Outside text is never markup; ten digits are grouped 3-3-4.
    auto* bold = qobject_cast<ContactCellView*>(view->indexWidget(p.model().index(2, 0, personalHeader)));
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->lblName->textFormat(), Qt::PlainText);
    EXPECT_EQ(bold->lblName->text(), QStringLiteral("<b>Bold</b>"));
    EXPECT_EQ(bold->lblNum->text(), QStringLiteral("812 345 6789"));
    // The cell starts left of its base frame, over the disclosure area.
    EXPECT_EQ(header->x(), ContactOutlineView::firstColumnX(view->visualRect(company).x()));

    // The expanded rows stay expanded when the model reloads.
    p.page->viewModel()->output->reloadSignal.onNext(true);
    flushEvents();
    // The indexes are fetched anew instead of reusing company and rooms, which were taken before
    // the reload.
    EXPECT_TRUE(view->isExpanded(p.model().index(0, 0, p.model().index(0, 0))));
    EXPECT_TRUE(view->isExpanded(p.model().personalIndex()));
}

TEST(ContactsPage, ClickingARowCollapsesItsSubtreeAndExpandsItAlone)
{
    LoadedPage p;
    ContactOutlineView* view = p.page->outlineView;
    // The rows' positions are read while they would still be moving.
    view->setAnimated(false);
    const QModelIndex company = p.model().index(0, 0);
    const QModelIndex rooms = p.model().index(0, 0, company);
    const QModelIndex floor = p.model().index(0, 0, rooms);
    // The click goes to the viewport, which receives a tree view's mouse events, at the row's
    // current centre. The flush lets the layout settle before the next click reads a position, and
    // the row's parents must be expanded for it to have one.
    const auto click = [&](const QModelIndex& index) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        flushEvents();
    };
    click(company);
    click(rooms);
    click(floor);
    ASSERT_TRUE(view->isExpanded(company) && view->isExpanded(rooms) && view->isExpanded(floor));
    // QTreeView by itself remembers the expansion of children under a collapsed parent. The page
    // must collapse the whole subtree, which shows only after reopening: company opens, rooms
    // stays closed, and then floor likewise.
    click(company);
    EXPECT_FALSE(view->isExpanded(company));
    click(company);
    EXPECT_TRUE(view->isExpanded(company));
    EXPECT_FALSE(view->isExpanded(rooms));
    click(rooms);
    EXPECT_FALSE(view->isExpanded(floor));
    // A leaf row changes nothing; nothing is ever selected.
    click(p.model().index(1, 0, rooms));
    EXPECT_FALSE(view->selectionModel()->hasSelection());

    // The personal section's header keeps localExpand.
    click(p.model().personalIndex());
    // The flag follows each click on the header: true after the first, false after the second.
    EXPECT_TRUE(p.page->localExpand);
    click(p.model().personalIndex());
    EXPECT_FALSE(p.page->localExpand);
}

TEST(ContactsPage, SearchTableListsCompanyHitsFirstAndHidesWithTheKey)
{
    LoadedPage p;
    ContactsController* page = p.page;
    QTest::keyClicks(page->sfSearch, QStringLiteral("Li"));
    flushEvents();
    // "Li" finds two personal contacts; "lily" (company) is lower case.
    ASSERT_TRUE(page->searchContainer->isVisible());
    // ACME's own Li Lei has the same number as the personal one and is not listed a second time.
    EXPECT_EQ(page->searchRowCount(), 2);
    page->sfSearch->clear();
    QTest::keyClicks(page->sfSearch, QStringLiteral("Room C"));
    flushEvents();
    // Room C lies in the subgroup Floor 2, so the search has to descend into nested groups.
    ASSERT_EQ(page->searchRowCount(), 1);
    page->sfSearch->clear();
    // The key matches numbers as well as names. All five members contain 13, but two of them share
    // a number with a personal contact; the personal entry is kept, leaving 3 + 2 = 5 rows.
    QTest::keyClicks(page->sfSearch, QStringLiteral("13"));
    flushEvents();
    // Three members, then two personal contacts (1300 only once).
    ASSERT_EQ(page->searchRowCount(), 5);
    auto* table = page->searchTableView;
    auto* model = table->model();
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_EQ(table->visualRect(model->index(row, 0)).height(), ContactsController::searchRowHeight);
        auto* cell = qobject_cast<ContactSearchCell*>(table->indexWidget(model->index(row, 0)));
        ASSERT_TRUE(cell);
        shown << cell->lblName->text();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Cat"),
                                  QStringLiteral("Lily"), QStringLiteral("Li Lei")}));
    // The alternative held by the variant tells the origin of a row: BookNode for a company hit,
    // ContactItem for a personal one.
    EXPECT_TRUE(std::holds_alternative<BookNode>(page->searchItem(0)));
    EXPECT_TRUE(std::holds_alternative<ContactItem>(page->searchItem(4)));
    // The hover colour of a result row.
    HomeRowView* row = table->rowView(0, true);
    ASSERT_TRUE(row);
    // The callbacks are called directly, so the check does not depend on where the real pointer
    // is.
    row->enterCallback(*row);
    EXPECT_EQ(row->backgroundColor(), QColor(0xEE, 0xEE, 0xEE));
    row->exitCallback(*row);
    EXPECT_EQ(row->backgroundColor(), QColor(Qt::transparent));

    // A key that finds nothing keeps the empty table over the outline.
    page->sfSearch->clear();
    QTest::keyClicks(page->sfSearch, QStringLiteral("zzz"));
    flushEvents();
    EXPECT_TRUE(page->searchContainer->isVisible());
    EXPECT_EQ(page->searchRowCount(), 0);

    // Another page of the tab bar: the field empties and the results hide.
    p.h.tabbar->showContent(new QWidget());
    flushEvents();
    EXPECT_TRUE(page->sfSearch->text().isEmpty());
    // isVisible() would be false simply because the page itself is now hidden. isVisibleTo(page)
    // asks whether the container would show if the page did, which is what matters on return.
    EXPECT_FALSE(page->searchContainer->isVisibleTo(page));
    EXPECT_TRUE(page->viewModel()->searchKey.isEmpty());
}

TEST(ContactsPage, ReloadsAfterTheServiceSynchronisesAndSearchesAgain)
{
    LoadedPage p;
    QTest::keyClicks(p.page->sfSearch, QStringLiteral("Zoe"));
    flushEvents();
    EXPECT_EQ(p.page->searchRowCount(), 0);
    // The service's notice makes the model ask for the contacts again; the flush lets that request
    // go out before it is answered from the worker thread. Only the contacts are answered here,
    // not the company book.
    p.h.rtc->notify([](RTCClientProtocol& d) { d.didSyncUpdateContact(std::nullopt); });
    flushEvents();
    p.h.rtc->completeContactFromWorker(true, contacts_test::contactReply(json::array({contact("Zoe", "555")})));
    flushEvents();
    // Nothing is typed after the reload, so the hit proves that the key still in the field was
    // applied to the new data. The reply replaces the list rather than adding to it: three
    // contacts become one.
    EXPECT_EQ(p.page->searchRowCount(), 1);
    EXPECT_EQ(p.model().index(1, 0).data().toString(), QStringLiteral("Personal contacts(1)"));
}

namespace {

// For a person to look at: saved only when ZT_SCREENSHOT_DIR names a folder.
void saveShot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    // An unset variable reads as an empty string, so ordinary runs write no files.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

TEST(ContactsScreens, TreeAndSearchInBothLanguages)
{
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        LoadedPage p;
        // Switched after the page is loaded, so the texts have to follow a change of language on a
        // page that already exists.
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        flushEvents();
        ContactOutlineView* view = p.page->outlineView;
        const QModelIndex company = p.model().index(0, 0);
        for (const QModelIndex& index : {company, p.model().index(0, 0, company), p.model().index(1, 0, company),
                                         p.model().personalIndex()})
            view->expand(index);
        flushEvents();
        // The title follows the language; headers are black on white.
        EXPECT_EQ(p.page->lblTitle->text(), l10n::text(QStringLiteral("tab_contact")));
        const QImage shot = p.page->grab().toImage();
        // Sampled near the right edge, just under the page's header, to read a row's background
        // away from its title on the left.
        EXPECT_EQ(shot.pixelColor(p.page->width() - 40, ContactsController::headerHeight + 4), QColor(Qt::white));
        saveShot(p.h.tabbar.get(), QStringLiteral("contacts_tree_%1").arg(QString::fromLatin1(language)));
        QTest::keyClicks(p.page->sfSearch, QStringLiteral("13"));
        flushEvents();
        const QImage results = p.page->grab().toImage();
        EXPECT_EQ(results.pixelColor(p.page->width() / 2, p.page->height() - 4), QColor(0xF8, 0xF8, 0xF8));
        saveShot(p.h.tabbar.get(), QStringLiteral("contacts_search_%1").arg(QString::fromLatin1(language)));
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    }
}

TEST(ContactsPage, TheScrollBarsKnobIsItsDarkPartAndFollowsTheList)
{
    ContactsHarness h;
    // A small window and thirty personal rows of height 50, 1500 in all, make the list overflow so
    // that the bar has a range.
    h.tabbar->resize(375, 500);
    auto* page = h.startPage();
    rt::NotificationCenter::defaultCenter().post(k_LoadContact_Notify_Name);
    json many = json::array();
    for (int i = 0; i < 30; ++i)
        many.push_back(contact("Someone", "139001390"));
    h.answerLoad(many, acmeData());
    page->outlineView->expand(page->outlineModel()->personalIndex());
    flushEvents();
    QScrollBar* bar = page->outlineView->verticalScrollBar();
    // With a maximum of 0 the three positions below would coincide and the knob could not move.
    ASSERT_GT(bar->maximum(), 0);
    // Below any possible top, so a knob that starts at 0 passes the first comparison.
    int lastTop = -1;
    for (int value : {0, bar->maximum() / 2, bar->maximum()}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        flushEvents();
        // The option is filled by hand because QScrollBar::initStyleOption() is protected. Range,
        // position and page step must match the bar, since the style computes the knob's rectangle
        // from them.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QRect knob = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QImage shot = bar->grab().toImage();
        // The bar's middle away from the knob: above it, or below it at the top.
        const int away = knob.top() > bar->height() / 2 ? knob.top() / 2 : (knob.bottom() + bar->height()) / 2;
        // For example, in a bar 400 high, a knob with top 300 is past the middle, so away is 150,
        // above it. A knob with bottom 80 near the top gives (80 + 400) / 2 = 240, below it.
        const int x = bar->width() / 2;
        // The rectangle is in widget coordinates but the grabbed image is in device pixels, so
        // points are scaled: at a ratio of 2, (5, 40) is read at (10, 80).
        const QColor knobColour = shot.pixelColor(QPoint(x, knob.center().y()) * shot.devicePixelRatio());
        const QColor trackColour = shot.pixelColor(QPoint(x, away) * shot.devicePixelRatio());
        // Lightness runs from 0 to 255, and the knob must be darker by more than 60: on a track of
        // 250 it has to be below 190.
        EXPECT_LT(knobColour.lightness() + 60, trackColour.lightness())
            << knobColour.name().toStdString() << " on " << trackColour.name().toStdString();
        // Strictly greater, so a knob that stays in place between two scroll positions fails too.
        EXPECT_GT(knob.top(), lastTop) << "the knob goes down with the list";
        lastTop = knob.top();
    }
}
