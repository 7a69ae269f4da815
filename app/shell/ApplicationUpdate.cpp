// The update check.

#include "shell/Application.h"

#include "core/Log.h"
#include "core/LogTypes.h"
#include "core/Tools.h"
#include "kit/base/VersionInfo.h"
#include "shell/UpdateController.h"
#include "shell/UpdateVersion.h"

// Opens the panel only for an object reply with a string versionName that parses and is newer than
// the running version; otherwise it returns without a word to the user.
void Application::checkUpdateStatus(const nlohmann::json& reply)
{
    if (!reply.is_object() || reply.empty())
        return;
    const auto name = reply.find("versionName");
    // The type is checked here because get<std::string>() below throws on any other JSON type.
    if (name == reply.end() || !name->is_string())
        return;
    logProcess(QStringLiteral("检查版本更新") + Tools::jsonString(reply), LogProcessType::other);
    const QString versionName = QString::fromStdString(name->get<std::string>());
    const auto offered = UpdateVersion::parseOffered(versionName);
    const auto running = UpdateVersion::running(appVersionNum(), appBuildNum());
    if (!offered || !running || !offered->isNewerThan(*running))
        return;
    if (showUpdatePanel)
        showUpdatePanel(UpdateVersion::displayText(versionName));
}

void Application::presentUpdatePanel(const QString& offered)
{
    if (updatePanel_)
        return;
    auto panel = std::make_unique<UpdateWindowController>(offered);
    // Kept only when the panel really showed; otherwise the controller dies here and a later offer
    // can try again.
    if (panel->showPanel())
        updatePanel_ = std::move(panel);
}
