#pragma once

// The own window of a detached side-panel page (chat or members). A slim
// header carries the operations button whose menu puts the page back into
// the side panel; the window manager's frame holds no widgets on X11.

#include "meeting_panels/PanelWindow.h"

#include <QPointer>

#include <functional>
#include <memory>

class FlatButton;
class Menu;

class SeperateWindowController : public PanelWindow {
    Q_OBJECT
public:
    explicit SeperateWindowController(QWidget* parent = nullptr);
    ~SeperateWindowController() override;

    std::function<void()> combineWindowCallback;
    virtual std::unique_ptr<Menu> makeCombineMenu();
    Menu* combineMenu() const { return combineMenu_.get(); }

    // Puts `page` into the window (reparented); the previous page is handed back hidden.
    void setContentPanel(QWidget* page);
    QWidget* contentPanel() const { return page_; }

    QWidget* header;
    FlatButton* btnOpr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();

    std::unique_ptr<Menu> combineMenu_;
    QPointer<QWidget> page_;
};
