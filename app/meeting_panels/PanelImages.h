#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The side panels' image `name` at `size` (their own SVGs first, then the
// meeting window's); transparent when there is none.
QPixmap panelImage(const QString& name, const QSize& size);
