#pragma once

// The short text toast of the side panels: the localised text of `key` over
// `view`, gone after 2 seconds. Tests replace it to record the keys.

#include <QString>

#include <functional>

class QWidget;

using PanelToast = std::function<void(QWidget* view, const QString& key)>;

// Black at alpha 0.75, white system font of 15, centred, 2.0 s.
void showPanelToast(QWidget* view, const QString& key);
