#pragma once

// The avatar grid: one 120 x 100 cell per source (avatar, name, role badge,
// microphone and level), rows centred across, the block centred down.

#include "meeting_window/ConferenceViewModel.h"
#include "runtime/Disposable.h"

#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class VoiceView;

// Cell rectangles of the centred flow: `count` cells of 120 x 100 in a view
// W wide and H high. A row closes when W <= its running width.
std::vector<QRectF> centeredFlowRects(int count, qreal W, qreal H);

class AvatarCollectionViewItem : public QWidget {
    Q_OBJECT
public:
    explicit AvatarCollectionViewItem(QWidget* parent = nullptr);

    QLabel* imgAvatar;
    QLabel* imgMic;
    VoiceView* voiceView;
    QLabel* imgHost;
    QLabel* lblName;
    ConferenceViewModelPtr data;

    // Shows `source`; the previous source's subscriptions end.
    void configure(const ConferenceViewModelPtr& source);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void bindData();
    void layoutCell();
    void setAvatar(const std::optional<QString>& avatarId);

    std::unique_ptr<rx::DisposeBag> bag_;
};

class AvatarLayoutController : public QWidget {
    Q_OBJECT
public:
    explicit AvatarLayoutController(QWidget* parent = nullptr);

    static constexpr auto avatarColViewItem = "AvatarCollectionViewItem";

    std::vector<ConferenceViewModelPtr> sources;
    QScrollArea* scrollView;
    QWidget* collectionView;

    // Shows `sources` again, reusing cells in order.
    void reloadData();
    const std::vector<AvatarCollectionViewItem*>& items() const { return items_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    std::vector<AvatarCollectionViewItem*> items_;
};
