/*
 * Keeps the one running dialog in a shared guarded pointer, which run() sets and which stop() or
 * the dialog's finished signal clears; it also turns null when the dialog is deleted.
 */
#include "settings/ModalSession.h"

#include <QDialog>
#include <QPointer>

namespace ModalSession {

namespace {
QPointer<QDialog>& running()
{
    static QPointer<QDialog> dialog;
    return dialog;
}
} // namespace

void run(QDialog* dialog)
{
    if (!dialog)
        return;
    if (running() && running() != dialog)
        stop();
    running() = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        // A late finish of an earlier dialog must not clear a newer session.
        if (running() == dialog)
            running() = nullptr;
    });
    // open() would make it window-modal to its parent; the session covers the application.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void stop()
{
    QPointer<QDialog> dialog = running();
    // Cleared before close(), so handlers that run during the close already find no session.
    running() = nullptr;
    if (dialog)
        dialog->close();
}

bool isRunning()
{
    return running() && running()->isVisible();
}

QDialog* current()
{
    return running();
}

} // namespace ModalSession
