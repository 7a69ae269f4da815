/*
 * Shows one emoji on a coloured background and hands a click on it to clickCallback. The pointer
 * handlers sit on bgView, which fills the cell, and the picture label lets mouse events through to
 * it. Until setEmoji is called, a click does nothing.
 */
#include "meeting_panels/EmojiCollectionViewItem.h"

#include "core/Log.h"
#include "kit/TrackView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace {
const QColor emojiItemRest(0x18, 0x1b, 0x29);
const QColor emojiItemHover(0x2b, 0x2f, 0x40);
} // namespace

EmojiCollectionViewItem::EmojiCollectionViewItem(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(34, 34);
    bgView = new TrackView(this);
    bgView->setGeometry(0, 0, 34, 34);
    bgView->setAutoFillBackground(true);
    imgEmoji = new QLabel(bgView);
    imgEmoji->setGeometry(2, 2, 30, 30);
    imgEmoji->setAttribute(Qt::WA_TransparentForMouseEvents);
    paintBackground(emojiItemRest);
    // The handlers hold a guarded pointer, so one that runs after the cell is gone does nothing.
    QPointer<EmojiCollectionViewItem> self(this);
    bgView->mouseEnterHandler = [self](QEvent*) {
        if (self)
            self->paintBackground(emojiItemHover);
    };
    bgView->mouseExitHandler = [self](QEvent*) {
        if (self)
            self->paintBackground(emojiItemRest);
    };
    bgView->mouseDownHandler = [self](QMouseEvent*) {
        if (!self || !self->emoji_)
            return;
        // Painted before the callback, so that nothing here touches the cell once the callback has
        // run.
        self->paintBackground(emojiItemHover);
        if (self->clickCallback)
            self->clickCallback(*self->emoji_);
    };
}

void EmojiCollectionViewItem::setEmoji(const FluentUIEmoji& emoji)
{
    // Keeps the address, not a copy: the emoji must outlive its use here.
    emoji_ = &emoji;
    imgEmoji->setPixmap(emoji.image(30));
}

QColor EmojiCollectionViewItem::background() const
{
    return bgView->palette().color(QPalette::Window);
}

void EmojiCollectionViewItem::paintBackground(const QColor& colour)
{
    QPalette pal = bgView->palette();
    pal.setColor(QPalette::Window, colour);
    bgView->setPalette(pal);
}

void EmojiCollectionViewItem::mousePressEvent(QMouseEvent* event)
{
    // Clicks act through the background view only.
    logInfo(QStringLiteral("==========="));
    // Accepted so that the press does not go on to the parent widget.
    event->accept();
}
