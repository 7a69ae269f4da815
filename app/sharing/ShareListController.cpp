/*
 * Shows the screens and windows that can be shared as cards and hands the chosen one to
 * startCallback. viewDidLoad wires the controls and starts one of two feeds, fixed at
 * construction: lists pushed by the recorder, or desktop snapshots taken on a timer and on desktop
 * changes. Both feeds rebuild screenList and windowList with new view models and then reload the
 * grid's model, so the choice (selVM) and the hovered card (prepareSelID) are carried over by
 * window ID, not by object. Tapping Share checks that the choice is still listed, stops the feed
 * and calls back; leaving the page stops the feed and empties the lists.
 */
#include "sharing/ShareListController.h"

#include "sharing/DesktopWindowService.h"
#include "sharing/ShareCollectionView.h"
#include "sharing/ShareContentSource.h"

#include "capture/WindowGeometry.h"
#include "core/Log.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/PopoverTipsController.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/MainThread.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <limits>
#include <optional>

namespace {

// Used by the snapshot feed only; on the recorder path the lists arrive through subscriptions.
constexpr rt::Millis kSnapshotRefreshInterval{2000};
const QColor kShareBlue(0x01, 0x7A, 0xFF);
const QColor kShareBluePressed(0x03, 0x64, 0xCF);
const QColor kShareBlueHover(0x23, 0x8B, 0xFD);

QString pickerText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// Takes integer variants only, so a bool, a double or a numeric string gives none. A value outside
// the 32-bit signed range is refused rather than wrapped: an unsigned 3000000000 is above
// 2147483647 and gives none, not a negative ID.
std::optional<std::int32_t> int32Of(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return std::int32_t(n);
    }
    default:
        return std::nullopt;
    }
}

// A missing key reads as an invalid variant and gives none, as does a value of another type; a
// number is not turned into text. An empty string is a valid result, so an untitled window is
// still listed.
std::optional<QString> stringOf(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QImage> imageOf(const QVariantMap& map)
{
    const QVariant v = map.value(QStringLiteral("winSnapshot"));
    if (v.typeId() != QMetaType::QImage)
        return std::nullopt;
    return v.value<QImage>();
}

// The dictionaries of a snapshot list; none unless every element is one.
std::optional<std::vector<QVariantMap>> dictionaries(const QVariantList& list)
{
    // An empty list yields an empty vector, not none. One element of another type drops the whole
    // list, and the caller then adds no cards from it.
    std::vector<QVariantMap> maps;
    for (const QVariant& v : list) {
        if (v.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        maps.push_back(v.toMap());
    }
    return maps;
}

// A small "?" in a ring, the explanation buttons' icon.
QPixmap explainIcon()
{
    // 32 by 32 pixels at ratio 2, so the painter works in 16 by 16 units. The ratio must be set
    // before the painter opens. The ring spans 1.5 to 14.5, and half of its 1.2 pen takes it to
    // 0.9 and 15.1, still inside the pixmap.
    QPixmap pixmap(QSize(16, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1.2));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 10));
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

FlatButton* makeExplainButton(QWidget* parent)
{
    auto* button = new FlatButton(parent);
    button->setFixedSize(18, 18);
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(explainIcon());
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    return button;
}

} // namespace

// The recorder path needs both the hook's consent and a recorder; otherwise the snapshot feed is
// used. The answer is kept for the page's lifetime, so starting and stopping agree on the feed,
// and code under usesRecorderPath_ may use the recorder without a null check. The test reads
// services_ because the parameter has already been moved from.
ShareListController::ShareListController(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      usesRecorderPath_(services_.usesRecorderPath && services_.usesRecorderPath() && services_.recorder)
{
    setObjectName(QStringLiteral("ShareListController"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    collectionView = new ShareCollectionView(this);
    collectionView->setObjectName(QStringLiteral("collectionView"));
    collectionView->setStyleSheet(QStringLiteral("ShareCollectionView { background: #F2F3F5; border-radius: 6px; }"));
    // The model works on these two lists themselves, so a change to either has to be followed by a
    // reload.
    model_ = new ShareSourceModel(screenList, windowList, this);
    collectionView->setModel(model_);

    const QFont checkFont = kitFont(QStringLiteral("PingFangSC-Regular"), 14);
    ckbShareVoice = new QCheckBox(this);
    ckbShareVoice->setObjectName(QStringLiteral("ckbShareVoice"));
    ckbShareVoice->setFont(checkFont);
    btnExpVoice = makeExplainButton(this);
    btnExpVoice->setObjectName(QStringLiteral("btnExpVoice"));
    ckbFluency = new QCheckBox(this);
    ckbFluency->setObjectName(QStringLiteral("ckbFluency"));
    ckbFluency->setFont(checkFont);
    btnExpFluency = makeExplainButton(this);
    btnExpFluency->setObjectName(QStringLiteral("btnExpFluency"));
    btnShare = new FlatButton(this);
    btnShare->setObjectName(QStringLiteral("btnShare"));
    btnShare->setFixedHeight(36);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);
    column->addWidget(collectionView, 1);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(ckbShareVoice);
    row->addWidget(btnExpVoice);
    row->addSpacing(16);
    row->addWidget(ckbFluency);
    row->addWidget(btnExpFluency);
    row->addStretch(1);
    row->addWidget(btnShare);
    column->addLayout(row);
}

ShareListController::~ShareListController()
{
    // The popover's parent is the window, not this page, so it would stay on screen after the page
    // if it were not closed here.
    stopRefresh();
    closePopover();
}

bool ShareListController::isRefreshing() const
{
    return timer_.isActive() || !displayCancel_.isDisposed() || !winCancel_.isDisposed();
}

void ShareListController::viewDidLoad()
{
    // A second run would connect the buttons and subscribe to the feed again. loaded_ also tells
    // the resize and show handlers that the button has been set up.
    if (loaded_)
        return;
    loaded_ = true;
    btnShare->setCornerRadius_cus(4);
    btnShare->setTextColor(Qt::white);
    btnShare->setActiveTextColor(Qt::white);
    btnShare->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnShare->setImageTitleLayout(ImageTitleLayout::titleOnly);
    resetShareButtonColors();
    btnExpVoice->setButtonColor(Qt::transparent);
    btnExpFluency->setButtonColor(Qt::transparent);
    ckbFluency->setVisible(!isFromOfflineShare);
    btnExpFluency->setVisible(!isFromOfflineShare);
    // The sound option is not offered; its state (the opener's) is still reported.
    ckbShareVoice->setVisible(false);
    btnExpVoice->setVisible(false);

    // The callbacks hold a guarded pointer, which turns null when the page is destroyed, so a late
    // call does nothing.
    QPointer<ShareListController> self(this);
    collectionView->onClicked = [self](const QModelIndex& index, const ShareWindowViewModelPtr& vm) {
        if (self)
            self->onItemClicked(index, vm);
    };
    collectionView->mouseMoved = [self](const QModelIndex& index, std::int32_t winID) {
        if (self)
            self->onItemHovered(index, winID);
    };

    // By keyboard: the cards first (the arrows choose), then the options, Share last.
    setTabOrder(collectionView, ckbFluency);
    setTabOrder(ckbFluency, btnExpFluency);
    setTabOrder(btnExpFluency, btnShare);
    collectionView->setFocus(Qt::OtherFocusReason);

    // Subscribing comes before monitoring starts, so the recorder's first lists find their
    // handlers in place. On the other path, the direct loadDesktopSnapshots call below fills the
    // grid without waiting for the 2 s timer.
    observeShareableContent();
    updateShareButton();
    if (usesRecorderPath_)
        services_.recorder->monitorAvailableContent();
    else
        loadDesktopSnapshots();
}

void ShareListController::observeShareableContent()
{
    QPointer<ShareListController> self(this);
    btnExpVoice->setupMouseCallback([self](MouseType type, QEvent*) {
        if (self)
            self->onExplainPopoverAction(type, PopoverTipsType::voice);
    });
    btnExpFluency->setupMouseCallback([self](MouseType type, QEvent*) {
        if (self)
            self->onExplainPopoverAction(type, PopoverTipsType::fluency);
    });
    safeDrive(taps(btnShare), [self] {
        if (self)
            self->onShareTapped();
    }).disposed(bindings_);
    btnShare->setupMouseCallback([self](MouseType type, QEvent*) {
        if (self)
            self->onShareButtonHover(type);
    });
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { updateShareButton(); });

    if (usesRecorderPath_) {
        displayCancel_ = services_.recorder->availableDisplays().subscribe(
            this, [self](const std::vector<ShareableDisplay>& displays) {
                if (self)
                    self->onShareableDisplaysChanged(displays);
            });
        winCancel_ = services_.recorder->availableWindows().subscribe(
            this, [self](const std::vector<ShareableWindow>& windows) {
                if (self)
                    self->onShareableWindowsChanged(windows);
            });
    } else {
        startLowVersionRefresh();
    }
}

void ShareListController::startLowVersionRefresh()
{
    // Ends an earlier run first, so starting twice does not leave two timers or two watches
    // behind.
    stopLowVersionRefresh();
    QPointer<ShareListController> self(this);
    timer_ = rt::every(kSnapshotRefreshInterval, this, [self] {
        if (self)
            self->loadDesktopSnapshots();
    }, kSnapshotRefreshInterval);
    // Reloads as soon as the desktop reports a change instead of waiting up to 2 s for the next
    // tick. Without this service the timer alone keeps the cards current.
    if (services_.desktopChanges)
        services_.desktopChanges->watch([self] {
            if (self)
                self->loadDesktopSnapshots();
        }).disposed(lowVersionRefreshObservers_);
}

void ShareListController::stopLowVersionRefresh()
{
    timer_.cancel();
    timer_ = rt::TimerHandle();
    lowVersionRefreshObservers_.dispose();
}

// Called on a share, when the page disappears and from the destructor, so it has to bear being run
// several times, also after the feed has already ended.
void ShareListController::stopRefresh()
{
    if (usesRecorderPath_) {
        services_.recorder->stopMonitoringAvailableContent();
        displayCancel_.dispose();
        winCancel_.dispose();
    } else {
        stopLowVersionRefresh();
    }
}

void ShareListController::loadDesktopSnapshots()
{
    // One rebuild at a time: a rebuild never starts another.
    if (rebuilding_ || !services_.desktop)
        return;
    rebuilding_ = true;
    // The view models are about to be replaced, so the choice is remembered by ID and matched
    // against the new ones.
    std::optional<std::int32_t> selectedID;
    if (selVM)
        selectedID = selVM->winID;
    screenList.clear();
    windowList.clear();

    const QVariantList screens = services_.desktop->screenSnapshots();
    if (const auto maps = dictionaries(screens)) {
        // A lone screen is called just "desktop" in the user's language; with two or more, the
        // snapshot's own number text follows the word. The count is of the entries received,
        // including those skipped below.
        const bool several = maps->size() != 1;
        for (const QVariantMap& map : *maps) {
            const auto number = stringOf(map, "winName");
            const auto id = int32Of(map.value(QStringLiteral("winID")));
            const auto image = imageOf(map);
            const auto frameText = stringOf(map, "winFrame");
            const auto frame = frameText ? WindowGeometry::rectFromString(*frameText) : std::nullopt;
            // An entry lacking a usable field is left out on its own; the others are still listed.
            if (!number || !id || !image || !frame)
                continue;
            auto vm = std::make_shared<ShareWindowViewModel>();
            // With no choice yet, the first accepted screen becomes the choice. For screens 1 and
            // 2, screen 1 finds selectedID empty, is marked and sets it to 1; screen 2 then
            // compares 2 with 1 and stays unmarked.
            vm->isSelected = !selectedID || *id == *selectedID;
            // Restores the hover mark on the new view model, so a refresh under a resting pointer
            // does not lose it.
            vm->isPreSelected = *id == prepareSelID;
            vm->winName = pickerText("desktop") + (several ? *number : QString());
            vm->winImage = *image;
            vm->winID = *id;
            vm->winFrame = *frame;
            vm->isScreen = true;
            if (!selVM) {
                selVM = vm;
                selectedID = *id;
            }
            screenList.push_back(vm);
        }
    }

    const QVariantList windows = services_.desktop->windowSnapshots();
    if (const auto maps = dictionaries(windows)) {
        for (const QVariantMap& map : *maps) {
            const auto name = stringOf(map, "winName");
            const auto id = int32Of(map.value(QStringLiteral("winID")));
            const auto pid = int32Of(map.value(QStringLiteral("pid")));
            const auto image = imageOf(map);
            const auto title = stringOf(map, "title");
            const auto frameText = stringOf(map, "winFrame");
            const auto frame = frameText ? WindowGeometry::rectFromString(*frameText) : std::nullopt;
            if (!name || !id || !pid || !image || !title || !frame)
                continue;
            auto vm = std::make_shared<ShareWindowViewModel>();
            // A window is never chosen by default. If the chosen window has gone, no card is
            // marked, selVM keeps the old model, and onShareTapped refuses it.
            vm->isSelected = selectedID && *id == *selectedID;
            vm->isPreSelected = *id == prepareSelID;
            vm->winName = *name;
            vm->title = *title;
            vm->winImage = *image;
            vm->winID = *id;
            vm->pid = *pid;
            vm->winFrame = *frame;
            windowList.push_back(vm);
        }
    }
    model_->reload();
    // Cleared only after the reload, so a refresh triggered from inside it is dropped instead of
    // emptying the lists while they are being read.
    rebuilding_ = false;
}

void ShareListController::onShareableDisplaysChanged(const std::vector<ShareableDisplay>& displays)
{
    std::optional<std::int32_t> selectedID;
    if (selVM)
        selectedID = selVM->winID;
    screenList.clear();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const ShareableDisplay& display = displays[i];
        auto vm = std::make_shared<ShareWindowViewModel>();
        const auto id = std::int32_t(display.displayID);
        // Numbers follow the list's order from 1: two displays get 1 and 2, a single one gets
        // none.
        vm->winName = pickerText("desktop") + (displays.size() > 1 ? QString::number(i + 1) : QString());
        vm->winID = id;
        vm->winFrame = display.frame;
        vm->winImage = services_.recorder->thumbnail(display);
        vm->isScreen = true;
        vm->isSelected = !selectedID || id == *selectedID;
        // A negative prepareSelID marks no card.
        vm->isPreSelected = prepareSelID >= 0 && prepareSelID == id;
        if (!selVM) {
            selVM = vm;
            selectedID = id;
        }
        screenList.push_back(vm);
    }
    // The window cards are kept when the displays change; each is refreshed in place.
    for (const auto& vm : windowList)
        vm->refresh(*services_.desktop);
    reloadCollection();
}

void ShareListController::onShareableWindowsChanged(const std::vector<ShareableWindow>& windows)
{
    std::optional<std::int32_t> selectedID;
    if (selVM)
        selectedID = selVM->winID;
    windowList.clear();
    for (const ShareableWindow& window : windows) {
        auto vm = std::make_shared<ShareWindowViewModel>();
        const auto id = std::int32_t(window.windowID);
        vm->winName = services_.recorder->displayName(window);
        vm->title = window.title;
        vm->winID = id;
        // 0 stands for a window without an owning application.
        vm->pid = window.owningApplication ? window.owningApplication->processID : 0;
        vm->winImage = services_.recorder->thumbnail(window);
        vm->winFrame = window.frame;
        vm->isSelected = selectedID && id == *selectedID;
        vm->isPreSelected = prepareSelID >= 0 && prepareSelID == id;
        windowList.push_back(vm);
    }
    reloadCollection();
}

void ShareListController::reloadCollection()
{
    // The reload goes through the main thread's queue helper, and the page may be gone when it
    // runs.
    QPointer<ShareListController> self(this);
    rt::onMain([self] {
        if (self)
            self->model_->reload();
    });
}

void ShareListController::onItemClicked(const QModelIndex& index, const ShareWindowViewModelPtr& vm)
{
    if (!vm)
        return;
    // Compares IDs, since selVM may come from before a rebuild and no longer be the listed object.
    // Clicking the current choice again clears nothing.
    if (selVM && selVM->winID != vm->winID) {
        // The earlier choice loses its marks, wherever it is listed.
        const auto clear = [this](const std::vector<ShareWindowViewModelPtr>& list, int section) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i]->winID != selVM->winID)
                    continue;
                list[i]->isSelected = false;
                list[i]->isPreSelected = false;
                model_->updateBorder(model_->indexFor(section, int(i)));
                return true;
            }
            return false;
        };
        // The windows are searched only if the old choice was not among the screens. This has to
        // happen before selVM is replaced, because the lambda reads the old ID from it.
        if (!clear(screenList, 0))
            clear(windowList, 1);
    }
    selVM = vm;
    model_->updateBorder(index);
}

void ShareListController::onItemHovered(const QModelIndex& index, std::int32_t winID)
{
    // Kept even when the index has no view model, as the next rebuild takes the hover mark from
    // it. An ID of 0 or below removes the mark from the card.
    prepareSelID = winID;
    if (const ShareWindowViewModelPtr vm = model_->viewModelAt(index))
        vm->isPreSelected = winID > 0;
    model_->updateBorder(index);
}

// Finds the current view model by ID, screens first; null means that the screen or window is no
// longer listed.
ShareWindowViewModelPtr ShareListController::listedModel(std::int32_t winID) const
{
    for (const auto* list : {&screenList, &windowList})
        for (const auto& vm : *list)
            if (vm->winID == winID)
                return vm;
    return nullptr;
}

void ShareListController::onShareTapped()
{
    // The lists may have been rebuilt since the click, so the choice is looked up again. When it
    // is gone, the page only shows the tip and keeps refreshing, so the user can pick another
    // card.
    if (!selVM || !listedModel(selVM->winID)) {
        logInfo(QStringLiteral("共享选择: 所选窗口已不存在"));
        if (services_.alerts)
            services_.alerts->showTipsAlert(std::nullopt, pickerText("share_nowindow_tips"), pickerText("know_title"),
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    // Stops the feed before the candidates are collected, so that a refresh does not replace the
    // lists once the share has begun.
    stopRefresh();
    // Another window of the same application showing the same document (a
    // slide show's playing window, say) is what the user means to share.
    std::vector<ShareWindowViewModelPtr> candidates;
    for (const auto& vm : windowList) {
        if (vm->pid != selVM->pid || vm->winID == selVM->winID)
            continue;
        // An untitled window qualifies, as does one whose title contains the chosen title. With
        // "Plan" chosen, "Plan - Show" qualifies and "Budget" does not. If the chosen window has
        // no title, only untitled ones qualify, because an empty string is contained in every
        // title.
        if (vm->title.isEmpty() || (!selVM->title.isEmpty() && vm->title.contains(selVM->title)))
            candidates.push_back(vm);
    }
    sortShareWindowsByHeight(candidates);
    // The first candidate after sorting replaces the choice; with no candidates the choice itself
    // is shared. selVM is left unchanged either way.
    const ShareWindowViewModelPtr source = candidates.empty() ? selVM : candidates.front();
    if (source != selVM)
        logInfo(QStringLiteral("😁😁😁-----共享选择 以同进程窗口代替所选窗口 selected:") + selVM->logDescription() +
                QStringLiteral(" shared:") + source->logDescription());
    else
        logInfo(QStringLiteral("😁😁😁-----共享选择 ") + source->logDescription());
    if (startCallback)
        startCallback(source, ckbShareVoice->isChecked(), ckbFluency->isChecked());
}

void ShareListController::resetShareButtonColors()
{
    btnShare->setButtonColor(kShareBlue);
    btnShare->setActiveButtonColor(kShareBluePressed);
}

void ShareListController::onShareButtonHover(MouseType type)
{
    // A disabled button keeps the colour it has.
    if (!btnShare->isEnabled())
        return;
    switch (type) {
    case MouseType::enter:
        btnShare->setButtonColor(kShareBlueHover);
        break;
    case MouseType::down:
        btnShare->setButtonColor(kShareBluePressed);
        break;
    case MouseType::exit:
        btnShare->setButtonColor(kShareBlue);
        break;
    // Other events, such as a release, arrive with the pointer still over the button, so it
    // returns to the hover colour, not the normal one.
    default:
        btnShare->setButtonColor(kShareBlueHover);
        break;
    }
}

void ShareListController::onExplainPopoverAction(MouseType type, PopoverTipsType tip)
{
    if (type == MouseType::exit)
        closePopover();
    else if (type == MouseType::enter)
        showExplainPopover(tip);
}

void ShareListController::closePopover()
{
    // The frame deletes itself on closing, so the pointer is dropped straight after.
    if (popover)
        popover->close();
    popover = nullptr;
}

void ShareListController::showExplainPopover(PopoverTipsType type)
{
    // Keeps at most one popover open when the pointer goes from one button to the other.
    closePopover();
    QWidget* anchor = type == PopoverTipsType::voice ? btnExpVoice : btnExpFluency;
    // A tool tip window: it takes neither the pointer nor the focus, so the
    // button's exit still closes it.
    auto* frame = new QWidget(window(), Qt::ToolTip | Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* tips = new PopoverTipsController(frame);
    tips->type = type;
    // The type must be set before the text is made, and the text before the frame takes its size
    // from the tips.
    tips->updateTipText();
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tips);
    frame->setFixedSize(tips->size());
    // Centres the frame above the button with a gap of 4. For a button 18 wide at (100, 300) and a
    // frame of 200 by 40, the anchor is x 109, so the frame goes to (9, 256).
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    frame->move(top.x() - frame->width() / 2, top.y() - frame->height() - 4);
    frame->show();
    popover = frame;
}

void ShareListController::updateShareButton()
{
    const QString share = pickerText("share_confirm");
    btnShare->setTitle(share);
    ckbShareVoice->setText(pickerText("share_voice"));
    ckbFluency->setText(pickerText("fluency_priority"));
    // The button fits its translated title: the text width plus 30, rounded up, but not below the
    // minimum. A text 61.2 wide gives 91.2 and so 92. It must be computed again after each
    // language change.
    const qreal width = widthOfString(share, 30, kitFont(QStringLiteral("PingFangSC-Medium"), 15));
    btnShare->setFixedWidth(std::max(int(std::ceil(width + 30)), kMinimumShareWidth));
}

void ShareListController::viewWillDisappear()
{
    // The feed stops first, or a refresh could refill the lists after they are cleared. Dropping
    // selVM makes the first screen the default again at a later rebuild.
    stopRefresh();
    screenList.clear();
    windowList.clear();
    selVM.reset();
    // The grid reads the lists: it must not keep rows that are gone.
    model_->reload();
}

void ShareListController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Returns the button to its normal blue, so a hover colour does not outlast a change of size;
    // before viewDidLoad there is nothing to restore.
    if (loaded_)
        resetShareButtonColors();
}

void ShareListController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (loaded_)
        resetShareButtonColors();
}
