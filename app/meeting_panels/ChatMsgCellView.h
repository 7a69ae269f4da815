#pragma once

// One message of the chat list: an optional "HH:mm" line, a header naming
// the sender (and the private mark), then the text with its links or the
// reaction picture. Filling it again keeps nothing of the message before.

#include "meeting_panels/ChatRules.h"

#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QUrl;

class ChatMsgCellView : public QWidget {
    Q_OBJECT
public:
    explicit ChatMsgCellView(QWidget* parent = nullptr);

    void configure(const panels::MessageItem& item);

    QLabel* lblTime;
    QLabel* lblName;
    QLabel* lblContent;
    QLabel* imgEmoji;
    std::optional<panels::MessageItem> msgItem;
    // Opens a checked http/https link; the desktop's browser unless replaced.
    std::function<void(const QUrl&)> openLink;

    // The header as built (its character formats carry the colours).
    const QTextDocument& headerDocument() const { return header_; }
    // Width of the content label for `cellWidth`.
    static int contentWidth(int cellWidth) { return cellWidth - 20; }
    // The wrapped height of `text` at `width` in the chat font.
    static double measureText(const QString& text, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHeader(const panels::MessageItem& item);
    void layoutParts();

    QTextDocument header_;
};
