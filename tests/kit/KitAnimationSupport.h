#pragma once

// Runs animations to their end at once, so tests need not wait for them.

#include <QAbstractAnimation>
#include <QObject>

// Every running, finite animation under `root` jumps to its end (emitting
// finished). Returns how many there were.
inline int finishKitAnimations(QObject* root)
{
    int count = 0;
    for (auto* animation : root->findChildren<QAbstractAnimation*>()) {
        if (animation->state() != QAbstractAnimation::Running || animation->totalDuration() < 0)
            continue;
        animation->setCurrentTime(animation->totalDuration());
        ++count;
    }
    return count;
}
