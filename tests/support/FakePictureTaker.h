#pragma once

// The avatar picker for tests of the pages that open it: records each
// opening; the test confirms or cancels it.

#include "base/PictureTaker.h"

#include <QList>

#include <utility>
#include <vector>

namespace testsupport {

class FakePictureTaker final : public PictureTaker {
public:
    void begin(QWidget* window, const Options& options, Completion done) override
    {
        windows << window;
        opened.push_back(options);
        completion = std::move(done);
    }
    void finish(int returnCode, const PickedPicture& picked = {})
    {
        auto done = std::move(completion);
        completion = {};
        if (done)
            done(returnCode, picked);
    }
    QList<QWidget*> windows;
    std::vector<Options> opened;
    Completion completion;
};

} // namespace testsupport
