#pragma once

// Invitation texts in text views: shown as plain text with lines 140 % of the
// font's height; copied without the line break they start and end with.

#include <QString>

class QPlainTextEdit;

void setInvitationText(QPlainTextEdit* view, const QString& text);
// Without the first and the last character; a text shorter than 2 as it is.
QString invitationCopyText(const QString& content);
