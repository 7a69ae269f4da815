/*
 * Shows one chat message: an optional time line, a name line, then either text or an emoji
 * picture. configure fills the parts from a message and places them, and resizeEvent places them
 * again for a new size. The text view and measureText prepare their documents through the same
 * setupContentDocument, so a height measured without a cell matches what the cell draws. A clicked
 * link passes as a signal from the text view to the cell, which checks it before calling openLink.
 */
#include "meeting_panels/ChatMsgCellView.h"

#include "core/Settings.h"
#include "kit/KitFonts.h"
#include "l10n/Localizer.h"
#include "meeting_panels/FluentUIEmoji.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTextCursor>
#include <QUrl>

namespace {

QFont chatRowFont()
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), 12);
}

// A message's text with its links, blanks kept.
QString chatContentDocumentHtml(const QString& text)
{
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + panels::chatContentHtml(text)
        + QStringLiteral("</span>");
}

// Recolours the first occurrence of part and merges the format, so the font stays. In "To Ann" the
// part "Ann" is found at 3 and positions 3 to 6 are selected. An empty or absent part changes
// nothing.
void chatRowColour(QTextDocument& doc, const QString& part, const QColor& colour)
{
    if (part.isEmpty())
        return;
    const qsizetype at = doc.toPlainText().indexOf(part);
    if (at < 0)
        return;
    QTextCursor cursor(&doc);
    cursor.setPosition(int(at));
    cursor.setPosition(int(at + part.size()), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(colour);
    cursor.mergeCharFormat(f);
}

} // namespace

ChatMsgCellView::ChatMsgCellView(QWidget* parent)
    : QWidget(parent)
    , openLink([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const QFont font = chatRowFont();

    lblTime = new QLabel(this);
    lblTime->setTextFormat(Qt::PlainText);
    lblTime->setAlignment(Qt::AlignCenter);
    lblTime->setFont(font);
    QPalette timePal = lblTime->palette();
    timePal.setColor(QPalette::WindowText, QColor(0x9c, 0x9c, 0x9c));
    lblTime->setPalette(timePal);

    lblName = new QLabel(this);
    lblName->setTextFormat(Qt::RichText);
    lblName->setFont(font);
    lblName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    lblContent = new ChatContentView(this);
    connect(lblContent, &ChatContentView::linkActivated, this, [this](const QString& link) {
        // Links come from other members: only web addresses are opened.
        if (panels::isOpenableChatLink(link) && openLink)
            openLink(QUrl(link));
    });

    imgEmoji = new QLabel(this);
    imgEmoji->hide();
    header_.setDefaultFont(font);
    header_.setDocumentMargin(0);
}

ChatContentView::ChatContentView(QWidget* parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Otherwise the browser would load a clicked link in place of the message; anchorClicked is
    // still emitted.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setFont(chatRowFont());
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { emit linkActivated(url.toString(QUrl::FullyEncoded)); });
}

void ChatContentView::setContent(const QString& content)
{
    ChatMsgCellView::setupContentDocument(*document(), content);
    html_ = chatContentDocumentHtml(content);
}

void ChatContentView::changeEvent(QEvent* event)
{
    // The base class goes first because it puts the widget's font into the document, which the
    // line below then replaces.
    QTextBrowser::changeEvent(event);
    // The widget's font, resolved against its parents', would lay out
    // otherwise than the rows are measured.
    if (event->type() == QEvent::FontChange)
        document()->setDefaultFont(chatRowFont());
}

// Holds the settings that decide line breaks and height. A change made only in the view would make
// rows too tall or too short for their text. The margin is zero because Qt's default would add to
// the measured height.
void ChatMsgCellView::setupContentDocument(QTextDocument& doc, const QString& text)
{
    doc.setDefaultFont(chatRowFont());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    doc.setDefaultTextOption(option);
    doc.setHtml(chatContentDocumentHtml(text));
}

// The width should be the one layoutParts gives the text view, contentWidth of the row's width. It
// is kept at 1 or more because a negative text width turns wrapping off in Qt.
double ChatMsgCellView::measureText(const QString& text, int width)
{
    QTextDocument doc;
    setupContentDocument(doc, text);
    doc.setTextWidth(std::max(1, width));
    return doc.size().height();
}

// A private message names the other side: the recipient if the user sent it, the sender if it was
// received. A public one shows the sender, green for the user's own and blue for others. Names go
// in as plain text and toHtml escapes them, so markup in a nickname is shown literally.
void ChatMsgCellView::buildHeader(const panels::MessageItem& item)
{
    const QString own = Settings::ownNumber().value_or(QString());
    const QString privateWord = l10n::text(QStringLiteral("private"));
    header_.clear();
    QTextCursor cursor(&header_);
    QTextCharFormat base;
    base.setFont(chatRowFont());
    if (item.isPrivate()) {
        const bool mine = item.number == own;
        const QString name = mine ? item.toNickName : item.nickName;
        // One substitution: the name is never read as a format.
        const QString text =
            l10n::text(mine ? QStringLiteral("send_private") : QStringLiteral("recv_private")).arg(name) + privateWord;
        base.setForeground(QColor(0xcd, 0xcd, 0xcd));
        cursor.insertText(text, base);
        chatRowColour(header_, name, palette().color(QPalette::Text));
        chatRowColour(header_, privateWord, QColor(0xfb, 0x86, 0x00));
    } else {
        base.setForeground(item.number == own ? QColor(0x65, 0xd7, 0x7e) : QColor(0x01, 0x7a, 0xff));
        cursor.insertText(item.nickName, base);
    }
    lblName->setText(header_.toHtml());
}

// Can be called again on a used cell: both branches set the picture and the text view, so nothing
// of the previous kind stays visible.
void ChatMsgCellView::configure(const panels::MessageItem& item)
{
    msgItem = item;
    lblTime->setText(item.timeStr);
    buildHeader(item);
    if (item.type == QLatin1String("emoji")) {
        lblContent->hide();
        imgEmoji->setPixmap(FluentUIEmoji::fromCode(item.content).image(36));
        imgEmoji->show();
    } else {
        imgEmoji->hide();
        lblContent->setContent(item.content);
        lblContent->show();
    }
    // Must come before layoutParts, which reserves the top 24 pixels only if the time is visible.
    lblTime->setVisible(!item.timeStr.isEmpty());
    layoutParts();
}

void ChatMsgCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void ChatMsgCellView::layoutParts()
{
    const int w = contentWidth(width());
    int y = 0;
    // Asks about visibility relative to the cell, so the answer is right even before the cell
    // itself is shown.
    if (lblTime->isVisibleTo(this)) {
        lblTime->setGeometry(10, 0, w, 24);
        y = 24;
    }
    lblName->setGeometry(10, y, w, 24);
    y += 24;
    imgEmoji->setGeometry(10, y + 2, 36, 36);
    // The text takes the remaining height less 4 pixels at the bottom. A cell 80 high with a time
    // line starts it at 48 and gives it 80 - 48 - 4 = 28; the minimum is 24.
    lblContent->setGeometry(10, y, w, std::max(24, height() - y - 4));
}
