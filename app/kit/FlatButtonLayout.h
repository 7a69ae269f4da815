#pragma once

// The enumerations of the flat button and the arrangement of its icon and
// title, kept free of widgets so that the geometry can be checked alone.

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

enum class MouseType { enter, down, exit, up };

enum class ImageTextHorizontalMode { aligned, centered };

enum class ImageTitleLayout { imageOnly, titleOnly, overlay, imageLeft, imageRight, imageTop, imageBottom };

enum class ContentAlignment { leading, center, trailing };

struct FlatButtonLayoutInput {
    QSizeF bounds;
    QMarginsF contentInsets; // left, top, right, bottom
    ImageTitleLayout imageTitleLayout = ImageTitleLayout::overlay;
    qreal imageTitleSpacing = 6.0;
    ContentAlignment horizontalAlignment = ContentAlignment::center;
    ContentAlignment verticalAlignment = ContentAlignment::center;
    ImageTextHorizontalMode imageTextHorizontalMode = ImageTextHorizontalMode::centered;
    QSizeF titleSize; // measured with the button's font; empty title: 0 x 0
    QSizeF iconSize;  // the size of the main image
    bool hasTitle = false;
    bool hasIcon = false; // an image or an alternate image
};

struct FlatButtonLayoutRects {
    QRectF icon;  // the alternate icon shares its origin and size
    QRectF title; // its width is already clipped to the content
    bool iconVisible = false;
    bool titleVisible = false;
};

// Positions in the button's own y-down coordinates. Each side of the content
// rectangle loses both insets of its axis (left + right, top + bottom):
// screens are laid out against this.
FlatButtonLayoutRects layoutRects(const FlatButtonLayoutInput& in);
