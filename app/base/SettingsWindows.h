#pragma once

// The settings area's windows as the home and contacts pages open them. The
// settings subsystem implements them; the shell binds their factories into
// the pages' services. GUI thread.

#include <QWidget>

// The settings window (SetupWindowController). Its opener keeps it while it
// lives and reuses it; closing it lets the opener release it.
class SetupWindowHost : public QWidget {
public:
    using QWidget::QWidget;

    // Shows a page as a click on its menu button does; `type` is the page's
    // raw value (0 profile, 1 general, 2 meeting, 3 voice, 4 video, 5 about).
    virtual void select(int type) = 0;
};

// The join-company window (JoinCompanyWindowController). Each opener keeps
// one and puts a fresh join page into it at every opening.
class JoinCompanyWindowHost : public QWidget {
public:
    using QWidget::QWidget;

    // The page shown; null when there is none.
    virtual QWidget* content() const = 0;
    // Replaces the page shown (deleting it) by a new join page.
    virtual void showNewPage() = 0;
    // Takes the page out and deletes it; null leaves the window empty.
    virtual void setContent(QWidget* page) = 0;
};
