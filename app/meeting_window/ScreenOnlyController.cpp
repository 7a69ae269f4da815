/*
 * Builds a page with a title, a line of explanation, a share button and the host's name, stacked
 * around the vertical middle. The constructor styles the button, fills in the localised texts and
 * connects taps and language changes. updateShareState brings the meeting's state: it stores the
 * source, host and callback, then picks the explanation and whether the button works. Sizes come
 * from layoutPage, which runs on a resize and whenever refreshTexts has measured the button's
 * title again.
 */
#include "meeting_window/ScreenOnlyController.h"

#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "meeting_window/MeetingImages.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>

#include <cmath>

const QColor ScreenOnlyController::shareColor(0x27, 0xC1, 0x29);
const QColor ScreenOnlyController::disabledColor(0x4D, 0x4D, 0x4D);

namespace {

QLabel* screenOnlyLabel(QWidget* parent, qreal pixels, const QColor& colour)
{
    auto* label = new QLabel(parent);
    // Names of participants end up in these labels, so any markup in them has to show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), pixels));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

QColor screenOnlyActive(QColor c)
{
    // The colour comes in by value, so shareColor itself stays opaque.
    c.setAlphaF(0.8f);
    return c;
}

} // namespace

// containerView has to stay declared before the labels and the button: members are initialised in
// the order of declaration, and these take it as their parent.
ScreenOnlyController::ScreenOnlyController(QWidget* parent)
    : QWidget(parent),
      containerView(new QWidget(this)),
      lblTitle(screenOnlyLabel(containerView, 20, Qt::white)),
      lblTips(screenOnlyLabel(containerView, 14, QColor(0xB0, 0xB3, 0xBA))),
      lblHost(screenOnlyLabel(containerView, 14, QColor(0xB0, 0xB3, 0xBA))),
      btnShare(new FlatButton(containerView))
{
    setupUI();
    refreshTexts();
    QPointer<ScreenOnlyController> self(this);
    safeDrive(taps(btnShare), [self] {
        // Until updateShareState hands over a callback, a tap does nothing.
        if (self && self->btnShare->isEnabled() && self->shareCallback)
            self->shareCallback();
    }).disposed(bag_);
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [self] {
        if (self)
            self->refreshTexts();
    });
}

ScreenOnlyController::~ScreenOnlyController()
{
    // The QPointer in the tap handler turns null only in the QWidget destructor, after the members
    // of this class are gone, so the subscription has to end here.
    bag_.dispose();
}

void ScreenOnlyController::setupUI()
{
    // Opaque, in the window's colour: the tiles it covers stay out of sight.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, QColor(0x18, 0x1B, 0x29));
    setPalette(page);
    btnShare->setImage(meetingImage(QStringLiteral("icon_shareScreen"), QSize(20, 20)));
    // The image does not tell which icon it came from, so the name is kept beside it;
    // setButtonEnabled changes both together.
    btnShare->setProperty("imageName", QStringLiteral("icon_shareScreen"));
    btnShare->setImageTitleLayout(ImageTitleLayout::imageLeft);
    btnShare->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 15));
    btnShare->setButtonColor(Qt::transparent);
    btnShare->setActiveButtonColor(Qt::transparent);
    btnShare->setTextColor(shareColor);
    btnShare->setBorderColor_cus(shareColor);
    btnShare->setActiveTextColor(screenOnlyActive(shareColor));
    btnShare->setActiveBorderColor(screenOnlyActive(shareColor));
    btnShare->setBorderWidth_cus(1);
    btnShare->setCornerRadius_cus(3);
    btnShare->applyStateColors(false);
}

void ScreenOnlyController::refreshTexts()
{
    lblTitle->setText(l10n::text(QStringLiteral("share_only_title")));
    lblTips->clear();
    lblHost->setText(l10n::text(QStringLiteral("host_title")) + QStringLiteral(": ") + host);
    const QString title = l10n::text(QStringLiteral("share_start1"));
    btnShare->setTitle(title);
    const QFontMetricsF fm(kitFont(QStringLiteral("PingFangSC-Regular"), 15));
    // The text width is rounded up so that no fraction is cut off, and 80 is added for the icon
    // and the space around it: a title 60.3 wide gives 61 + 80 = 141.
    shareWidth = int(std::ceil(fm.boundingRect(QRectF(0, 0, 10000, 40), Qt::AlignLeft, title).width())) + 80;
    // A new title changes the button's width without any resize event, so the layout has to be run
    // from here.
    layoutPage();
}

// The first case that fits decides: a whiteboard name, then a large source with a member, else
// sharing is free. With both a whiteboard name and a large source, the text names the whiteboard's
// user. A large source without a member counts as free.
void ScreenOnlyController::updateShareState(const ConferenceViewModelPtr& largeSource, const QString& hostName,
                                            const QString& whiteboardName, std::function<void()> callback)
{
    large = largeSource;
    // Kept because refreshTexts builds the host line again when the language changes.
    host = hostName;
    shareCallback = std::move(callback);
    lblHost->setText(l10n::text(QStringLiteral("host_title")) + QStringLiteral(": ") + host);
    // Names are put into the localised formats once, as plain text.
    if (!whiteboardName.isEmpty()) {
        lblTips->setText(l10n::text(QStringLiteral("share_only_banshare")).arg(whiteboardName));
        setButtonEnabled(false);
    } else if (large && large->member) {
        // A member without a nickname leaves the place in the sentence empty.
        const QString nick = large->member->nickName.value_or(QString());
        const QString key = large->member->isPresenter ? QStringLiteral("share_only_banpresenter")
                                                       : QStringLiteral("share_only_banshare");
        lblTips->setText(l10n::text(key).arg(nick));
        setButtonEnabled(false);
    } else {
        lblTips->setText(l10n::text(QStringLiteral("share_only_canshare")));
        setButtonEnabled(true);
    }
}

void ScreenOnlyController::setButtonEnabled(bool enabled)
{
    btnShare->setEnabled(enabled);
    const QString image = enabled ? QStringLiteral("icon_shareScreen") : QStringLiteral("icon_shareScreen_disable");
    btnShare->setImage(meetingImage(image, QSize(20, 20)));
    btnShare->setProperty("imageName", image);
    // Text and border share one colour, and applyStateColors comes after both are set so that it
    // works with the new values.
    const QColor colour = enabled ? shareColor : disabledColor;
    btnShare->setTextColor(colour);
    btnShare->setBorderColor_cus(colour);
    btnShare->applyStateColors(false);
}

void ScreenOnlyController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void ScreenOnlyController::layoutPage()
{
    containerView->setGeometry(rect());
    const int W = width();
    // With a height of 400, mid is 200: the title takes 90 to 120, the tips 130 to 170, the button
    // 180 to 220 and the host 240 to 264. The labels shrink to zero width in a page narrower than
    // 40, while the button keeps its width and stays centred.
    const int mid = height() / 2;
    lblTitle->setGeometry(20, mid - 110, std::max(0, W - 40), 30);
    lblTips->setGeometry(20, mid - 70, std::max(0, W - 40), 40);
    btnShare->setGeometry((W - shareWidth) / 2, mid - 20, shareWidth, 40);
    lblHost->setGeometry(20, mid + 40, std::max(0, W - 40), 24);
}
