#pragma once

// What the two time pop views of the room schedule share: the range the user
// marked, its text, and the look of their Confirm and Cancel buttons.

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

class FlatButton;
class QLabel;

using OptionalDate = std::optional<QDateTime>;

// The booked range: forward (last slot later) first start … last end,
// backward last start … first end, the same slot first start … first end.
// Nothing when a date is missing.
std::optional<std::pair<QDateTime, QDateTime>> timeRange(const OptionalDate& firstL, const OptionalDate& firstR,
                                                         const OptionalDate& endL, const OptionalDate& endR);

// "HH:mm~HH:mm N" followed by the localised minute word, N being the range's
// length in whole minutes, or a fixed 30 for one slot; empty when a date is
// missing.
QString rangeText(const OptionalDate& firstL, const OptionalDate& firstR, const OptionalDate& endL,
                  const OptionalDate& endR);
// The first slot alone ("HH:mm~HH:mm 30" and the word); empty when missing.
QString firstSlotText(const OptionalDate& firstL, const OptionalDate& firstR);

// Confirm: white Semibold 12 on #017AFF, #0364CF pressed, radius 4.
void configurePopConfirmButton(FlatButton* button);
// Cancel: #CBCBCB text and 1 pt border on white, radius 4, with its hover rule.
void configurePopCancelButton(FlatButton* button);
// Confirm's fill for a mouse event (enter/up #238BFD, down #0364CF, exit #017AFF).
void applyPopConfirmHover(FlatButton* button, int mouseType);

// The time label both views use.
void configurePopTimeLabel(QLabel* label);
