/*
 * Keeps a process-wide list of widgets without owning them; each function reaches it through
 * captureExclusionList(), which first drops the entries of destroyed widgets.
 */
#include "kit/CaptureExclusion.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace {

std::vector<QPointer<QWidget>>& captureExclusionList()
{
    static std::vector<QPointer<QWidget>> list;
    // A QPointer turns null when its widget dies, so after this pass no entry is null and
    // windows() returns live pointers only.
    std::erase_if(list, [](const QPointer<QWidget>& w) { return w.isNull(); });
    return list;
}

} // namespace

namespace CaptureExclusion {

void add(QWidget* window)
{
    if (!window || contains(window))
        return;
    captureExclusionList().emplace_back(window);
}

void remove(QWidget* window)
{
    std::erase_if(captureExclusionList(), [window](const QPointer<QWidget>& w) { return w == window; });
}

bool contains(const QWidget* window)
{
    for (const auto& w : captureExclusionList())
        if (w == window)
            return true;
    return false;
}

QList<QWidget*> windows()
{
    QList<QWidget*> result;
    for (const auto& w : captureExclusionList())
        result.append(w.data());
    return result;
}

} // namespace CaptureExclusion
