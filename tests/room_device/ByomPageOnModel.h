#pragma once

// The room-device page as the tab bar opens it, on a model of the test's.

#include "room_device/ByomController.h"
#include "room_device/ByomWindowController.h"
#include "room_device/ExtensionActivator.h"
#include "room_device/HostAppModel.h"
#include "support/AnimationWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace roomdevicetest {

// The model's activator over the extensions in `folder` (an empty folder:
// the activation fails at once and starts nothing); `adjust` may change the
// other options.
inline std::function<std::unique_ptr<ExtensionActivator>()>
activatorIn(const QString& folder, std::function<void(ExtensionActivator::Options&)> adjust = {})
{
    return [folder, adjust] {
        auto options = ExtensionActivator::defaultOptions();
        options.extensionsFolder = folder;
        if (adjust)
            adjust(options);
        return std::make_unique<ExtensionActivator>(options);
    };
}

// A new page on `model` as the window's content, shown, its load's switch
// report done; `prepare` sets the page's hooks first.
inline ByomController* showPage(ByomWindowController& window, const std::shared_ptr<HostAppModel>& model,
                                const std::function<void(ByomController&)>& prepare = {})
{
    auto* page = new ByomController();
    page->byomHostModel = model;
    page->installVirtualAudioDriver = [] {};
    if (prepare)
        prepare(*page);
    window.setContentViewController(page);
    window.resize(375, 667);
    window.show();
    EXPECT_TRUE(testsupport::waitForAnimations(&window));
    return page;
}

} // namespace roomdevicetest
