#pragma once

// One cell of the meeting page's reaction panel: the emoji's picture over a
// 34 × 34 background that lights up under the pointer; a click sends it.

#include "meeting_panels/FluentUIEmoji.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class TrackView;

class EmojiCollectionViewItem : public QWidget {
    Q_OBJECT
public:
    explicit EmojiCollectionViewItem(QWidget* parent = nullptr);

    // Sets the emoji and shows its picture.
    void setEmoji(const FluentUIEmoji& emoji);
    const FluentUIEmoji* emoji() const { return emoji_; }
    std::function<void(const FluentUIEmoji&)> clickCallback;

    TrackView* bgView;
    QLabel* imgEmoji;

    QColor background() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paintBackground(const QColor& colour);

    const FluentUIEmoji* emoji_ = nullptr;
};
