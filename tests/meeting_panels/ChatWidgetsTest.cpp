// The chat's widgets offscreen: message rows, the floating bubble, the
// recipient picker and the chat panel with its send, reload and recipient rules.

#include "meeting_panels/ChatController.h"
#include "meeting_panels/ChatRules.h"
#include "meeting_panels/ChatMemberListController.h"
#include "meeting_panels/ChatMsgCellView.h"
#include "meeting_panels/FluentUIEmoji.h"
#include "meeting_panels/EmojiCollectionViewItem.h"
#include "meeting_panels/MessageCellView.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/KeyEquiTextView.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"
#include "signalling/models/Participants.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "PanelsTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using panels::MessageItem;

namespace {

// The defaults describe a public text message without a time line. Giving toNumber and toNick
// makes it a private one, and the own number then decides whether the header reads as sent or
// received.
MessageItem chatWidgetMsg(const QString& number, const QString& nick, const QString& content,
                          const QString& type = QStringLiteral("text"), const QString& timeStr = {},
                          const QString& toNumber = {}, const QString& toNick = {})
{
    MessageItem m;
    m.number = number;
    m.nickName = nick;
    m.content = content;
    m.type = type;
    m.timeStr = timeStr;
    m.toNumber = toNumber;
    m.toNickName = toNick;
    return m;
}

// Colour of each run of the header: (text, rgb).
std::vector<std::pair<QString, QRgb>> chatWidgetRuns(const QTextDocument& doc)
{
    // The walk covers the first block of the document, so a run is seen here as long as the header
    // stays one paragraph. Qt ends a fragment where the character format changes, which is why a
    // name in its own colour comes back as its own entry. An empty header gives an empty vector,
    // so callers that index [0] need text in it.
    std::vector<std::pair<QString, QRgb>> runs;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        runs.emplace_back(f.text(), f.charFormat().foreground().color().rgb());
    }
    return runs;
}

// An empty idType leaves the value a new Participants starts with, while stType is written in any
// case.
std::shared_ptr<Participants> chatWidgetMember(const QString& number, const QString& nick, const QString& idType = {},
                                               const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    if (!idType.isEmpty())
        p->idType = idType;
    return p;
}

// Has to be the font the bubble measures with: SizesFollowTheText derives its expected widths from
// it to the pixel.
QFont chatWidgetFont()
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), 12);
}

// Holds the shortcut setting for a scope. The destructor clears it rather than putting back the
// value found before, so two nested guards would lose the outer one's value. Without the reset, a
// value set by one test would still be there for the next.
struct QuickSend {
    explicit QuickSend(std::optional<qint64> v) { Settings::setQuickSend(v); }
    ~QuickSend() { Settings::setQuickSend(std::nullopt); }
};

} // namespace

TEST(ChatMsgCell, HeaderColoursAndPrivateMarks)
{
    // The own number gives a message its direction: 9000 as the recipient means received, 9000 as
    // the sender means sent.
    ptest::OwnNumber own(QStringLiteral("9000"));
    ChatMsgCellView cell;
    cell.resize(300, 80);
    const QString priv = l10n::text("private");
    // The name in a private header is drawn in the palette's text colour, so the expected value is
    // read from the cell instead of being fixed.
    const QRgb text = cell.palette().color(QPalette::Text).rgb();

    cell.configure(chatWidgetMsg("2001", "Bob", "hi", "text", {}, "9000", "Me"));
    // The translated phrase has the name filled in, so the header splits into the name, the grey
    // words around it and the orange mark at the end.
    const QString recv = l10n::text("recv_private").arg("Bob");
    EXPECT_EQ(cell.headerDocument().toPlainText(), recv + priv);
    // The loop would also pass if the name had melted into a neighbouring run and was never
    // compared; these flags make that case fail.
    bool sawName = false, sawPrivate = false;
    for (const auto& [t, rgb] : chatWidgetRuns(cell.headerDocument())) {
        if (t == "Bob") {
            sawName = true;
            EXPECT_EQ(rgb, text);
        } else if (t == priv) {
            sawPrivate = true;
            EXPECT_EQ(rgb, QColor(0xfb, 0x86, 0x00).rgb());
        } else {
            EXPECT_EQ(rgb, QColor(0xcd, 0xcd, 0xcd).rgb()) << t.toStdString();
        }
    }
    EXPECT_TRUE(sawName && sawPrivate);

    // Sent privately: the recipient's name, not the own one.
    cell.configure(chatWidgetMsg("9000", "Me", "hi", "text", {}, "2001", "Bob"));
    EXPECT_EQ(cell.headerDocument().toPlainText(), l10n::text("send_private").arg("Bob") + priv);

    // A public header is the bare name as a single run, coloured by its sender: blue for somebody
    // else, green for the own number.
    const struct {
        const char* number;
        QRgb colour;
    } publics[] = {{"2001", QColor(0x01, 0x7a, 0xff).rgb()}, {"9000", QColor(0x65, 0xd7, 0x7e).rgb()}};
    for (const auto& row : publics) {
        cell.configure(chatWidgetMsg(row.number, "Ann", "hi"));
        const auto runs = chatWidgetRuns(cell.headerDocument());
        // Fatal, because the next lines index the first run.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].first, "Ann");
        EXPECT_EQ(runs[0].second, row.colour);
    }
}

TEST(ChatMsgCell, RemoteTextStaysText)
{
    ptest::OwnNumber own(std::nullopt);
    ChatMsgCellView cell;
    cell.resize(300, 80);
    // A name with markup and a format marker is shown as typed.
    cell.configure(chatWidgetMsg("2001", "<b>x</b> %1", "<img src=x> see https://a.example/p. or javascript:alert(1)"));
    EXPECT_EQ(cell.headerDocument().toPlainText(), "<b>x</b> %1");
    // The label holds HTML. Loading it into a document and reading the plain text back undoes the
    // escaping, so an unescaped name would return as "x %1" without its tags and the comparison
    // would fail.
    QTextDocument shown;
    shown.setHtml(cell.lblName->text());
    EXPECT_EQ(shown.toPlainText(), "<b>x</b> %1");
    shown.setHtml(cell.lblContent->text());
    EXPECT_EQ(shown.toPlainText(), "<img src=x> see https://a.example/p. or javascript:alert(1)");
    EXPECT_TRUE(cell.lblContent->text().contains("href=\"https://a.example/p\""));
    EXPECT_FALSE(cell.lblContent->text().contains("href=\"javascript"));

    // With no own number, an empty sender number counts as the own message.
    cell.configure(chatWidgetMsg("", "Me", "x"));
    // Both the missing own number and the sender are empty here, which gives the own message's
    // green.
    EXPECT_EQ(chatWidgetRuns(cell.headerDocument())[0].second, QColor(0x65, 0xd7, 0x7e).rgb());

    QStringList opened;
    // Emitting linkActivated by hand skips the rendered text, so the handler's own choice of
    // schemes is what is tested: of the three addresses, the https one alone reaches openLink.
    cell.openLink = [&](const QUrl& u) { opened << u.toString(); };
    emit cell.lblContent->linkActivated("https://a.example/p");
    emit cell.lblContent->linkActivated("javascript:alert(1)");
    emit cell.lblContent->linkActivated("file:///etc/passwd");
    EXPECT_EQ(opened, QStringList{"https://a.example/p"});
}

TEST(ChatMsgCell, ReuseKeepsNothing)
{
    ChatMsgCellView cell;
    cell.resize(300, 100);
    // isVisible() is false for children of a window that is not shown, so the checks below need
    // the cell on screen.
    cell.show();
    cell.configure(chatWidgetMsg("2001", "Bob", "hello", "text", "10:01"));
    EXPECT_TRUE(cell.lblTime->isVisible());
    EXPECT_TRUE(cell.lblContent->isVisible());
    EXPECT_FALSE(cell.imgEmoji->isVisible());
    // An unknown reaction code shows okHand.
    cell.configure(chatWidgetMsg("2001", "Bob", "[:thumbsUp]", "emoji"));
    // The second message has no time and is a reaction, so both labels the first one filled must
    // disappear from the same cell.
    EXPECT_FALSE(cell.lblTime->isVisible());
    EXPECT_FALSE(cell.lblContent->isVisible());
    EXPECT_TRUE(cell.imgEmoji->isVisible());
    EXPECT_EQ(cell.imgEmoji->pixmap().toImage(), FluentUIEmoji::okHand.image(36).toImage());
    // The code differs from the known [:thumbsup] in one capital letter. This check shows that the
    // match respects case and that the picture above is really the fallback.
    EXPECT_NE(cell.imgEmoji->pixmap().toImage(), FluentUIEmoji::thumbsup.image(36).toImage());
    // Any other type is text.
    cell.configure(chatWidgetMsg("2001", "Bob", "plain", "sticker"));
    EXPECT_TRUE(cell.lblContent->isVisible());
    EXPECT_FALSE(cell.imgEmoji->isVisible());
    EXPECT_EQ(cell.msgItem->content, "plain");
}

TEST(FluentUIEmojiCodes, ExactCodesOnly)
{
    for (const FluentUIEmoji* e : FluentUIEmoji::panelOrder()) {
        // Addresses are compared, not codes: fromCode must hand back the very object listed in the
        // panel order. Callers may therefore compare emoji by pointer.
        EXPECT_EQ(&FluentUIEmoji::fromCode(e->code()), e);
        // A picture that could not be loaded counts as all gray, so a coloured pixel shows that
        // the image is there.
        EXPECT_FALSE(e->image(30).toImage().allGray()) << e->name().toStdString();
    }
    // One exact code, then three near misses: wrong case, no brackets and an empty string all fall
    // back to okHand.
    EXPECT_EQ(&FluentUIEmoji::fromCode("[:thumbsup]"), &FluentUIEmoji::thumbsup);
    for (const char* other : {"[:thumbsUp]", "thumbsup", ""})
        EXPECT_EQ(&FluentUIEmoji::fromCode(other), &FluentUIEmoji::okHand) << other;
}

TEST(EmojiItem, HoverAndClick)
{
    EmojiCollectionViewItem item;
    item.show();
    // The clicks below go through the native window handle, which exists once the window has been
    // shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&item));
    EXPECT_EQ(item.size(), QSize(34, 34));
    // The 30 pixel picture sits in the 34 pixel item with a margin of 2 on each side.
    EXPECT_EQ(item.imgEmoji->geometry(), QRect(2, 2, 30, 30));
    std::vector<QString> clicked;
    item.clickCallback = [&](const FluentUIEmoji& e) { clicked.push_back(e.code()); };
    // Leaving restores the rest colour.
    QEvent leave(QEvent::Leave);
    // The event goes to bgView, since that is the widget whose leaving resets the colour.
    QApplication::sendEvent(item.bgView, &leave);
    EXPECT_EQ(item.background(), QColor(0x18, 0x1b, 0x29));
    // Without an emoji a click does nothing.
    QTest::mouseClick(item.windowHandle(), Qt::LeftButton, {}, QPoint(17, 17));
    // The callback is already set at this point, so the empty list is due to the missing emoji and
    // not to a missing receiver.
    EXPECT_TRUE(clicked.empty());
    item.setEmoji(FluentUIEmoji::thumbsup);
    QTest::mouseClick(item.windowHandle(), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(clicked, std::vector<QString>{"[:thumbsup]"});
    EXPECT_EQ(item.background(), QColor(0x2b, 0x2f, 0x40));
    // A missing picture is reported and gives an empty image, no abort.
    EXPECT_TRUE(FluentUIEmoji::image("nonexistent", 30).toImage().allGray());
}

TEST(MessageBubble, SizesFollowTheText)
{
    const QFontMetricsF fm(chatWidgetFont());
    // Name and text are measured as one string, "Ann:hi". Its width is rounded up to a whole pixel
    // before the fixed 11 are added, so the last glyph is not cut.
    MessageCellView one(MessageType::text, "hi", "Ann");
    EXPECT_EQ(one.height(), 26);
    EXPECT_EQ(one.width(), int(std::ceil(fm.boundingRect("Ann:hi").width())) + 11);

    // No spaces, so there is no word boundary to wrap at. The bubble must still stop at 211 wide
    // and 58 high.
    const QString longLine(300, QLatin1Char('w'));
    MessageCellView wide(MessageType::text, longLine, "Ann");
    EXPECT_EQ(wide.width(), 211);
    EXPECT_EQ(wide.height(), 58);

    QString words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    MessageCellView four(MessageType::text, words, "Ann");
    // Sixty words wrap normally, yet reach the same height of 58 as the unbroken line: the limit
    // does not depend on how the lines break.
    EXPECT_EQ(four.height(), 58);

    MessageCellView emoji(MessageType::emoji, "[:nothing]", "Ann");
    EXPECT_EQ(emoji.height(), 40);
    // A reaction measures the name and colon alone and adds 49 instead of 11, leaving room for the
    // picture, which is drawn here at 30 and not at 36 as in a message row.
    EXPECT_EQ(emoji.width(), int(std::ceil(fm.boundingRect("Ann:").width())) + 49);
    EXPECT_EQ(emoji.imgEmoji->pixmap().toImage(), FluentUIEmoji::okHand.image(30).toImage());

    // Reuse measures anew: a shorter text shrinks the bubble.
    wide.update("ok", "Ann");
    // The same object was 211 by 58 a moment ago, so sizes kept from the long text would show
    // here.
    EXPECT_EQ(wide.height(), 26);
    EXPECT_LT(wide.width(), 100);
    EXPECT_EQ(wide.type(), MessageType::text);
}

TEST(MessageBubble, NameOrangeMessageWhite)
{
    MessageCellView bubble(MessageType::text, "Ann says hi", "Ann");
    const QImage img = bubble.grab().toImage();
    // Pixels are counted in colour bands because smoothed glyph edges blend into the background.
    // An orange of (251, 134, 0) falls in the first band. Blue below 60 against blue above 230
    // keeps a pixel from counting twice.
    int orange = 0, white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 100 && c.green() < 160 && c.blue() < 60)
                ++orange;
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                ++white;
        }
    EXPECT_GT(orange, 5);
    EXPECT_GT(white, 5);
    EXPECT_EQ(img.pixelColor(1, 1), QColor(0x2b, 0x2f, 0x40));
}

TEST(ChatPicker, FiltersAndChoices)
{
    ChatMemberListController picker;
    picker.resize(210, 300);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.list = {{"0", "Everyone"}, {"2001", "bob"}, {"2002", "BOB Lee"}, {"2003", "Carol"}};
    // The choice is set before the rows are built, so the check mark on row 1 tested further down
    // comes from this value.
    picker.selNum.accept("2001");
    picker.refreshList();
    EXPECT_EQ(picker.dataSource().size(), 4u);

    // Typing ignores case; a new list keeps the typed text with case.
    picker.sfSearch->setText("BOB");
    // Typing "BOB" finds both "bob" and "BOB Lee". The refresh below filters with case and keeps
    // just 2002, so the two paths give different results for the same text.
    EXPECT_EQ(picker.dataSource().size(), 2u);
    picker.refreshList();
    ASSERT_EQ(picker.dataSource().size(), 1u);
    EXPECT_EQ(picker.dataSource()[0].first, "2002");
    picker.sfSearch->clear();
    EXPECT_EQ(picker.dataSource().size(), 4u);

    QStringList seen;
    // Subscribing delivers the current value at once, and accepting an equal value is not
    // swallowed. One replay and two accepts therefore make three entries of 2001.
    picker.selNum.asObservable().subscribe(&picker, [&](const QString& v) { seen << v; });
    picker.selNum.accept("2001");
    picker.selNum.accept("2001");
    EXPECT_EQ(seen, (QStringList{"2001", "2001", "2001"}));

    // A click on the row moves the check mark.
    EXPECT_TRUE(picker.cellAt(1)->imgIcon->isVisibleTo(&picker));
    // Row numbers follow dataSource, so Carol is row 3 once the search field has been cleared.
    ChatMemberCell* carol = picker.cellAt(3);
    // The click is sent to the window, so the point inside the row is converted to the picker's
    // coordinates. A y of 16 is the middle of a row 32 high.
    const QPoint at = carol->mapTo(&picker, QPoint(40, 16));
    QTest::mouseClick(picker.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(picker.selNum.value(), "2003");
    EXPECT_EQ(seen.back(), "2003");
    EXPECT_TRUE(picker.cellAt(3)->imgIcon->isVisibleTo(&picker));
    EXPECT_FALSE(picker.cellAt(1)->imgIcon->isVisibleTo(&picker));
    EXPECT_EQ(picker.cellAt(0)->height(), 32);

    // The title takes the place of the search field for a member who is limited to public messages
    // or to the host. A host, or full freedom, brings the search field back.
    const struct {
        ChatAuthority permission;
        bool host;
        bool titleShown;
        QString title;
    } rules[] = {
        {ChatAuthority::publicOnly, false, true, l10n::text("publish_only")},
        {ChatAuthority::privateToHost, false, true, l10n::text("private_toHost")},
        {ChatAuthority::publicOnly, true, false, {}},
        {ChatAuthority::freedom, false, false, {}},
    };
    for (const auto& r : rules) {
        picker.permission = r.permission;
        picker.isHost = r.host;
        // Setting permission and isHost does not show by itself in this test; the call applies
        // them.
        picker.updatePermissionUI();
        EXPECT_EQ(picker.lblTitle->isVisibleTo(&picker), r.titleShown);
        EXPECT_EQ(picker.sfSearch->isVisibleTo(&picker), !r.titleShown);
        if (r.titleShown)
            EXPECT_EQ(picker.lblTitle->text(), r.title);
    }
    // Forbidden leaves both as they were.
    picker.permission = ChatAuthority::forbidden;
    picker.isHost = false;
    picker.updatePermissionUI();
    EXPECT_FALSE(picker.lblTitle->isVisibleTo(&picker));
    EXPECT_TRUE(picker.sfSearch->isVisibleTo(&picker));
}

// Shows one panel per test and replaces its outward calls with recorders: toasts holds the notice
// keys, sent the arguments of each send, loads the number of requests for older messages. Tests
// act on the widgets and then read these. Row visibility depends on the 330 by 420 size set here.
class ChatPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel.toast = [this](QWidget*, const QString& key) { toasts << key; };
        panel.sendMsgCallback = [this](const QString& c, const QString& t, const QString& n, const QString& nick) {
            sent.push_back({c, t, n, nick});
        };
        panel.loadChatLogCallback = [this] { ++loads; };
        panel.resize(330, 420);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    // Texts are numbered from "from", so a negative start gives messages that belong before an
    // existing list: messages(20, -20) runs from "message -20" to "message -1".
    std::vector<MessageItem> messages(int n, int from = 0)
    {
        std::vector<MessageItem> list;
        for (int i = from; i < from + n; ++i)
            list.push_back(chatWidgetMsg("2001", "Bob", QStringLiteral("message %1").arg(i)));
        return list;
    }
    // True when the visible range reaches the end of the list, for example first row 22 with 8
    // visible rows out of 30.
    bool lastRowInView() const
    {
        const auto [first, count] = panel.visibleRows();
        return first + count == int(panel.msgList().size());
    }

    // Members are built from top to bottom and destroyed in reverse, so clock, own number and
    // shortcut setting are in place before the panel exists and are still there while it is
    // destroyed. Keep them above it.
    testsupport::ManualClock clock;
    ptest::OwnNumber own{QStringLiteral("9000")};
    QuickSend quick{std::nullopt};
    ChatController panel;
    QStringList toasts;
    std::vector<std::array<QString, 4>> sent;
    int loads = 0;
};

TEST_F(ChatPanelTest, RowHeights)
{
    panel.reloadMessages({chatWidgetMsg("2001", "Bob", "one line"), chatWidgetMsg("2001", "Bob", "one line", "text", "10:00"),
                          chatWidgetMsg("2001", "Bob", "[:okHand]", "emoji"),
                          chatWidgetMsg("2001", "Bob", "[:okHand]", "emoji", "10:01")});
    // A time line adds 24 to either kind of row: 52 becomes 76 for text and 68 becomes 92 for a
    // reaction. The last check shows that the computed height is also the one the row widget gets.
    EXPECT_EQ(panel.rowHeight(0), 52);
    EXPECT_EQ(panel.rowHeight(1), 76);
    EXPECT_EQ(panel.rowHeight(2), 68);
    EXPECT_EQ(panel.rowHeight(3), 92);
    EXPECT_EQ(panel.cellAt(3)->height(), 92);
}

// Every row holds its whole text as the row draws it: words wrapped at
// their boundaries and an address too long for a line, for every length up
// to the input limit, at three widths of the panel (rows reflow on resize).
TEST_F(ChatPanelTest, RowsHoldTheirWholeTextAtEveryLengthAndWidth)
{
    QString words, address = QStringLiteral("https://example.com/");
    // Each piece is 8 characters long, such as "word001 ", so cutting at every length ends lines
    // inside words, after words and on blanks.
    for (int i = 1; words.size() < panels::chatInputLimit; ++i)
        words += QStringLiteral("word%1 ").arg(i, 3, 10, QLatin1Char('0'));
    // Adds letters without a break. The prefix is 20 characters long, so the first letter added is
    // 'a' + 20, which is 'u'.
    while (address.size() < panels::chatInputLimit)
        address += QLatin1Char('a' + address.size() % 26);
    std::vector<MessageItem> list;
    // Two rows per length: even rows hold words, odd rows the address. Odd lengths of the address
    // also carry a time line, so both row layouts are measured. Short cuts such as "https" are
    // covered too.
    for (int length = 1; length <= panels::chatInputLimit; ++length) {
        list.push_back(chatWidgetMsg("2001", "Bob", words.left(length)));
        list.push_back(chatWidgetMsg("2001", "Bob", address.left(length), "text", length % 2 ? QString("10:01") : QString()));
    }
    panel.reloadMessages(list);
    for (const int width : {330, 480, 760}) {
        panel.resize(width, 620);
        // The rows take their new width after the resize has been processed. Measuring earlier
        // would compare against the previous layout.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return panel.width() == width && panel.cellAt(0)->width() == panel.tableView->viewport()->width(); },
            testsupport::waitBound(2000)));
        for (int row = 0; row < int(list.size()); ++row) {
            const ChatMsgCellView* cell = panel.cellAt(row);
            const ChatContentView* content = cell->lblContent;
            const QTextDocument* drawn = content->document();
            const QString where = QStringLiteral("width %1, %2 characters%3")
                                      .arg(width)
                                      .arg(list[size_t(row)].content.size())
                                      .arg(row % 2 ? QStringLiteral(" (address)") : QString());
            ASSERT_EQ(cell->width(), panel.tableView->viewport()->width()) << where.toStdString();
            ASSERT_EQ(drawn->toPlainText(), list[size_t(row)].content) << where.toStdString();
            // The text is laid out at the width it is shown at, no line wider.
            ASSERT_EQ(qRound(drawn->textWidth()), content->viewport()->width()) << where.toStdString();
            // idealWidth is the widest line actually laid out. It exceeds textWidth when something
            // could not be broken, as a long address would if it wrapped at word boundaries alone.
            ASSERT_LE(drawn->idealWidth(), drawn->textWidth()) << where.toStdString();
            // Its last line is inside the row, and the row is no taller than it needs.
            const int textHeight = int(std::ceil(drawn->size().height()));
            ASSERT_EQ(content->height(), std::max(24, textHeight)) << where.toStdString();
            // QRect's bottom() is top + height - 1, so the last pixel row inside the cell is
            // height - 1.
            ASSERT_LE(content->geometry().bottom(), cell->height() - 1) << where.toStdString();
            ASSERT_EQ(cell->height(), panel.rowHeight(row)) << where.toStdString();
        }
    }
}

TEST_F(ChatPanelTest, ReloadFollowsTheEndAndKeepsTheReader)
{
    // First list after creation: scrolled to its second-to-last row.
    panel.reloadMessages(messages(30));
    EXPECT_FALSE(panel.isRefresh);
    const int afterFirst = panel.tableView->verticalScrollBar()->value();
    EXPECT_GT(afterFirst, 0);

    // Same length: nothing happens.
    panel.isRefresh = true;
    panel.reloadMessages(messages(30));
    EXPECT_FALSE(panel.isRefresh);

    // At the end: a new message scrolls into view now and 100 ms later.
    panel.scrollRowToVisible(29);
    panel.reloadMessages(messages(31));
    EXPECT_TRUE(lastRowInView());
    // The repeated scroll waits on the manual clock, so it runs when the clock is advanced and not
    // by real time.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(rt::Millis(100));
    EXPECT_TRUE(lastRowInView());

    // Reading older messages: a received one does not move the list ...
    panel.tableView->verticalScrollBar()->setValue(200);
    EXPECT_EQ(loads, 0);
    panel.reloadMessages(messages(32));
    EXPECT_EQ(panel.tableView->verticalScrollBar()->value(), 200);
    // ... the user's own one does.
    panel.shouldScroll = true;
    panel.reloadMessages(messages(33));
    EXPECT_TRUE(lastRowInView());
}

TEST_F(ChatPanelTest, TopOfTheListAsksOnePageUntilAnswered)
{
    panel.reloadMessages(messages(30));
    // The scroll bar signals a change of value, so it is moved off zero before it is set to zero.
    // The second round with 5 does the same to show that a repeated arrival asks nothing while
    // isRefresh is set.
    panel.tableView->verticalScrollBar()->setValue(10);
    panel.tableView->verticalScrollBar()->setValue(0);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(panel.isRefresh);
    // The number of rows below the visible ones when the page was requested. With 8 of 30 rows
    // visible it is 22.
    const int below = panel.curCount;
    EXPECT_EQ(below, 30 - panel.visibleRows().second);
    panel.tableView->verticalScrollBar()->setValue(5);
    panel.tableView->verticalScrollBar()->setValue(0);
    EXPECT_EQ(loads, 1);

    // The older page arrives in front: the reader's second-to-last row comes into view.
    auto longer = messages(20, -20);
    const auto current = messages(30);
    longer.insert(longer.end(), current.begin(), current.end());
    panel.reloadMessages(longer);
    EXPECT_FALSE(panel.isRefresh);
    // Counts from the end, which the rows added in front do not shift. With 22 below, the target
    // is 50 - 22 - 2 = 26, the former row 6, second to last of the visible rows 0 to 7.
    const int target = 50 - below - 2;
    const auto [first, count] = panel.visibleRows();
    // Being within the visible range is enough; the exact scroll position is left open.
    EXPECT_LE(first, target);
    EXPECT_GE(first + count - 1, target);

    // No older page: the same list only clears the wait.
    panel.tableView->verticalScrollBar()->setValue(0);
    // A second request is possible because the longer list cleared isRefresh.
    EXPECT_EQ(loads, 2);
    panel.reloadMessages(longer);
    EXPECT_FALSE(panel.isRefresh);

    // A short first list (negative row) is shown without a scroll.
    ChatController fresh;
    fresh.resize(330, 420);
    fresh.show();
    // The second-to-last row of a single message would be 1 - 2 = -1.
    fresh.reloadMessages(messages(1));
    EXPECT_EQ(fresh.msgList().size(), 1u);
    EXPECT_EQ(fresh.tableView->verticalScrollBar()->value(), 0);
}

TEST_F(ChatPanelTest, SendRulesAndShortcuts)
{
    // Blanks keep the button grey; Return shows the notice and sends nothing.
    QTest::keyClicks(panel.txtMsg, "  ");
    EXPECT_FALSE(panel.btnSend->isEnabled());
    EXPECT_EQ(panel.btnSend->textColor(), QColor(0x98, 0x98, 0x98));
    QTest::keyClick(panel.txtMsg, Qt::Key_Return);
    EXPECT_EQ(toasts, QStringList{"empty_content"});
    EXPECT_TRUE(sent.empty());
    // A refused send leaves the input as it was, so the text typed next lands behind these two
    // blanks.
    EXPECT_EQ(panel.txtMsg->toPlainText(), "  ");

    // Blanks around a text are sent as typed; the input empties and greys.
    QTest::keyClicks(panel.txtMsg, "hi ");
    EXPECT_TRUE(panel.btnSend->isEnabled());
    EXPECT_EQ(panel.btnSend->textColor(), QColor(0x01, 0x7a, 0xff));
    QTest::keyClick(panel.txtMsg, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    // The order is content, type, recipient number, recipient name. With nobody chosen, the last
    // two are empty.
    EXPECT_EQ(sent[0], (std::array<QString, 4>{"  hi ", "text", "", ""}));
    EXPECT_TRUE(panel.txtMsg->toPlainText().isEmpty());
    EXPECT_FALSE(panel.btnSend->isEnabled());

    // Unset and 0 behave alike: Return sends and Control+Return breaks the line. 1 swaps the two.
    // An unknown value such as 5 sends with neither, and both keys break the line.
    const struct {
        std::optional<qint64> key;
        bool control;
        bool sends;
    } table[] = {{std::nullopt, false, true}, {std::nullopt, true, false}, {0, false, true}, {0, true, false},
                 {1, false, false},           {1, true, true},             {5, false, false}, {5, true, false}};
    for (const auto& row : table) {
        Settings::setQuickSend(row.key);
        panel.txtMsg->setPlainText("x");
        // setPlainText leaves the cursor at the start, where a line break would give "\nx" instead
        // of the expected "x\n".
        panel.txtMsg->moveCursor(QTextCursor::End);
        sent.clear();
        QTest::keyClick(panel.txtMsg, Qt::Key_Return, row.control ? Qt::ControlModifier : Qt::NoModifier);
        // An unset key is printed as -1, which tells it apart from 0 in a failure message.
        EXPECT_EQ(sent.size(), row.sends ? 1u : 0u) << row.key.value_or(-1) << row.control;
        EXPECT_EQ(panel.txtMsg->toPlainText(), row.sends ? QString() : QStringLiteral("x\n"));
    }
    Settings::setQuickSend(std::nullopt);

    // A private recipient goes with its number and name.
    panel.updateMembers({chatWidgetMember("9000", "Me"), chatWidgetMember("2001", "Bob")}, "2001",
                        ChatAuthority::freedom);
    panel.txtMsg->setPlainText("psst");
    panel.btnSend->click();
    EXPECT_EQ(sent.back(), (std::array<QString, 4>{"psst", "text", "2001", "Bob"}));

    // Without a callback the button does nothing and the key is still taken.
    panel.sendMsgCallback = {};
    panel.txtMsg->setPlainText("x");
    panel.btnSend->click();
    QTest::keyClick(panel.txtMsg, Qt::Key_Return);
    // No line break was added, so the key press was consumed although nothing could be sent.
    EXPECT_EQ(panel.txtMsg->toPlainText(), "x");
}

TEST_F(ChatPanelTest, InputLengthLimit)
{
    panel.txtMsg->setPlainText(QString(590, QLatin1Char('a')));
    panel.txtMsg->moveCursor(QTextCursor::End);
    // A paste is cut to what is left.
    QApplication::clipboard()->setText(QString(200000, QLatin1Char('b')));
    panel.txtMsg->paste();
    // 590 characters leave room for 10, whatever the length of the clipboard text.
    EXPECT_EQ(panel.txtMsg->toPlainText(), QString(590, QLatin1Char('a')) + QString(10, QLatin1Char('b')));
    // Full: typing, a new line and pasting add nothing; deleting works.
    QTest::keyClicks(panel.txtMsg, "c");
    // With the shortcut setting unset, Control+Return would insert a line break, which counts as a
    // character like any other.
    QTest::keyClick(panel.txtMsg, Qt::Key_Return, Qt::ControlModifier);
    panel.txtMsg->paste();
    EXPECT_EQ(panel.txtMsg->toPlainText().size(), 600);
    QTest::keyClick(panel.txtMsg, Qt::Key_Backspace);
    EXPECT_EQ(panel.txtMsg->toPlainText().size(), 599);
    // A selection's room counts: pasting over 20 selected characters puts 21 in.
    QTextCursor cursor = panel.txtMsg->textCursor();
    // Selects 20 characters. After the deletion the text is 599 long, so the room is 1 + 20 = 21.
    cursor.setPosition(100);
    cursor.setPosition(120, QTextCursor::KeepAnchor);
    panel.txtMsg->setTextCursor(cursor);
    panel.txtMsg->paste();
    EXPECT_EQ(panel.txtMsg->toPlainText().size(), 600);
    EXPECT_EQ(panel.txtMsg->toPlainText().mid(100, 21), QString(21, QLatin1Char('b')));
    // 300 Chinese characters already reach the limit.
    panel.txtMsg->setPlainText(QString(300, QChar(0x4e2d)));
    panel.txtMsg->moveCursor(QTextCursor::End);
    QTest::keyClicks(panel.txtMsg, "d");
    EXPECT_EQ(panel.txtMsg->toPlainText().size(), 300);

    // The quick bar's field keeps the same rule.
    QLineEdit quick;
    // The validator has to shorten the paste. Merely rejecting it would leave the field at 590
    // characters instead of 600.
    quick.setValidator(new panels::ChatInputValidator(&quick));
    quick.setText(QString(590, QLatin1Char('a')));
    quick.end(false);
    quick.paste();
    EXPECT_EQ(quick.text(), QString(590, QLatin1Char('a')) + QString(10, QLatin1Char('b')));
    QTest::keyClicks(&quick, "c");
    EXPECT_EQ(quick.text().size(), 600);
}

TEST_F(ChatPanelTest, RecipientsFollowRoleAndPermission)
{
    // One participant of each kind: self, host, plain member, co-host, two entries told apart from
    // a member just by number and name, and one with the scSHARE type. ownRole changes the first
    // entry, so the same room can be seen as host or as member.
    const auto members = [](const QString& ownRole) {
        return std::vector<std::shared_ptr<Participants>>{
            chatWidgetMember("9000", "Me", ownRole),     chatWidgetMember("2001", "Host Ann", "host"),
            chatWidgetMember("2002", "Bob"),             chatWidgetMember("2003", "Co Cid", "cohost"),
            chatWidgetMember("8001", "Device"),          chatWidgetMember("6001", "Screen"),
            chatWidgetMember("2004", "Share", {}, "scSHARE")};
    };
    const auto numbers = [&] {
        QStringList out;
        for (const auto& r : panel.membersNameList)
            out << r.first;
        return out;
    };
    // Host: everyone and all, whatever the permission, with the permission button.
    panel.updateMembers(members("host"), "2002", ChatAuthority::forbidden);
    EXPECT_EQ(numbers(), (QStringList{"0", "2001", "2002", "2003"}));
    // The host's private choice survives even the forbidden permission, since Bob is still in the
    // list.
    EXPECT_EQ(panel.defaultSel(), "2002");
    EXPECT_EQ(panel.lblSendTo->text(), "Bob");
    EXPECT_TRUE(panel.lblPrivate->isVisibleTo(&panel));
    EXPECT_TRUE(panel.btnAuthority->isVisibleTo(&panel));
    EXPECT_FALSE(panel.lblForbidden->isVisibleTo(&panel));

    panel.updateMembers(members({}), "2002", ChatAuthority::publicOnly);
    // Bob drops out because he leads nothing, and with him the choice of 2002, which falls back to
    // "0".
    EXPECT_EQ(numbers(), (QStringList{"0", "2001", "2003"}));
    EXPECT_EQ(panel.defaultSel(), "0");
    EXPECT_EQ(panel.lblSendTo->text(), l10n::text("all_members"));
    EXPECT_FALSE(panel.lblPrivate->isVisibleTo(&panel));
    EXPECT_FALSE(panel.btnAuthority->isVisibleTo(&panel));

    panel.updateMembers(members({}), "0", ChatAuthority::privateToHost);
    // Everyone is no longer offered, so the previous "0" is invalid and the first leader in the
    // list takes its place.
    EXPECT_EQ(numbers(), (QStringList{"2001", "2003"}));
    EXPECT_EQ(panel.defaultSel(), "2001");
    EXPECT_EQ(panel.lblSendTo->text(), "Host Ann");

    // No leader: empty list, "0", the line keeps its text.
    panel.updateMembers({chatWidgetMember("9000", "Me"), chatWidgetMember("2002", "Bob")}, "2001",
                        ChatAuthority::privateToHost);
    EXPECT_TRUE(panel.membersNameList.empty());
    EXPECT_EQ(panel.defaultSel(), "0");
    EXPECT_EQ(panel.lblSendTo->text(), "Host Ann");

    // Forbidden: the notice replaces the input, an open picker closes, lists stay.
    panel.updateMembers(members({}), "2001", ChatAuthority::freedom);
    panel.showMemberPanel();
    ASSERT_NE(panel.memberVC(), nullptr);
    // A copy, so the comparison after the update is against the old content and not the list
    // itself.
    const auto before = panel.membersNameList;
    panel.updateMembers(members({}), "2001", ChatAuthority::forbidden);
    EXPECT_TRUE(panel.lblForbidden->isVisibleTo(&panel));
    EXPECT_FALSE(panel.txtMsg->isVisibleTo(&panel));
    EXPECT_FALSE(panel.toolView->isVisibleTo(&panel));
    EXPECT_EQ(panel.memberVC(), nullptr);
    EXPECT_EQ(panel.membersNameList, before);
    // Because the choice and the list are kept, lifting the ban brings the input back with the
    // same recipient.
    EXPECT_EQ(panel.defaultSel(), "2001");
    panel.updateMembers(members({}), "2001", ChatAuthority::freedom);
    EXPECT_FALSE(panel.lblForbidden->isVisibleTo(&panel));
    EXPECT_TRUE(panel.txtMsg->isVisibleTo(&panel));
}

TEST_F(ChatPanelTest, PickerPopoverAndChoice)
{
    std::vector<std::shared_ptr<Participants>> list{chatWidgetMember("9000", "Me")};
    for (int i = 1; i <= 6; ++i)
        list.push_back(chatWidgetMember(QString::number(2000 + i), QStringLiteral("M%1").arg(i)));
    panel.updateMembers(list, "0", ChatAuthority::freedom);
    panel.showMemberPanel();
    ASSERT_NE(panel.memberVC(), nullptr);
    // Seven entries, Everyone and six members, since the own number is left out. The eighth raises
    // the height from 280 to 300, less than a further row of 32.
    EXPECT_EQ(panel.popover()->size(), QSize(210, 280));
    EXPECT_TRUE(panel.popover()->windowFlags() & Qt::Popup);
    list.push_back(chatWidgetMember("2007", "M7"));
    panel.updateMembers(list, "0", ChatAuthority::freedom);
    // The picker that is already open receives the new list; its size is checked after showing it
    // again.
    EXPECT_EQ(panel.memberVC()->list.size(), 8u);
    panel.showMemberPanel();
    EXPECT_EQ(panel.popover()->size(), QSize(210, 300));

    // Choosing the current recipient again changes nothing; another one reports and closes.
    panel.memberVC()->selNum.accept("0");
    EXPECT_NE(panel.memberVC(), nullptr);
    EXPECT_TRUE(sent.empty());
    panel.memberVC()->selNum.accept("2003");
    // Choosing closes the picker, so a pointer from memberVC() must not be kept across accept().
    EXPECT_EQ(panel.memberVC(), nullptr);
    EXPECT_EQ(panel.defaultSel(), "2003");
    EXPECT_EQ(panel.lblSendTo->text(), "M3");
    EXPECT_TRUE(panel.lblPrivate->isVisibleTo(&panel));
    ASSERT_EQ(sent.size(), 1u);
    // A changed recipient travels through the same callback as a message, with empty content and
    // type and without the name. A receiver has to tell the two apart by that.
    EXPECT_EQ(sent[0], (std::array<QString, 4>{"", "", "2003", ""}));
}

TEST_F(ChatPanelTest, PermissionAndShortcutMenus)
{
    std::vector<ChatAuthority> chosen;
    panel.changeAuthorityCallback = [&](ChatAuthority a) { chosen.push_back(a); };
    const auto list = std::vector<std::shared_ptr<Participants>>{chatWidgetMember("9000", "Me", "host"),
                                                                 chatWidgetMember("2001", "Bob")};
    panel.updateMembers(list, "0", ChatAuthority::publicOnly);
    Menu* menu = panel.authorityMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->numberOfItems(), 4);
    // Entries 1, 2 and 3 stand for publicOnly, privateToHost and forbidden; the expectations below
    // depend on this order.
    EXPECT_EQ(menu->selectedId(), menu->item(1)->id());
    EXPECT_EQ(menu->item(3)->title(), l10n::text("forbidden"));
    // Runs the entry's action with its own id, as a choice would, without opening the menu.
    menu->item(2)->action()(menu->item(2)->id());
    EXPECT_EQ(chosen, std::vector<ChatAuthority>{ChatAuthority::privateToHost});
    // The panel takes over the new permission at once, before any answer from the room.
    EXPECT_EQ(panel.chat_authority, ChatAuthority::privateToHost);
    // The room's answer rebuilds the menu with the check on the reported permission.
    panel.updateMembers(list, "0", ChatAuthority::forbidden);
    // The menu is replaced, not changed, so the earlier pointer is compared here and must not be
    // used any further.
    EXPECT_NE(panel.authorityMenu(), menu);
    EXPECT_EQ(panel.authorityMenu()->selectedId(), panel.authorityMenu()->item(3)->id());

    Menu* quick = panel.quickMenu();
    ASSERT_EQ(quick->numberOfItems(), 2);
    // With the setting unset the first entry is checked, matching Return as the sending key.
    EXPECT_EQ(quick->selectedId(), quick->item(0)->id());
    quick->item(1)->action()(quick->item(1)->id());
    EXPECT_EQ(Settings::quickSend(), 1);
    panel.txtMsg->setPlainText("x");
    QTest::keyClick(panel.txtMsg, Qt::Key_Return);
    // Return now breaks the line, so the text becomes "x\n" and Control+Return then sends it. The
    // fixture's guard clears the stored 1 afterwards.
    EXPECT_TRUE(sent.empty());
    QTest::keyClick(panel.txtMsg, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.size(), 1u);
}

// A language switch relabels the open panel: the input's hint, and "Everyone"
// among the recipients and on the line.
TEST_F(ChatPanelTest, TextsFollowTheLanguage)
{
    panel.updateMembers({chatWidgetMember("9000", "Me", "host"), chatWidgetMember("2002", "Bob")}, "0",
                        ChatAuthority::freedom);
    ASSERT_EQ(panel.defaultSel(), "0");
    // The shown hint is painted anew.
    struct Paints : QObject {
        // Counts paint events and returns false, so the viewport still paints.
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    // A scroll area paints its content on the viewport, so a filter on the text widget itself
    // would miss these events.
    panel.txtMsg->viewport()->installEventFilter(&paints);
    // English comes last: the localizer is shared, and the check after the loop expects its
    // wording.
    for (const char* language : {"zh-Hans", "en"}) {
        // Delivers paints still waiting from earlier changes before the counter is cleared;
        // otherwise they would be credited to the language switch.
        QCoreApplication::processEvents();
        paints.count = 0;
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        QCoreApplication::processEvents();
        EXPECT_GT(paints.count, 0) << language;
        // Read after the switch, so it is the wording of the new language.
        const QString everyone = l10n::text("all_members");
        EXPECT_EQ(panel.lblSendTo->text(), everyone) << language;
        ASSERT_FALSE(panel.membersNameList.empty());
        EXPECT_EQ(panel.membersNameList.front().second, everyone) << language;
        EXPECT_EQ(panel.txtMsg->placeholderText(), l10n::text("input_placeholder1")) << language;
    }
    EXPECT_EQ(panel.lblSendTo->text(), "Everyone");
    panel.txtMsg->viewport()->removeEventFilter(&paints);
}
