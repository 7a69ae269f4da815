/*
 * Checks the list and tree rows of the kit: their geometry and text, hover and selection colours,
 * clicks, context menus and the streams that report selection. Two fixtures build small data sets,
 * a group with two leaves and five regions, and show a view, as hovering and grabbing need an
 * exposed window. Tests then move the pointer or change the selection and compare the painted
 * pixels with the recorded notifications, callbacks or stream values. Views stay tied to their
 * model throughout, so the order of events is checked as well as the final state.
 */
#include "kit/ElidedLabel.h"
#include "kit/HistoryRecordCell.h"
#include "kit/MenuCell.h"
#include "kit/RegionPanel.h"
#include "kit/TableRowViews.h"
#include "kit/TableSelection.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace {

bool listColorNear(const QColor& a, const QColor& b)
{
    // Alpha is left out, as the callers compare pixels of an opaque grab. A margin of 3 per
    // channel allows for blending.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

CountryItem listTestRegion(int i)
{
    // The name differs in each language, so picking the wrong field shows up. The phone code is
    // offset by 30: region 1 has +31.
    CountryItem item;
    item.en = QStringLiteral("Region %1").arg(i);
    item.cn = QStringLiteral("地区%1").arg(i);
    item.cn_hant = QStringLiteral("地區%1").arg(i);
    item.el = QStringLiteral("Περιοχή %1").arg(i);
    item.de = QStringLiteral("Gebiet %1").arg(i);
    item.phone_code = QStringLiteral("+%1").arg(i + 30);
    return item;
}

QPoint rowCentre(const QAbstractItemView* view, int row, const QModelIndex& parent = {})
{
    // The result is in viewport coordinates and is meaningful just for a row that is laid out, so
    // a child's group has to be expanded first.
    return view->visualRect(view->model()->index(row, 0, parent)).center();
}

} // namespace

// The title always ends 38 short of the cell's right edge, whether or not the tick is visible, so
// showing the tick doesn't shift or re-cut the text.
TEST(MenuCellTest, TitleKeepsItsGapToTheTickAndIsCutAtTheEnd)
{
    MenuCell cell;
    cell.resize(200, 32);
    EXPECT_FALSE(cell.isIconVisible());
    EXPECT_FALSE(cell.isLineVisible());
    EXPECT_EQ(cell.titleColor(), QColor(0x18, 0x1B, 0x29));
    EXPECT_EQ(cell.titleRect().left(), 12);
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge: 200 - 38 = 162.
    EXPECT_EQ(cell.titleRect().right() + 1, 200 - 38);
    cell.setIconVisible(true);
    EXPECT_EQ(cell.titleRect().right() + 1, 200 - 38);
    // The tick starts at 172, which leaves a gap of 10 after the title's edge at 162.
    EXPECT_EQ(cell.iconRect(), QRect(172, 3, 25, 25));
    // Eighty wide letters can't fit in the 150 available, so the shown title ends in an ellipsis.
    // The short title after it comes back uncut.
    cell.setTitle(QString(80, QLatin1Char('W')));
    EXPECT_TRUE(cell.shownTitle().endsWith(QChar(0x2026)));
    cell.setTitle(QStringLiteral("Mic"));
    EXPECT_EQ(cell.shownTitle(), QStringLiteral("Mic"));
}

// Gives each test one group with two leaves, the first without a number and the second with 1001.
// The items belong to the model once appended, and the model outlives the views that tests create
// locally.
class OutlineLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* group = new QStandardItem(QStringLiteral("Group"));
        group->setData(true, RowRoles::IsParentRole);
        auto* plain = new QStandardItem(QStringLiteral("No number"));
        auto* numbered = new QStandardItem(QStringLiteral("Numbered"));
        numbered->setData(QStringLiteral("1001"), RowRoles::NumberRole);
        group->appendRow(plain);
        group->appendRow(numbered);
        model.appendRow(group);
    }

    void show(OutlineListView& view)
    {
        view.setModel(&model);
        // Works on the model just set, so it must come after setModel(). Without it the leaves
        // have no visible rectangle to point at.
        view.expandAll();
        view.resize(240, 160);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QModelIndex group() const { return model.index(0, 0); }
    QStandardItemModel model;
};

// Hovering lights up a leaf and posts entered and exited with that row's number. The group row
// posts nothing of its own.
TEST_F(OutlineLookTest, GrayRowsLightUpOnHoverAndPostTheirNumber)
{
    OutlineListView view(RowLook::OutlineGray);
    show(view);
    std::vector<std::pair<QString, QString>> posts;
    QObject context;
    for (const char* name : {"mouseEntered", "mouseExited"})
        rt::NotificationCenter::defaultCenter().observe(QString::fromLatin1(name), &context,
                                                        [&](const rt::Notification& n) {
                                                            // The key must be there even for a leaf without a
                                                            // number, whose value then reads as an empty string.
                                                            ASSERT_TRUE(n.userInfo.contains(QStringLiteral("number")));
                                                            posts.emplace_back(n.name,
                                                                               n.userInfo.value(QStringLiteral("number")).toString());
                                                        });
    QWindow* window = view.windowHandle();
    // Row positions are relative to the viewport while the mouse events go to the window, so this
    // offset is added to each of them.
    const QPoint offset = view.viewport()->mapTo(&view, QPoint(0, 0));
    QTest::mouseMove(window, offset + rowCentre(&view, 0, group()));
    const QPoint plainRow = rowCentre(&view, 0, group());
    const QImage hovered = view.viewport()->grab().toImage();
    // Sampled 4 pixels from the right edge, where the short title can't reach, so it reads the
    // row's background.
    EXPECT_TRUE(listColorNear(hovered.pixelColor(view.viewport()->width() - 4, plainRow.y()), QColor(0xF8, 0xF8, 0xF8)));
    QTest::mouseMove(window, offset + rowCentre(&view, 1, group()));
    // Moving to the group leaves the numbered row, which brings the last exited post. An entered
    // post for the group would make the list too long.
    QTest::mouseMove(window, offset + rowCentre(&view, 0));
    const std::vector<std::pair<QString, QString>> expected = {
        {"mouseEntered", ""}, {"mouseExited", ""}, {"mouseEntered", "1001"}, {"mouseExited", "1001"}};
    EXPECT_EQ(posts, expected);
}

// A right click on a leaf goes to the callback, one on a group is dropped, and neither asks for a
// context menu although the view's policy would permit it.
TEST_F(OutlineLookTest, RightClickReachesOnlyLeafRowsAndNeverOpensAMenu)
{
    OutlineListView view(RowLook::OutlineGray);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    show(view);
    QSignalSpy menus(&view, &QWidget::customContextMenuRequested);
    std::vector<QString> clicked;
    view.rightMouseClicked = [&](QMouseEvent*, const QModelIndex& index) { clicked.push_back(index.data().toString()); };
    for (const QPoint& pos : {rowCentre(&view, 0), rowCentre(&view, 1, group())}) {
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, pos);
        // QTest's click sends just press and release, so the context menu event that a right click
        // normally brings is sent by hand.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view.viewport(), &menu);
    }
    EXPECT_EQ(clicked, std::vector<QString>{QStringLiteral("Numbered")});
    EXPECT_EQ(menus.count(), 0);
}

// A group can be selected in the model but must not look selected: its row stays white, while a
// selected leaf gets the blue.
TEST_F(OutlineLookTest, BlueSelectionSkipsGroupRows)
{
    OutlineListView view(RowLook::Outline);
    show(view);
    const QPoint groupRow = rowCentre(&view, 0);
    const QPoint leafRow = rowCentre(&view, 1, group());
    view.selectionModel()->select(group(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QImage image = view.viewport()->grab().toImage();
    EXPECT_TRUE(listColorNear(image.pixelColor(view.viewport()->width() - 10, groupRow.y()), Qt::white));
    // ClearAndSelect drops the group from the selection, so the leaf is the one selected row in
    // the second grab.
    view.selectionModel()->select(model.index(1, 0, group()), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    image = view.viewport()->grab().toImage();
    // #017AFF at half strength over white.
    EXPECT_TRUE(listColorNear(image.pixelColor(view.viewport()->width() - 10, leafRow.y()), QColor(0x80, 0xBC, 0xFF)));
}

// A subscriber first gets the present value, then a value per real change. Selecting the leaf a
// second time changes nothing, so three values arrive for one subscription and three calls.
TEST_F(OutlineLookTest, BlueSelRowPublishesOnlyChanges)
{
    OutlineListView view(RowLook::BlueSel);
    show(view);
    const QModelIndex leaf = model.index(0, 0, group());
    std::vector<bool> values;
    auto subscription = view.blueSelRow(leaf)->clickSignal.subscribe([&](const bool& v) { values.push_back(v); });
    view.selectionModel()->select(leaf, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.selectionModel()->select(leaf, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->clearSelection();
    EXPECT_EQ(values, (std::vector<bool>{false, true, false}));
    subscription.dispose();
}

TEST(RegionPanelTest, NameFollowsTheInterfaceLanguage)
{
    const CountryItem item = listTestRegion(1);
    struct Case {
        const char* language;
        QString expected;
    };
    // Swedish has no name field of its own in these items and falls back to the English one.
    for (const Case& c : {Case{"zh-Hant", item.cn_hant}, Case{"zh-Hans", item.cn}, Case{"el", item.el},
                          Case{"de", item.de}, Case{"sv", item.en}, Case{"en", item.en}})
        EXPECT_EQ(regionName(item, QString::fromLatin1(c.language)), c.expected) << c.language;

    RegionPanel panel;
    panel.regions = std::vector<CountryItem>{item};
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hant"));
    panel.reloadData();
    const QModelIndex index = panel.tableView()->model()->index(0, 0);
    EXPECT_EQ(index.data().toString(), item.cn_hant);
    EXPECT_EQ(index.data(RegionPanelCell::RegionRole).toString(), QStringLiteral("+31"));
    // This time the model is read without reloadData(), so the name has to follow the language on
    // its own. The Localizer is shared by the process, and this leaves it set to English.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(panel.tableView()->model()->index(0, 0).data().toString(), item.en);
}

// Five rows of 32 fill 160 of the panel's 200 in height, which leaves free space under the list.
// The point (100, 199) lies there and serves as the place where no row is hovered.
class RegionPanelHoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<CountryItem> items;
        for (int i = 0; i < 5; ++i)
            items.push_back(listTestRegion(i));
        panel.regions = items;
        panel.reloadData();
        panel.setPanelWidth(232);
        panel.resize(232, 200);
        panel.selCallback = [this](const CountryItem& item) { picked.push_back(item.en); };
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // Start with the pointer below the rows.
        QTest::mouseMove(panel.windowHandle(), QPoint(100, 199));
    }

    void moveTo(int row)
    {
        // Aims at the middle of a row: row 2 gives 2 * 32 + 16 = 80 in the viewport, which is then
        // mapped to the panel that receives the event.
        const QPoint pos = panel.tableView()->viewport()->mapTo(&panel, QPoint(100, row * RegionPanel::rowHeight + 16));
        QTest::mouseMove(panel.windowHandle(), pos);
    }

    QColor background(int row) { return panel.tableView()->rowView(row, true)->backgroundColor(); }

    RegionPanel panel;
    std::vector<QString> picked;
};

TEST_F(RegionPanelHoverTest, OnlyOneRowLightsUpUnderThePointer)
{
    EXPECT_EQ(panel.tableView()->visualRect(panel.tableView()->model()->index(2, 0)).height(), 32);
    // Enters row 2 and leaves it before the spy exists, so row 2 counts as the last entered row
    // when recording starts. That explains its place in the expected list.
    moveTo(2);
    QTest::mouseMove(panel.windowHandle(), QPoint(100, 199));
    QSignalSpy repaints(panel.tableView(), &HomeTableView::rowRepainted);
    moveTo(1);
    moveTo(3);
    EXPECT_EQ(background(1), QColor(Qt::transparent));
    EXPECT_EQ(background(3), QColor(0xF8, 0xF8, 0xF8));
    EXPECT_EQ(panel.selRow(), 3);
    std::vector<int> rows;
    for (const auto& args : repaints)
        rows.push_back(args.at(0).toInt());
    // Row 1 lights up and row 2 (entered before) is cleared; leaving row 1
    // clears it, row 3 lights up and row 1 (the last entered) is cleared again.
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 1, 3, 1}));
    EXPECT_EQ(background(2), QColor(Qt::transparent));

    // Out and back into row 3: row 3 alone is repainted.
    repaints.clear();
    QTest::mouseMove(panel.windowHandle(), QPoint(100, 199));
    moveTo(3);
    // How often row 3 repaints is left open here; what matters is that no other row does.
    for (const auto& args : repaints)
        EXPECT_EQ(args.at(0).toInt(), 3);
    EXPECT_EQ(background(3), QColor(0xF8, 0xF8, 0xF8));
}

// One click gives one callback with the clicked region and leaves the view without a selection, so
// a picked row doesn't stay marked.
TEST_F(RegionPanelHoverTest, ClickReportsTheRegionOnceAndSelectsNothing)
{
    const QPoint pos(100, 2 * RegionPanel::rowHeight + 16);
    QTest::mouseClick(panel.tableView()->viewport(), Qt::LeftButton, {}, pos);
    EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("Region 2")});
    EXPECT_FALSE(panel.tableView()->selectionModel()->hasSelection());

    // The owner shrinks the list without reloading: row 4 stands for nothing.
    panel.regions->resize(2);
    // The view still has five rows here but the list holds two. Clicking or hovering row 4 must
    // check the index against the list, and moving on to row 1 must work as before.
    QTest::mouseClick(panel.tableView()->viewport(), Qt::LeftButton, {}, QPoint(100, 4 * RegionPanel::rowHeight + 16));
    moveTo(4);
    moveTo(1);
    EXPECT_EQ(picked.size(), 1u);

    panel.regions = std::vector<CountryItem>{};
    panel.reloadData();
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 0);
    // With no rows left the hovered row is reset to -1, so no index from the old list survives the
    // reload.
    EXPECT_EQ(panel.selRow(), -1);
}

// One cell is configured again and again, as in a list that reuses its cells, so each record must
// replace all that the one before it showed.
TEST(HistoryRecordCellTest, IconAndNumberFollowTheRecord)
{
    struct Case {
        bool isShare;
        int shareType;
        QString number;
        QString shown;
        bool icon;
    };
    HistoryRecordCell cell;
    // Nine digits are grouped 3-3-3 and seven digits 3-4. The last record isn't a share and
    // follows three that are, so an icon left over from them would be noticed.
    for (const Case& c : {Case{true, 0, "123456789", "123 456 789", true}, Case{true, 1, "1234567", "123 4567", true},
                          Case{true, 2, "5551234", "555 1234", true}, Case{false, 1, "987654321", "987 654 321", false}}) {
        CallRecord record;
        // The name looks like markup on purpose: a label that guessed its format would render it
        // bold, so the cell must force plain text.
        record.name = QStringLiteral("<b>Ann</b>");
        record.number = c.number;
        record.isShare = c.isShare;
        record.shareType = c.shareType;
        cell.configure(record);
        EXPECT_EQ(cell.lblNumber()->text(), c.shown);
        EXPECT_EQ(cell.lblName()->text(), record.name);
        EXPECT_EQ(cell.lblName()->textFormat(), Qt::PlainText);
        EXPECT_EQ(cell.record(), record);
        const QPixmap icon = cell.iconHigh()->pixmap();
        // A meeting record after a share record shows no stale icon.
        EXPECT_EQ(!icon.isNull(), c.icon) << c.isShare << c.shareType;
        if (c.icon) {
            // Compared in device-independent units, so a denser pixmap for a high-resolution
            // screen also passes.
            EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(24, 24));
        }
    }
    CallRecord person;
    person.name = QStringLiteral("Ann");
    person.number = QStringLiteral("5551234");
    person.isShare = true;
    person.shareType = 2;
    const QImage avatar = HistoryRecordCell::iconFor(person);
    EXPECT_EQ(avatar.size(), QSize(24, 24));
    // A clear corner and a nearly opaque middle show that the picture was cut to a round shape.
    EXPECT_EQ(avatar.pixelColor(0, 0).alpha(), 0) << "rounded";
    EXPECT_GT(avatar.pixelColor(12, 12).alpha(), 200);
}

TEST(TableSelectionTest, StreamStartsWithTheCurrentRowAndFollowsChanges)
{
    QStandardItemModel model(5, 1);
    // Held by pointer so that the test can destroy the view midway and see the stream complete.
    auto view = std::make_unique<QTreeView>();
    view->setModel(&model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    std::vector<std::optional<int>> rows;
    bool completed = false;
    // The first function takes the values and the last one the end of the stream; the one between
    // them is left empty.
    auto subscription = selectedRowStream(view.get()).subscribe([&](const std::optional<int>& r) { rows.push_back(r); },
                                                                {}, [&] { completed = true; });
    setSelectedRow(view.get(), 3);
    view->selectionModel()->clearSelection();
    setSelectedRow(view.get(), 2);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(2, {}));
    setSelectedRow(view.get(), std::nullopt);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    // The first entry is the state at subscription. After it come row 3, the clearing, row 2 and
    // the final reset, where no row is given as nullopt.
    const std::vector<std::optional<int>> expected = {std::nullopt, 3, std::nullopt, 2, std::nullopt};
    EXPECT_EQ(rows, expected);

    // A new subscriber gets the current row first.
    setSelectedRow(view.get(), 4);
    std::optional<int> first;
    selectedRowStream(view.get()).subscribe([&](const std::optional<int>& r) {
        // Keeps just the first value, since the stream may deliver more later, when the view goes
        // away.
        if (!first)
            first = r;
    });
    EXPECT_EQ(first, 4);
    // Destroying the view ends the stream, so a subscriber learns that no further rows will come.
    view.reset();
    EXPECT_TRUE(completed);
    subscription.dispose();
}

TEST(TableSelectionTest, GroupRowsOpenNoContextMenu)
{
    // Installed twice on purpose: a repeated call must not alter the result, which is still one
    // menu for the ordinary row. The filter sits on the application object, so it sees events for
    // views created later.
    installGroupRowMenuFilter(QCoreApplication::instance());
    installGroupRowMenuFilter(QCoreApplication::instance());
    QStandardItemModel model;
    auto* group = new QStandardItem(QStringLiteral("Group"));
    group->setData(true, RowRoles::IsParentRole);
    model.appendRow(group);
    model.appendRow(new QStandardItem(QStringLiteral("Row")));
    QTreeView view;
    view.setModel(&model);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy menus(&view, &QWidget::customContextMenuRequested);
    // Row 0 is the group, whose event is swallowed, and row 1 is an ordinary row, whose request
    // gets through. That makes a count of 1.
    for (int row : {0, 1}) {
        const QPoint pos = view.visualRect(model.index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    EXPECT_EQ(menus.count(), 1);
}

// A label narrower than its text paints it ending in "…" and keeps it whole.
TEST(ElidedLabelTest, EndsInAnEllipsisOnlyWhenNarrower)
{
    ElidedLabel label;
    label.setText(QStringLiteral("Maximiliane Alexandra von Rosenthal-Berg"));
    label.resize(80, 20);
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026))) << label.shownText().toStdString();
    // The ellipsis counts towards the width, so the cut text including it must fit into 80.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), 80);
    EXPECT_EQ(label.text(), QStringLiteral("Maximiliane Alexandra von Rosenthal-Berg"));
    // Sized from the full text plus 4 to spare, so nothing needs cutting and the shown text is
    // again the whole one.
    label.resize(label.fontMetrics().horizontalAdvance(label.text()) + 4, 20);
    EXPECT_EQ(label.shownText(), label.text());
}
