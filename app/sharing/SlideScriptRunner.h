#pragma once

// Runs a script that drives a presentation program; true when it reports
// that the slide changed.

#include <QString>

class SlideScriptRunner {
public:
    virtual ~SlideScriptRunner();
    virtual bool run(const QString& source) = 0;
};

// This desktop has no scripting host for presentation programs: every script
// answers false, so slides fall to the arrow keys.
class DesktopSlideScriptRunner final : public SlideScriptRunner {
public:
    bool run(const QString& source) override;
};
