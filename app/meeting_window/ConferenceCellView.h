#pragma once

// The video tile: one source's video (own preview or received) or its
// avatar, a name tag with role badge, microphone and level, and a zoomable
// video area. It follows the bound source's relays by itself.

#include "meeting_window/ConferenceViewModel.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QColor>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FlippedClipView;
class QLabel;
class ScrollView;
class TileBorderView;
class TrackView;
class VoiceView;

class ConferenceCellView : public QWidget {
    Q_OBJECT
public:
    explicit ConferenceCellView(QWidget* parent = nullptr);
    ~ConferenceCellView() override;

    QLabel* lblName;
    TrackView* trackView = nullptr; // made on the first show
    ScrollView* scrollView;
    FlippedClipView* clipView;
    qreal curMagnification = 0;
    QWidget* videoView;
    QWidget* container;
    QLabel* imgHeader;
    QLabel* imgHost;
    QLabel* imgMic;
    VoiceView* voiceView;

    // Copied into the overlay when it is made: clicks count on a double click.
    bool shouldDoubleClick = true;

    std::function<void()> enterHandler;
    std::function<void()> exitHandler;
    std::function<void(const ConferenceViewModelPtr&)> downHandler;
    std::function<void()> udpateSizeCallback;
    std::function<void(QPointF)> updateOffsetCallback;

    bool shouldHideVideo() const { return shouldHideVideo_; }
    void setShouldHideVideo(bool hide);
    bool shouldHideLocalVideo = false;
    bool shouldHideBorder() const { return borderWidth_ == 0; }
    void setShouldHideBorder(bool hide);

    // Border of the tile, drawn over its content.
    qreal borderWidth() const { return borderWidth_; }
    void setBorder(qreal width, const QColor& color);

    const ConferenceViewModelPtr& viewModel() const { return viewModel_; }
    void setViewModel(const ConferenceViewModelPtr& model);

    // Zoom: sets the range and the magnification (0 = fit); no callback.
    void setupZoom(qreal minimum, qreal maximum, qreal magnification);
    // Sets the magnification within the range (0 = fit), then udpateSizeCallback.
    void setupMagnification(qreal magnification);

    // The width the name tag takes for the current name and badge, at most
    // the tile's width (the name is elided then).
    int nameTagWidth() const;
    // The video views inside the video area, oldest first.
    QList<QWidget*> attachedVideos() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUI();
    void setupTrackHandlers();
    void bindViewModel(const ConferenceViewModelPtr& model);
    void refresh(const ConferenceViewModelPtr& model);

    void onLocalVideo(const std::weak_ptr<ConferenceViewModel>& bound, const std::optional<localVideoData>& value);
    void onVideo(const std::weak_ptr<ConferenceViewModel>& bound, const std::optional<videoData>& value);
    void onName(const std::weak_ptr<ConferenceViewModel>& bound, const std::optional<QString>& name);
    void onMic(bool closed);
    void onLevel(const std::optional<voiceLevelData>& value);
    void onCamera(bool closed);
    void onAvatar(const std::optional<QString>& avatarId);
    void onRole(bool host, bool cohost);

    void showVideo(QWidget* view);
    bool videoWaiting() const;
    void watchNewestVideo(QWidget* view);
    void hideVideo();
    void detachVideos(QWidget* keep = nullptr);
    void attachVideo(QWidget* view);
    void setNameText(const QString& text);
    void setAvatar(const std::optional<QString>& name, const std::optional<QString>& number,
                   const std::optional<QString>& avatarId);

    bool isZoomMode() const;
    std::optional<qreal> fitMagnification() const;
    QPointF visibleCentre() const;
    void applyMagnification(qreal m, const QPointF& centre);
    bool scrollingRule(qreal m, const QSizeF& visible) const;
    QSizeF visibleDocumentSize() const;
    void layoutDocument();
    void scheduleOffsetReport();
    void layoutTile();
    int shownNameWidth() const;

    ConferenceViewModelPtr viewModel_;
    std::unique_ptr<rx::DisposeBag> bindingBag_;
    rx::DisposeBag lifeBag_;
    bool shouldHideVideo_ = false;
    qreal borderWidth_ = 0.5;
    QColor borderColor_{0x70, 0x70, 0x70};
    TileBorderView* border_;
    int micLeft_ = 2;
    int nameWidth_ = 80;
    QString fullName_ = QStringLiteral("unknow");
    QPointer<QWidget> newestVideo_;
    bool offsetReportPending_ = false;
    bool applyingZoom_ = false;
    // What the avatar was last set from: its placeholder's inputs, the
    // address loaded and the pixel ratio drawn at.
    struct AvatarSource {
        std::optional<QString> name;
        std::optional<QString> number;
        std::optional<QUrl> url;
        qreal ratio = 1.0;
        bool operator==(const AvatarSource&) const = default;
    };
    std::optional<AvatarSource> avatarSource_;
};
