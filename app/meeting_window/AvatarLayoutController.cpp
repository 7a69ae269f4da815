/*
 * Draws the meeting's avatar grid. reloadData() matches the number of cells to the sources, binds
 * each cell to the source at the same index and then places the cells with centeredFlowRects(). A
 * cell binds its source's streams to its labels and level view, and its dispose bag decides how
 * long those bindings last. The cells sit on a content widget inside a scroll area, and that
 * widget is resized by hand after each reload or resize so that it can grow taller than the
 * viewport.
 */
#include "meeting_window/AvatarLayoutController.h"

#include "core/ImageLoader.h"
#include "core/Tools.h"
#include "kit/KitFonts.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/VoiceView.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace {

constexpr qreal kAvatarCellWidth = 120;
constexpr qreal kAvatarCellHeight = 100;

QPixmap avatarGridRingPixmap(const QImage& image)
{
    QPixmap round = circularMeetingPixmap(image, QSize(50, 50));
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white);
    pen.setWidthF(2);
    p.setPen(pen);
    // The 2 wide pen straddles its path, so a path inset by 1 puts the ring's outer edge exactly
    // on the 50 x 50 border instead of having it cut off.
    p.drawEllipse(QRectF(1, 1, 48, 48));
    return round;
}

} // namespace

// Five cells in a view of 400 x 300 give rows of 3 and 2. The block is 200 high, so it starts at y
// = 50. The first row starts at x = (400 - 360) / 2 = 20 and the last at (400 - 240) / 2 = 80. A
// count of zero or less gives an empty result.
std::vector<QRectF> centeredFlowRects(int count, qreal W, qreal H)
{
    std::vector<QRectF> out;
    if (count <= 0)
        return out;
    const qreal spacing = 0;
    std::vector<std::vector<int>> rows;
    std::vector<int> row;
    qreal x = 0;
    for (int i = 0; i < count; ++i) {
        x += kAvatarCellWidth + spacing;
        // The comparison includes equality: at W = 360 the third cell brings x to exactly 360 and
        // already opens a new row, so a row always leaves some width free.
        if (W <= x) {
            rows.push_back(row);
            row = {i};
            x = kAvatarCellWidth + spacing;
        } else {
            row.push_back(i);
        }
        // The last row is never closed by an overflow, so it is stored here.
        if (i == count - 1)
            rows.push_back(row);
    }
    const qreal cellW = kAvatarCellWidth + spacing;
    const qreal rowH = kAvatarCellHeight;
    const int n = int(rows.size());
    const qreal total = rowH * n;
    const qreal top = total < H ? (H - total) / 2 : 0;
    // All rows but the last share the first row's left edge and only the last is centred on its
    // own count. A single row is also the last one, so it uses lastX and the 0 is not read.
    const qreal firstX = n >= 2 ? (W - cellW * qreal(rows.front().size())) / 2 : 0;
    const qreal lastX = (W - cellW * qreal(rows.back().size())) / 2;
    out.resize(count);
    for (int r = 0; r < n; ++r) {
        qreal rx = r == n - 1 ? lastX : firstX;
        const qreal y = top + rowH * r;
        for (int index : rows[r]) {
            out[index] = QRectF(rx, y, kAvatarCellWidth, kAvatarCellHeight);
            rx += cellW;
        }
    }
    return out;
}

AvatarCollectionViewItem::AvatarCollectionViewItem(QWidget* parent)
    : QWidget(parent),
      imgAvatar(new QLabel(this)),
      imgMic(new QLabel(this)),
      voiceView(new VoiceView(this)),
      imgHost(new QLabel(this)),
      lblName(new QLabel(this)),
      bag_(std::make_unique<rx::DisposeBag>())
{
    setupUI();
}

void AvatarCollectionViewItem::setupUI()
{
    setFixedSize(int(kAvatarCellWidth), int(kAvatarCellHeight));
    imgAvatar->setFixedSize(50, 50);
    imgMic->setFixedSize(24, 24);
    imgMic->setStyleSheet(QStringLiteral("background: rgba(0,0,0,128); border-radius: 12px;"));
    imgHost->setFixedSize(16, 16);
    imgHost->hide();
    lblName->setTextFormat(Qt::PlainText);
    lblName->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    QPalette pal = lblName->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    lblName->setPalette(pal);
    // The placeholder stands in until a source's picture arrives.
    imgAvatar->setPixmap(avatarGridRingPixmap(Tools::placeholderAvatar(std::nullopt, std::nullopt)));
    layoutCell();
}

void AvatarCollectionViewItem::layoutCell()
{
    const int W = width();
    // At the fixed width of 120 the avatar takes x 35 to 85 and y 10 to 60. The microphone starts
    // at y 48 and so overlaps its lower edge by 12.
    imgAvatar->move((W - 50) / 2, 10);
    imgMic->move((W - 24) / 2, 48);
    voiceView->setGeometry(imgMic->geometry());
    const QFontMetrics fm(lblName->font());
    const int maxWidth = W - 18 - 18;
    // The label holds only the shortened text, so the whole name is kept in a property. Shortening
    // the label's own text again would lose more of it at each layout.
    const QString full = lblName->property("fullText").toString();
    const QString shown = fm.elidedText(full, Qt::ElideRight, maxWidth);
    lblName->setText(shown);
    // The 2 extra pixels keep the text from being cut at its end, while the limit of 84 (120 less
    // 18 on both sides) still holds.
    const int w = std::min(fm.horizontalAdvance(shown) + 2, maxWidth);
    const int h = fm.height();
    lblName->setGeometry((W - w) / 2, height() - 10 - h, w, h);
    imgHost->move(lblName->x() - 2 - 16, lblName->y() + (h - 16) / 2);
}

void AvatarCollectionViewItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCell();
}

void AvatarCollectionViewItem::configure(const ConferenceViewModelPtr& source)
{
    // data is replaced before bindData() reads it. With a null source the old subscriptions still
    // end, but the labels keep what they last showed.
    data = source;
    // A new bag ends every subscription of the previous source.
    bag_ = std::make_unique<rx::DisposeBag>();
    bindData();
    if (voiceView->rect)
        voiceView->levelPath(0, *voiceView->rect);
    // This comes after bindData() so that whatever the update publishes reaches the new
    // subscriptions.
    if (data)
        data->update(data->member);
}

void AvatarCollectionViewItem::bindData()
{
    if (!data || !bag_)
        return;
    QPointer<AvatarCollectionViewItem> self(this);
    auto& bag = *bag_;
    data->rxName().asObservable().distinctUntilChanged().subscribe(this, [self](const std::optional<QString>& name) {
        self->lblName->setProperty("fullText", name.value_or(QStringLiteral("unknow")));
        self->layoutCell();
    }).disposed(bag);
    data->rxIsCloseMic().asObservable().distinctUntilChanged().subscribe(this, [self](const bool& closed) {
        self->voiceView->setVisible(!closed);
        self->imgMic->show();
        const QString name = closed ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic");
        self->imgMic->setPixmap(meetingImage(name, QSize(24, 24)));
        self->imgMic->setProperty("imageName", name);
    }).disposed(bag);
    // Levels can change quickly, so the view redraws at most about once in 100 ms, with the latest
    // value.
    data->rxVoiceLevel()
        .asObservable()
        .distinctUntilChanged()
        .throttleLatest(rt::Millis(100))
        .subscribe(this,
                   [self](const std::optional<voiceLevelData>& v) {
                       if (v && v->level && self->voiceView->rect)
                           self->voiceView->levelPath(*v->level, *self->voiceView->rect);
                   })
        .disposed(bag);
    data->rxHeader().asObservable().distinctUntilChanged().subscribe(this, [self](const std::optional<QString>& id) {
        self->setAvatar(id);
    }).disposed(bag);
    // zip pairs the two streams value by value, so the badge changes only once both have
    // delivered. Host wins if both flags are true.
    rx::zip(data->rxIsHost().asObservable(), data->rxIsCoHost().asObservable())
        .subscribe(this,
                   [self](const std::pair<bool, bool>& role) {
                       if (role.first || role.second) {
                           const QString name = role.first ? QStringLiteral("icon_host") : QStringLiteral("icon_cohost");
                           self->imgHost->setPixmap(meetingImage(name, QSize(16, 16)));
                           self->imgHost->setProperty("imageName", name);
                           self->imgHost->show();
                       } else {
                           self->imgHost->hide();
                       }
                   })
        .disposed(bag);
}

void AvatarCollectionViewItem::setAvatar(const std::optional<QString>& avatarId)
{
    // The picture may arrive after the label has gone, so the callback holds a guarded pointer and
    // checks it.
    QPointer<QLabel> label(imgAvatar);
    ImageTarget target{imgAvatar, [label](const QImage& image) {
                           if (label)
                               label->setPixmap(avatarGridRingPixmap(image));
                       }};
    const auto name = data && data->member ? data->member->nickName : std::nullopt;
    const auto number = data && data->member ? data->member->number : std::nullopt;
    Tools::setAvatar(target, name, number, avatarId, QSize(50, 50));
}

AvatarLayoutController::AvatarLayoutController(QWidget* parent)
    : QWidget(parent), scrollView(new QScrollArea(this)), collectionView(new QWidget)
{
    // A scroll bar only when the rows are taller than the page.
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setFrameShape(QFrame::NoFrame);
    // layoutItems() sets the content's size itself. A resizable content widget would be given the
    // viewport's size instead.
    scrollView->setWidgetResizable(false);
    scrollView->viewport()->setAutoFillBackground(false);
    scrollView->setWidget(collectionView);
    // Clear, over the meeting page (setWidget turns filling on).
    collectionView->setAutoFillBackground(false);
    scrollView->setAutoFillBackground(false);
}

void AvatarLayoutController::reloadData()
{
    // Surplus cells go from the back, so the remaining ones keep their index and can be bound
    // again.
    while (items_.size() > sources.size()) {
        delete items_.back();
        items_.pop_back();
    }
    while (items_.size() < sources.size()) {
        auto* item = new AvatarCollectionViewItem(collectionView);
        // A child added to a parent that is already visible stays hidden until it is shown.
        item->show();
        items_.push_back(item);
    }
    for (std::size_t i = 0; i < sources.size(); ++i)
        items_[i]->configure(sources[i]);
    layoutItems();
}

void AvatarLayoutController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The scroll area gets its new size first, because layoutItems() reads the viewport.
    scrollView->setGeometry(rect());
    layoutItems();
}

void AvatarLayoutController::layoutItems()
{
    const QSize vp = scrollView->viewport()->size();
    const auto rects = centeredFlowRects(int(items_.size()), vp.width(), vp.height());
    // Starting from the viewport's height makes the content at least fill it. Ten cells at 400 x
    // 300 make four rows, so bottom becomes 400 and 100 pixels can be scrolled.
    qreal bottom = vp.height();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items_[i]->move(int(std::round(rects[i].x())), int(std::round(rects[i].y())));
        bottom = std::max(bottom, rects[i].bottom());
    }
    collectionView->resize(vp.width(), int(std::ceil(bottom)));
}
