#pragma once

// One message of the chat list: an optional "HH:mm" line, a header naming
// the sender (and the private mark), then the text with its links or the
// reaction picture. Filling it again keeps nothing of the message before.

#include "meeting_panels/ChatRules.h"

#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QUrl;

// The text of a message: selectable, its links clickable, wrapped at word
// boundaries and inside a word too long for a line, so that every character
// is drawn. Its document is laid out as `ChatMsgCellView::measureText` measures.
class ChatContentView : public QTextBrowser {
    Q_OBJECT
public:
    explicit ChatContentView(QWidget* parent = nullptr);

    // The message as rich text, as last set.
    const QString& text() const { return html_; }
    void setContent(const QString& content);

signals:
    // A click on a link: its address as written in the message.
    void linkActivated(const QString& link);

protected:
    void changeEvent(QEvent* event) override;

private:
    QString html_;
};

class ChatMsgCellView : public QWidget {
    Q_OBJECT
public:
    explicit ChatMsgCellView(QWidget* parent = nullptr);

    void configure(const panels::MessageItem& item);

    QLabel* lblTime;
    QLabel* lblName;
    ChatContentView* lblContent;
    QLabel* imgEmoji;
    std::optional<panels::MessageItem> msgItem;
    // Opens a checked http/https link; the desktop's browser unless replaced.
    std::function<void(const QUrl&)> openLink;

    // The header as built (its character formats carry the colours).
    const QTextDocument& headerDocument() const { return header_; }
    // Width of the content label for `cellWidth`.
    static int contentWidth(int cellWidth) { return cellWidth - 20; }
    // The height of `text` laid out as the row draws it at `width`.
    static double measureText(const QString& text, int width);
    // Lays out `text` in `doc` as a row shows it (font, wrapping, links).
    static void setupContentDocument(QTextDocument& doc, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHeader(const panels::MessageItem& item);
    void layoutParts();

    QTextDocument header_;
};
