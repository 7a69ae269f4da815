#pragma once

// Waits for the animations a widget tree runs (slides, fades, switch toggles)
// to end, however slowly the machine runs them. Endless animations (spinners)
// are left out.

#include "support/WaitBound.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTest>

namespace testsupport {

inline bool animationsRun(const QObject* root)
{
    for (const QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0)
            return true;
    return false;
}

// True once no finite animation under `root` runs (or `root` is gone); what
// their ends trigger has run too.
inline bool waitForAnimations(QObject* root, int boundMs = 5000)
{
    const QPointer<QObject> guard(root);
    return QTest::qWaitFor([&] { return !guard || !animationsRun(guard); }, waitBound(boundMs));
}

// The same over every top-level widget (windows come and go meanwhile).
inline bool waitForAllAnimations(int boundMs = 5000)
{
    return QTest::qWaitFor(
        [] {
            for (const QWidget* w : QApplication::topLevelWidgets())
                if (animationsRun(w))
                    return false;
            return true;
        },
        waitBound(boundMs));
}

} // namespace testsupport
