/*
 * Stands in for the login and home flows: each start logs a line, remembers which flow was started
 * last and, given a window, shows a label there.
 */
#include "support/FakeFlowFactory.h"

#include <QLabel>
#include <QMainWindow>

namespace testsupport {

void FakeFlowFactory::startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>&)
{
    log->add(QStringLiteral("flows.login"));
    shown = Shown::login;
    // A null window still counts as shown. setCentralWidget() takes ownership of the label and
    // deletes the previous one.
    if (mainWindow)
        mainWindow->setCentralWidget(new QLabel(QStringLiteral("login")));
}

void FakeFlowFactory::startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>&,
                                    bool autoLogin)
{
    log->add(QStringLiteral("flows.home autoLogin=%1").arg(autoLogin));
    shown = Shown::home;
    if (mainWindow)
        mainWindow->setCentralWidget(new QLabel(QStringLiteral("home")));
}

void FakeFlowFactory::clearHomeFlow() { log->add(QStringLiteral("flows.clearHome")); }

} // namespace testsupport
