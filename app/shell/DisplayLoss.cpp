#include "shell/DisplayLoss.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::function<void()>* onLostHandler = nullptr;
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> ending{false};
// How long another thread that saw the loss waits for the main thread to
// end the process.
constexpr std::chrono::seconds kMainThreadEnds{10};

[[noreturn]] void endProcess()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

void end()
{
    if (ending.exchange(true))
        return;
    // An exit() while the work below runs (an X library's own fatal error)
    // ends here too, before any static destructor.
    std::atexit([] { endProcess(); });
    if (onLostHandler && *onLostHandler)
        (*onLostHandler)();
    endProcess();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (!onLostHandler || !DisplayLoss::isLossReport(message))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        end(); // returns only while the end already runs (exit() then ends as above)
        return;
    }
    // The report came from another thread's use of the display: the main
    // thread ends the process, and this one waits for it.
    QMetaObject::invokeMethod(app, [] { end(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(kMainThreadEnds);
    endProcess();
}

} // namespace

DisplayLoss::DisplayLoss(std::function<void()> onLost)
{
    onLostHandler = new std::function<void()>(std::move(onLost));
    previousHandler = qInstallMessageHandler(onMessage);
}

DisplayLoss::~DisplayLoss()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    delete onLostHandler;
    onLostHandler = nullptr;
}

bool DisplayLoss::isLossReport(const QString& message)
{
    return message.startsWith(QLatin1String("The X11 connection broke"));
}
