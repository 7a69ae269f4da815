#pragma once

// The clear button of the text pages: a hidden 25 x 25 FlatButton with the
// "icon_cancel_black" image that shows while its field holds text typed by
// the user, and empties the field when clicked.

class FlatButton;
class QLineEdit;
class QWidget;

// A new hidden clear button on `parent`: no title, clear backgrounds.
FlatButton* makeClearButton(QWidget* parent);
// Shows and enables, or hides and disables, the button.
void showClearButton(FlatButton* button);
void hideClearButton(FlatButton* button);
// Empties the field, tells the field's edit stream (textEdited with "") so
// bindings see the empty text, and hides the button.
void clearTextField(QLineEdit* field, FlatButton* button);
// Wires `button` to `field`: shown and hidden by the field's showClear and
// hideClear, clearing it on click (one per 500 ms). The field must be a
// ClearingTextField.
void attachClearButton(QLineEdit* field, FlatButton* button);
