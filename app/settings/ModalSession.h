#pragma once

// The application's modal window of the settings area (the bind window):
// while it runs, the other windows of the application take no input. One
// runs at a time. GUI thread.

class QDialog;

namespace ModalSession {

// Shows `dialog` application-modal (without a nested event loop); a session
// already running is ended first. The session ends when the dialog closes.
void run(QDialog* dialog);
// Ends the running session, if one runs: its window closes.
void stop();
bool isRunning();
QDialog* current();

} // namespace ModalSession
