/*
 * Measures, lays out and paints one chat bubble. The type given at construction decides which
 * children update() fills and shows: a name label with a picture for an emoji, or one BubbleText
 * for everything else. update() measures first, then places the children and fixes the bubble's
 * size to match. Measuring and painting share bubbleFont(); with different fonts the computed size
 * would no longer fit the drawn text.
 */
#include "meeting_panels/MessageCellView.h"

#include "kit/KitFonts.h"
#include "meeting_panels/FluentUIEmoji.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

QFont bubbleFont()
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), 12);
}

const QColor bubbleNameColour(0xfb, 0x86, 0x00);

// "name:" in orange, the rest in white; the last of three lines ends in an ellipsis.
class BubbleText final : public QWidget {
public:
    // Mouse events pass through to the widget beneath, so the text does not swallow clicks meant
    // for the bubble.
    explicit BubbleText(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void setText(const QString& text, qsizetype nameLength)
    {
        text_ = text;
        // QTextLayout breaks lines at the separator, not at a newline. One character replaces one,
        // so nameLength still marks the end of the name.
        text_.replace(QLatin1Char('\n'), QChar::LineSeparator);
        nameLength_ = nameLength;
        QWidget::update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFont font = bubbleFont();
        const QFontMetricsF fm(font);
        QTextLayout layout(text_, font);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // The two ranges meet without overlap: for "Ann:" the name covers positions 0 to 3 and the
        // rest starts at 4.
        QTextLayout::FormatRange name;
        name.start = 0;
        name.length = int(nameLength_);
        name.format.setForeground(bubbleNameColour);
        QTextLayout::FormatRange rest;
        rest.start = int(nameLength_);
        rest.length = int(text_.size() - nameLength_);
        rest.format.setForeground(Qt::white);
        layout.setFormats({name, rest});
        layout.beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width must be set before the next createLine(), as it decides how much text this
            // line takes and where the next begins.
            line.setLineWidth(width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        const int count = layout.lineCount();
        // Up to three lines are drawn as laid out; with five, only the first two are, and the
        // third is drawn by hand below.
        for (int i = 0; i < std::min(count, count > 3 ? 2 : 3); ++i)
            layout.lineAt(i).draw(&painter, QPointF(0, 0));
        if (count <= 3)
            return;
        // The third line: the rest of the text, cut with an ellipsis.
        const QTextLine third = layout.lineAt(2);
        // Takes everything from the third line to the end, not just that line, so the elision sees
        // text that is too long. Separators become spaces to keep it on one line.
        QString tail = text_.mid(third.textStart());
        tail.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QString shown = fm.elidedText(tail, Qt::ElideRight, width());
        painter.setFont(font);
        qsizetype at = third.textStart();
        qreal x = 0;
        const qreal baseline = third.y() + fm.ascent();
        // Orange only where the name reaches into this line.
        for (const QChar ch : shown) {
            // `at` follows the position in text_, which holds because the separators were replaced
            // one for one and the elision cuts only at the right.
            painter.setPen(at < nameLength_ ? bubbleNameColour : QColor(Qt::white));
            painter.drawText(QPointF(x, baseline), QString(ch));
            x += fm.horizontalAdvance(ch);
            ++at;
        }
    }

private:
    QString text_;
    qsizetype nameLength_ = 0;
};

} // namespace

qreal MessageCellView::lineWidth(const QString& text)
{
    // Single-line mode ignores breaks, so this is the unwrapped width even for text with newlines.
    return QFontMetricsF(bubbleFont()).boundingRect(QRectF(0, 0, 0, 20), Qt::TextSingleLine, text).width();
}

qreal MessageCellView::wrappedHeight(const QString& text)
{
    // The 200 here is also the width cap in update(); change them together.
    return QFontMetricsF(bubbleFont())
        .boundingRect(QRectF(0, 0, 200, 0), Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
        .height();
}

MessageCellView::MessageCellView(MessageType type, const QString& content, const QString& nickName, QWidget* parent)
    : QWidget(parent)
    , type_(type)
{
    setGeometry(0, 0, 208, 20);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2b, 0x2f, 0x40));
    setPalette(pal);

    lblName = new QLabel(this);
    lblName->setTextFormat(Qt::PlainText);
    lblName->setAlignment(Qt::AlignCenter);
    lblName->setFont(bubbleFont());
    QPalette namePal = lblName->palette();
    namePal.setColor(QPalette::WindowText, bubbleNameColour);
    lblName->setPalette(namePal);
    imgEmoji = new QLabel(this);
    // update() casts this pointer to BubbleText without a check, so no other widget may be put
    // here.
    lblMessage = new BubbleText(this);
    lblName->hide();
    imgEmoji->hide();
    lblMessage->hide();
    update(content, nickName);
}

void MessageCellView::update(const QString& content, const QString& nickName)
{
    const QString name = nickName + QLatin1Char(':');
    if (type_ == MessageType::emoji) {
        lblName->setText(name);
        imgEmoji->setPixmap(FluentUIEmoji::fromCode(content).image(30));
        const int nameWidth = int(std::ceil(lineWidth(name)));
        lblName->setGeometry(3, 0, nameWidth + 5, 40);
        // For a name 40 wide the label spans 3 to 48, the picture 51 to 81, and the bubble is 89
        // wide.
        imgEmoji->setGeometry(3 + nameWidth + 5 + 3, 5, 30, 30);
        lblName->show();
        imgEmoji->show();
        lblName->raise();
        imgEmoji->raise();
        setFixedSize(nameWidth + 49, 40);
        return;
    }
    const QString text = name + content;
    static_cast<BubbleText*>(lblMessage)->setText(text, name.size());
    // The upper bound goes with the three-line limit of BubbleText, which cuts longer text with an
    // ellipsis.
    const int height = int(std::ceil(std::clamp(wrappedHeight(text), 20.0, 52.0)));
    const int width = int(std::ceil(std::min(lineWidth(text), 200.0)));
    // The label gets 5 more than the measured width, then 3 remain on each side: text 121 wide and
    // 20 high gives a label of 126 and a bubble of 132 by 26. The largest bubble is 211 by 58.
    lblMessage->setGeometry(3, 3, width + 5, height);
    lblMessage->show();
    setFixedSize(width + 11, height + 6);
}
