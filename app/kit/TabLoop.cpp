/*
 * Keeps Tab and Shift+Tab within a list of fields by means of one event filter shared by them all.
 * The filter belongs to the first field, so the loop ends when that field is destroyed; the others
 * may go earlier and are skipped. The list must hold no null pointers when it is installed.
 */
#include "kit/TabLoop.h"

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

class TabLoopFilter final : public QObject {
public:
    TabLoopFilter(const QList<QWidget*>& fields, QObject* parent) : QObject(parent)
    {
        for (QWidget* f : fields)
            fields_.append(f);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
            return false;
        const qsizetype at = fields_.indexOf(qobject_cast<QWidget*>(watched));
        if (at < 0)
            return false;
        // Going back can arrive as Backtab or as Tab with Shift held.
        const bool back = key == Qt::Key_Backtab || (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier);
        const qsizetype n = fields_.size();
        for (qsizetype step = 1; step < n; ++step) {
            // Stepping back adds n - step to avoid a negative index: with 4 fields, from 0, step 1
            // gives (0 + 3) % 4 = 3, the last.
            QWidget* next = fields_[(at + (back ? n - step : step)) % n];
            if (next && next->isVisible() && next->isEnabled()) {
                next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
        }
        // No other field can take the focus: the key is still consumed, so the focus stays here.
        return true;
    }

private:
    QList<QPointer<QWidget>> fields_;
};

} // namespace

void installTabLoop(const QList<QWidget*>& fields)
{
    if (fields.isEmpty())
        return;
    auto* filter = new TabLoopFilter(fields, fields.first());
    for (QWidget* f : fields)
        f->installEventFilter(filter);
}
