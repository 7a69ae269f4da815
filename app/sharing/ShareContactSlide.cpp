/*
 * Slides the contact picker over a page's body and away again, switching the back button and the
 * window's close in opposite directions each time; a null shell is skipped.
 */
#include "sharing/ShareContactSlide.h"

#include "sharing/ShareScreenWindowController.h"

#include "kit/FlatButton.h"
#include "kit/PresentationAnimators.h"

#include <QPointer>

void slideUpContactPicker(QWidget* body, QWidget* picker, FlatButton* back, ShareScreenWindowController* shell)
{
    back->setEnabled(true);
    back->show();
    if (shell)
        shell->setUserClosable(false);
    picker->setAutoFillBackground(true);
    Presentation::present(body, picker, std::make_shared<SlideUpAnimator>());
}

void slideDownContactPicker(QWidget* body, QWidget* picker, FlatButton* back, ShareScreenWindowController* shell)
{
    if (picker) {
        QPointer<QWidget> kept = picker;
        QPointer<QWidget> host = body;
        // The picker returns to the body once the dismissal is over, when either may have been
        // deleted, so both are held weakly.
        Presentation::dismiss(kept, [kept, host] {
            if (kept && host)
                kept->setParent(host);
        });
    }
    back->hide();
    back->setEnabled(false);
    if (shell)
        shell->setUserClosable(true);
}
