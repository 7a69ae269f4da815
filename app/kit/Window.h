#pragma once

// The borderless, transparent window of the popup menu. It keeps a rounded
// background as its real content and places the view it is given inside
// it, with the look's corner radius, colour, shadow and insets.

#include "kit/Configuration.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>

class RoundedRectangleView;

class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(std::shared_ptr<Configuration> configuration, QWidget* parent = nullptr);

    // The caller's view, never the background.
    QWidget* contentView() const { return childContentView_; }
    // Null is ignored, and so is the view already shown. A replaced view is
    // handed back to the caller: unparented and hidden, not deleted.
    void setContentView(QWidget* view);
    RoundedRectangleView* backgroundView() const { return backgroundView_; }
    // The window shows only the content's rounded shape and, with a shadow,
    // a one-pixel ring of the shadow colour round it: without a compositor
    // the clear insets would paint black.
    QRegion shapeRegion() const;
    const std::shared_ptr<Configuration>& configuration() const { return configuration_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateMask();

    QPointer<QWidget> childContentView_;
    RoundedRectangleView* backgroundView_ = nullptr;
    std::shared_ptr<Configuration> configuration_;
};

// Gives the application's main window its fixed look and keeps its title
// in the current language.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    explicit MainWindowController(QWidget* window, QObject* parent = nullptr);

    QWidget* window() const { return window_; }
    void windowDidLoad();

private:
    QPointer<QWidget> window_;
};
