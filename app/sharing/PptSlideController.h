#pragma once

// A previous or next slide of a running presentation: the presentation
// programs' scripts first, then the arrow key.

#include <QString>

#include <memory>

class KeyboardSender;
class SlideScriptRunner;

class PptSlideController {
public:
    PptSlideController(std::shared_ptr<SlideScriptRunner> scripts, std::shared_ptr<KeyboardSender> keys);

    // Whether one of the means changed the slide.
    bool previousSlide();
    bool nextSlide();

    static QString powerPointScript(const QString& command);
    static QString keynoteScript(const QString& command);

private:
    bool changeSlide(bool next);

    std::shared_ptr<SlideScriptRunner> scripts_;
    std::shared_ptr<KeyboardSender> keys_;
};
