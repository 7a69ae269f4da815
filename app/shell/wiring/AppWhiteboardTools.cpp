/*
 * Lets the meeting page drive a ToolController through the ToolBar interface. Events travel
 * outward: the constructor hooks the controller's callbacks, and each hook passes the event to the
 * callback of the same name on the adapter. Commands and questions travel inward as direct calls
 * on the controller, except those about the bubble, which go to static functions of
 * BubbleMenuController. bindWhiteboardTools puts the factories for the bar and for its window into
 * the page's services.
 */
#include "shell/wiring/AppWhiteboardTools.h"

#include "meeting_controller/SharePorts.h"
#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/HighLightPenPanel.h"
#include "whiteboard_tools/PenPanel.h"
#include "whiteboard_tools/ShapePanel.h"
#include "whiteboard_tools/TextPanel.h"
#include "whiteboard_tools/ToolController.h"

#include "kit/FlatButton.h"

#include <QPointer>

namespace {

class WhiteboardToolBar final : public ToolBar {
public:
    WhiteboardToolBar() : controller_(new ToolController)
    {
        ToolController& c = *controller_;
        // The hooks test the adapter's own callback when the event happens, not now, so the page
        // may set, replace or clear its callbacks at any time after construction. Each hook holds
        // a raw this, which is why the destructor has to unhook them.
        c.btnClickCallback = [this](ToolButtonClickType type, const QString& text) {
            if (btnClickCallback)
                btnClickCallback(type, text);
        };
        c.mouseEnterCallback = [this](QEvent*) {
            if (mouseEnterCallback)
                mouseEnterCallback();
        };
        c.mouseExitCallback = [this](QEvent*) {
            if (mouseExitCallback)
                mouseExitCallback();
        };
        c.overlayMouseEnterCallback = [this](QEvent*) {
            if (overlayMouseEnterCallback)
                overlayMouseEnterCallback();
        };
        c.overlayMouseExitCallback = [this](QEvent*) {
            if (overlayMouseExitCallback)
                overlayMouseExitCallback();
        };
        c.overlayCloseCallback = [this] {
            if (overlayCloseCallback)
                overlayCloseCallback();
        };
    }
    ~WhiteboardToolBar() override
    {
        // Unhooked before the delete, because an event raised while the controller is being
        // destroyed would otherwise call into an adapter that is itself half destroyed. The
        // controller may already be gone, hence the test.
        if (controller_)
            controller_->clearCallbacks();
        delete controller_.data();
    }

    QWidget* view() override { return controller_; }
    void setupTools(bool layout, bool isDark, bool isRemark) override
    {
        controller_->setupTools(layout ? 1 : 0, isDark, isRemark);
    }
    void setButtonEnabled(const QString& type, bool enabled) override { controller_->setButtonEnabled(type, enabled); }
    void setDark(bool dark) override { controller_->updateDark(dark); }
    const QObject* currentSelBtn() const override { return controller_->currentSelBtn(); }
    const QObject* mouseButton() const override { return controller_->mouseButton(); }
    const QObject* laserButton() const override { return controller_->laserButton(); }
    bool isPointerToolSelected() const override { return controller_->isPointerToolSelected(); }
    void hideColorPickers() override { controller_->hideColorPickers(); }
    std::vector<QRect> shownColorPickerFrames() const override
    {
        // Skips null panels, panels without a picker and pickers that are not shown or have no
        // window, so the list is empty when no colour picker is open. frameGeometry includes the
        // window manager's frame, which geometry would leave out.
        std::vector<QRect> frames;
        for (SwatchPanel* panel : controller_->panels())
            if (ColorPickerPanelController* picker = panel ? panel->colorPickerPanel() : nullptr;
                picker && picker->isShow && picker->window())
                frames.push_back(picker->window()->frameGeometry());
        return frames;
    }
    std::optional<QRect> bubbleFrame() const override
    {
        // The bubble is found through a static function, not through this bar's controller, so the
        // answer does not depend on which tool bar is asked.
        if (QWidget* bubble = BubbleMenuController::bubbleWindow(); bubble && bubble->isVisible())
            return bubble->frameGeometry();
        return std::nullopt;
    }
    void dismissBubble() override { BubbleMenuController::dismiss(true); }

private:
    QPointer<ToolController> controller_;
};

} // namespace

namespace wiring {

void bindWhiteboardTools(ShareServices& services)
{
    services.makeToolBar = [] { return std::make_unique<WhiteboardToolBar>(); };
    // Each call makes a new window, given an 800 by 64 rectangle at the origin. It goes out as a
    // raw pointer that nothing here keeps, whereas the bar above goes out in a unique_ptr.
    services.makeToolWindow = [] { return new DraggableWindow(QRect(0, 0, 800, 64)); };
}

} // namespace wiring
