#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The page's own image `name` at `size`, else the meeting window's; transparent when neither has it.
QPixmap controllerImage(const QString& name, const QSize& size);
