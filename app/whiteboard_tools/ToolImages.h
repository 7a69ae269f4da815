#pragma once

// The tool bar's and the panels' images, drawn from the library's SVG
// resources. A name ending in "_hover" or "_disable" without an image of its
// own is its base image in the selection blue or in grey.

#include <QPixmap>
#include <QSize>
#include <QString>

QPixmap toolImage(const QString& name, const QSize& size);
