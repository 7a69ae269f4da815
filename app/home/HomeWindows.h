#pragma once

// Windows the home flow opens that have no controller of their own: the
// booking window, and the join-company window from the services.

#include "base/SettingsWindows.h"

#include <memory>

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// A booking window: one booking page as its content.
class BookingWindow : public QWidget {
    Q_OBJECT
public:
    explicit BookingWindow(const QString& className, QWidget* parent = nullptr);

    // The page is owned by the window from now on; the former one is deleted.
    void setContent(QWidget* page);
    // Takes the page out of sight without deleting it: it stays a hidden
    // child of the window until it is the content again or the window goes.
    QWidget* takeContent();
    // Only the close button in the title bar; the window closes when a
    // meeting is joined and on log-out.
    void useBookingLooks();
    QWidget* content() const { return content_; }

protected:
    // Holds the content; a window may put its own widgets above it.
    QVBoxLayout* shellLayout() const { return layout_; }

private:
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
};

struct HomeServices;

// A new join-company window from `services`; null where none is bound.
std::unique_ptr<JoinCompanyWindowHost> makeJoinCompanyWindow(const HomeServices& services);
