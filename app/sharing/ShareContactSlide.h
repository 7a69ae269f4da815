#pragma once

// The contact picker of the share windows: it slides up over the page's body,
// the header's back button shows and the window's close goes while it shows;
// going back slides it away (it is kept for the next opening) and gives the
// close back.

class FlatButton;
class QWidget;
class ShareScreenWindowController;

void slideUpContactPicker(QWidget* body, QWidget* picker, FlatButton* back, ShareScreenWindowController* shell);
void slideDownContactPicker(QWidget* body, QWidget* picker, FlatButton* back, ShareScreenWindowController* shell);
