/*
 * Sets a text with widened line spacing and trims a text for copying.
 */
#include "kit/InvitationText.h"

#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCursor>

void setInvitationText(QPlainTextEdit* view, const QString& text)
{
    // The text goes first, since setPlainText replaces the blocks the format applies to.
    view->setPlainText(text);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

QString invitationCopyText(const QString& content)
{
    if (content.size() < 2)
        return content;
    // "\nabc\n" gives "abc"; two characters give an empty text.
    return content.mid(1, content.size() - 2);
}
