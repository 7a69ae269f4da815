/*
 * A small frameless window with a label and a stop button, which paints its own dark ground and
 * orange dot. Its size follows the texts, so a language change and placeUnder() both resize it,
 * and each resize cuts the window's shape anew.
 */
#include "sharing/TouchControlMark.h"

#include "kit/AboveFullScreen.h"
#include "l10n/Localizer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

TouchControlMark::TouchControlMark(std::function<void()> stop)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("TouchControlMark"));
    // Together with the no-focus flag above, this keeps the mark from taking the focus off the
    // window being used.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("ZuvanorTouch touch control"));
    // Under the share bar, also over a focused full-screen window.
    AboveFullScreen::setKept(this);
    auto* layout = new QHBoxLayout(this);
    // The left margin of 20 leaves room for the painted dot, which spans 7 to 15 (centre 11,
    // radius 4).
    layout->setContentsMargins(20, 6, 8, 6);
    layout->setSpacing(10);
    lblTips = new QLabel(this);
    QFont font = lblTips->font();
    font.setPixelSize(13);
    lblTips->setFont(font);
    lblTips->setStyleSheet(QStringLiteral("color: white;"));
    btnStop = new QPushButton(this);
    btnStop->setFont(font);
    btnStop->setCursor(Qt::PointingHandCursor);
    btnStop->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #F2453D; border: none;"
                                          " border-radius: 4px; padding: 4px 10px; }"
                                          "QPushButton:hover { background: #D93A33; }"));
    layout->addWidget(lblTips);
    layout->addWidget(btnStop);
    connect(btnStop, &QPushButton::clicked, this, [stop = std::move(stop)] {
        if (stop)
            stop();
    });
    // With `this` as context the connection ends with the widget.
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { setupLanguage(); });
    setupLanguage();
}

TouchControlMark::~TouchControlMark() = default;

void TouchControlMark::setupLanguage()
{
    lblTips->setText(l10n::text(QStringLiteral("touch_control_on")));
    btnStop->setText(l10n::text(QStringLiteral("touch_control_stop")));
    // The new texts may be wider or narrower; a changed size also renews the mask through
    // resizeEvent.
    adjustSize();
}

void TouchControlMark::placeUnder(const QRect& bar)
{
    adjustSize();
    // QRect::bottom() is the last row inside the bar. A bar with top 0 and height 40 has bottom
    // 39, so the mark starts at 39 + 1 + 4 = 44.
    move(bar.center().x() - width() / 2, bar.bottom() + 1 + kGap);
}

void TouchControlMark::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Shaped: round corners without a compositor.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    // The corner radius of 6 has to match the one in paintEvent, or the mask would cut into the
    // painted ground or show its corners.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TouchControlMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x33, 0x33, 0x33));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // The orange of the share border: the desktop is not only the user's now.
    painter.setBrush(QColor(0xFA, 0x9F, 0x00));
    const qreal r = 4;
    painter.drawEllipse(QPointF(11, height() / 2.0), r, r);
}
