#pragma once

// The window of the meeting's invitation panel: only the close button in
// its title bar, white, and moved by dragging anywhere on its background.
// The meeting controller makes it, puts the panel in it and shows it.

#include <QPointer>
#include <QWidget>

class InviteWindowController : public QWidget {
    Q_OBJECT
public:
    explicit InviteWindowController(QWidget* parent = nullptr);

    // The page is owned by the window from now on; the former one is deleted.
    void setContent(QWidget* page);
    QWidget* content() const { return content_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> content_;
};
