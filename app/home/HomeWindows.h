#pragma once

// Window shells and stand-in pages of the windows the home flow opens from
// subsystems that have not landed (join page, booking, history, settings,
// projection, room devices). Each shell is a plain top-level
// window with one content page; each stand-in page shows its name.

#include "base/SettingsWindows.h"

#include <memory>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// A booking window: one booking page as its content.
class BookingWindow : public QWidget {
    Q_OBJECT
public:
    explicit BookingWindow(const QString& className, QWidget* parent = nullptr);

    // The page is owned by the shell from now on; the former one is deleted.
    void setContent(QWidget* page);
    // Takes the page out of sight without deleting it: it stays a hidden
    // child of the shell until it is the content again or the shell goes.
    QWidget* takeContent();
    // Only the close button in the title bar; the window closes when a
    // meeting is joined and on log-out.
    void useBookingLooks();
    QWidget* content() const { return content_; }

protected:
    // Holds the content; a shell may put its own widgets above it.
    QVBoxLayout* shellLayout() const { return layout_; }

private:
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
};

namespace home_stub {

class StubPage : public QWidget {
    Q_OBJECT
public:
    explicit StubPage(const QString& className, QWidget* parent = nullptr);
};

// The settings window until the application binds the real one: shows the
// window's name and keeps the selected page in the property "selectedPage".
class StubSetupWindow : public SetupWindowHost {
    Q_OBJECT
public:
    StubSetupWindow();
    void select(int type) override { setProperty("selectedPage", type); }
};

// The join-company window until the application binds the real one: its
// pages show their name.
class StubJoinCompanyWindow : public JoinCompanyWindowHost {
    Q_OBJECT
public:
    StubJoinCompanyWindow();
    QWidget* content() const override { return content_; }
    void showNewPage() override;
    void setContent(QWidget* page) override;

private:
    QPointer<QWidget> content_;
};

} // namespace home_stub

struct HomeServices;

// A new join-company window from `services`, or the stand-in where none is bound.
std::unique_ptr<JoinCompanyWindowHost> makeJoinCompanyWindow(const HomeServices& services);
