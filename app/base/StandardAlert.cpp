#include "base/StandardAlert.h"

#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "l10n/Localizer.h"

void showStandardNotice(AlertPresenter* alerts, const std::optional<QString>& titleKey, const QString& messageKey,
                        const QString& buttonKey, std::function<void()> onConfirm)
{
    if (!alerts)
        return;
    const std::optional<QString> title = titleKey ? std::optional<QString>(l10n::text(*titleKey)) : std::nullopt;
    const QString message = l10n::text(messageKey);
    if (Tools::isBlank(title) && Tools::isBlank(message))
        return;
    const QString button = l10n::text(buttonKey);
    Tools::runOnMain([alerts, title, message, button, onConfirm = std::move(onConfirm)] {
        alerts->showTipsAlert(title, message, button, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 3,
                              400, [onConfirm](AlertClickType type) {
                                  if (type == AlertClickType::confirm && onConfirm)
                                      onConfirm();
                              });
    });
}
