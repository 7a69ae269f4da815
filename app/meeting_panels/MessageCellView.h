#pragma once

// The dark bubble that floats one received or sent chat message over the
// meeting video: "name:" and the text in up to three lines, or "name:" and a
// reaction picture. Its size follows from the text; the meeting page places it.

#include <QWidget>

class QLabel;

enum class MessageType { text, emoji };

class MessageCellView : public QWidget {
    Q_OBJECT
public:
    MessageCellView(MessageType type, const QString& content, const QString& nickName, QWidget* parent = nullptr);

    // Refills a reused bubble of the same kind and measures anew.
    void update(const QString& content, const QString& nickName);

    MessageType type() const { return type_; }
    // Seconds since 1970; kept for the meeting page.
    double createTime = 0;
    bool isDisappear = false;

    QLabel* lblName;
    QLabel* imgEmoji;
    // Paints "name:" in orange and the text in white, three lines at most.
    QWidget* lblMessage;

    // The one-line width and the wrapped height (at 200) of `text` in the bubble font.
    static qreal lineWidth(const QString& text);
    static qreal wrappedHeight(const QString& text);

private:
    MessageType type_;
};
