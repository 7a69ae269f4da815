#pragma once

// The share picker's content: a grid of every screen and window the user may
// share, the fluency option and the share button. It lists from one source,
// chosen once: the screen recorder's lists (the recorder path) or the
// desktop window service's snapshots, refreshed every 2 s and whenever the
// desktop's windows change. The selection and the hover mark survive every
// refresh by window id. A confirmed choice goes to `startCallback`; the
// picker never closes its window.

#include "sharing/ShareModels.h"

#include "capture/CaptureTypes.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class AlertPresenter;
class DesktopChangeSource;
class DesktopWindowService;
class FlatButton;
class QCheckBox;
class ShareCollectionView;
class ShareContentSource;
class ShareSourceModel;
enum class PopoverTipsType;
enum class MouseType;

// Whether the picker lists from the screen recorder; asked once per picker.
using ContentPathPolicy = std::function<bool()>;

class ShareListController : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Required: thumbnails and frames of windows on both paths.
        DesktopWindowService* desktop = nullptr;
        // The recorder path's lists.
        ShareContentSource* recorder = nullptr;
        // The desktop path's change signal; without it only the 2 s refresh.
        DesktopChangeSource* desktopChanges = nullptr;
        AlertPresenter* alerts = nullptr;
        ContentPathPolicy usesRecorderPath;
    };
    using StartCallback = std::function<void(const ShareWindowViewModelPtr&, bool isShareVoice, bool isFluency)>;

    static constexpr std::int32_t kNoHover = -100;
    static constexpr int kMinimumShareWidth = 160;

    explicit ShareListController(Services services, QWidget* parent = nullptr);
    ~ShareListController() override;

    // --- Set by the opener before viewDidLoad() ---
    ShareWindowViewModelPtr selVM;
    StartCallback startCallback;
    bool isFromOfflineShare = false;

    // --- Controls ---
    FlatButton* btnExpVoice = nullptr;
    QCheckBox* ckbShareVoice = nullptr;
    FlatButton* btnExpFluency = nullptr;
    QCheckBox* ckbFluency = nullptr;
    FlatButton* btnShare = nullptr;
    ShareCollectionView* collectionView = nullptr;
    QPointer<QWidget> popover;

    // --- Lists ---
    std::vector<ShareWindowViewModelPtr> screenList;
    std::vector<ShareWindowViewModelPtr> windowList;
    std::int32_t prepareSelID = kNoHover;

    bool usesRecorderPath() const { return usesRecorderPath_; }
    bool isRefreshing() const;
    ShareSourceModel* sourceModel() const { return model_; }

    // Binds the controls and starts listing; once per picker.
    void viewDidLoad();
    // Stops listing and forgets the lists and the selection.
    void viewWillDisappear();

    void observeShareableContent();
    void startLowVersionRefresh();
    void stopLowVersionRefresh();
    // Rebuilds both lists from the desktop window service.
    void loadDesktopSnapshots();
    void onShareableDisplaysChanged(const std::vector<ShareableDisplay>& displays);
    void onShareableWindowsChanged(const std::vector<ShareableWindow>& windows);
    void showExplainPopover(PopoverTipsType type);
    // Localised titles, and the share button's width (never under 160).
    void updateShareButton();

    void onItemClicked(const QModelIndex& index, const ShareWindowViewModelPtr& vm);
    void onItemHovered(const QModelIndex& index, std::int32_t winID);
    void onShareTapped();
    void onShareButtonHover(MouseType type);
    void onExplainPopoverAction(MouseType type, PopoverTipsType tip);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void stopRefresh();
    void resetShareButtonColors();
    void reloadCollection();
    void closePopover();
    // The listed model carrying `winID`, screens first; none when not listed.
    ShareWindowViewModelPtr listedModel(std::int32_t winID) const;

    Services services_;
    const bool usesRecorderPath_;
    ShareSourceModel* model_ = nullptr;
    bool loaded_ = false;
    bool rebuilding_ = false;
    rt::TimerHandle timer_;
    rx::DisposeBag lowVersionRefreshObservers_;
    rx::Disposable displayCancel_;
    rx::Disposable winCancel_;
    rx::DisposeBag bindings_;
};
