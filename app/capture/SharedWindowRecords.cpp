#include "capture/SharedWindowDescriptor.h"
#include "capture/SharedWindowState.h"

#include "capture/WindowGeometry.h"

namespace {

QString sharedWindowFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString SharedWindowDescriptor::description() const
{
    return QStringLiteral("SharedWindowDescriptor(\n    windowID: ") + QString::number(windowID_) +
           QStringLiteral(",\n    pid: ") + QString::number(pid_) + QStringLiteral(",\n    title: \"") + title_ +
           QStringLiteral("\",\n    frame: ") + WindowGeometry::rectString(frame_) + QStringLiteral("\n)");
}

QVariantMap SharedWindowDescriptor::dictionaryRepresentation() const
{
    return {{QStringLiteral("winID"), qlonglong(windowID_)},
            {QStringLiteral("pid"), qlonglong(pid_)},
            {QStringLiteral("title"), title_},
            {QStringLiteral("rect"), frame_}};
}

QString SharedWindowState::description() const
{
    QString text = QStringLiteral("SharedWindowState(\n    sourceWindowID: ") + QString::number(sourceWindowID_) +
                   QStringLiteral(",\n    activeWindowID: ") + QString::number(activeWindowID_) +
                   QStringLiteral(",\n    pid: ") + QString::number(pid_) + QStringLiteral(",\n    title: \"") + title_ +
                   QStringLiteral("\",\n    frame: ") + WindowGeometry::rectString(frame_) +
                   QStringLiteral(",\n    isOnScreen: ") + sharedWindowFlag(isOnScreen_) +
                   QStringLiteral(",\n    isMinimized: ") + sharedWindowFlag(isMinimized_) +
                   QStringLiteral(",\n    isClosed: ") + sharedWindowFlag(isClosed_) +
                   QStringLiteral(",\n    isFullscreen: ") + sharedWindowFlag(isFullscreen_) +
                   QStringLiteral(",\n    isPresentationMode: ") + sharedWindowFlag(isPresentationMode_) +
                   QStringLiteral(",\n    replacementWindow: ");
    text += replacementWindow_ ? replacementWindow_->description() : QStringLiteral("nil");
    text += QStringLiteral("\n)");
    return text;
}
