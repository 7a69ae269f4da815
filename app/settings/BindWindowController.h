#pragma once

// The bind window: a small white dialog without minimise or zoom buttons
// that carries the binding pages (its first page and the pages presented
// over it). It runs as the application's modal window and goes when it
// closes; sign-out and a joined meeting close it.

#include <QDialog>
#include <QPointer>

#include <memory>

class BindWindowCoordinate;

class BindWindowController : public QDialog {
    Q_OBJECT
public:
    explicit BindWindowController(std::shared_ptr<BindWindowCoordinate> coordinate, QWidget* parent = nullptr);
    ~BindWindowController() override;

    // Keeps the coordinator alive while the window lives.
    std::shared_ptr<BindWindowCoordinate> coordinate;

    // The first page: fills the window and becomes the coordinator's root
    // and newest page.
    void setContentViewController(QWidget* page);
    QWidget* contentViewController() const { return content_; }

    // Centred on the primary screen at the small-window size, then run as
    // the application's modal window.
    void runModal();

    // The bind window whose content holds `page` (directly or presented); null if none.
    static BindWindowController* of(QWidget* page);

private:
    QPointer<QWidget> content_;
};
