#pragma once

// The floating alert of an incoming direct call or meeting invitation: who
// calls (or which meeting invites), accept and refuse, and four rings that
// pulse behind the avatar. A refusal is sent at most once; every close that
// the opener did not start tells it once (closedCallback), so that it can
// forget the alert.

#include "base/CallUi.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class FlatButton;
class QLabel;
class QVariantAnimation;
class XmppInviteRoomItem;
class XmppUserItem;

class RecvController : public QWidget {
    Q_OBJECT
public:
    // The two refusals, sent through the real-time facade.
    struct Commands {
        std::function<void()> refuseCall;
        std::function<void(const QString& roomId)> refuseJoin;
    };

    explicit RecvController(Commands commands, QWidget* parent = nullptr);
    ~RecvController() override;

    QLabel* imgHeader = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblInvite = nullptr;
    FlatButton* btnRefuse = nullptr;
    FlatButton* btnAccept = nullptr;

    std::shared_ptr<XmppUserItem> item;
    std::shared_ptr<XmppInviteRoomItem> inviteRoomItem;
    std::function<void(RecvController&)> anserCallback;
    std::function<void()> refuseCallback;
    std::function<void()> closedCallback;

    // Call mode with `user`, else invitation mode with `invitation`; starts the rings.
    void showInvitation(const std::shared_ptr<XmppUserItem>& user,
                        const std::shared_ptr<XmppInviteRoomItem>& invitation,
                        std::function<void(RecvController&)> anser, std::function<void()> refuse);
    void accept();
    void refuse();
    // The opener's close: no refusal, no notice.
    void closeSilently();

    static constexpr int kRings = 4;
    // Start offsets of the rings (ms) and their state: scale 1 → 2, opacity 0.3 → 0 over 3 s.
    static constexpr std::array<int, kRings> kRingDelays{0, 1000, 2000, 3000};
    int startedRings() const;
    qreal ringScale(int ring) const;
    qreal ringOpacity(int ring) const;

    static constexpr int kWidth = 280;
    static constexpr int kHeight = 150;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The refusal of the mode, once; false when answered already.
    bool sendRefusal();
    void tellOpener();
    void addRippleLayer(int delayMs);
    void setInviteText();

    Commands commands_;
    bool silent_ = false;
    bool openerTold_ = false;
    std::array<QVariantAnimation*, kRings> rings_{};
    std::array<rt::TimerHandle, kRings> ringStarts_{};
    int ringCount_ = 0;
    rx::DisposeBag bag_;
};

// The alert as the application core's CallUi hands it out.
class RecvAlert final : public IncomingAlert {
public:
    RecvAlert(std::shared_ptr<XmppUserItem> caller, std::shared_ptr<XmppInviteRoomItem> invitation,
              RecvController::Commands commands);
    ~RecvAlert() override;
    QWidget* window() const override;
    // `refuse` also learns of every other close the opener did not start.
    void showInvitation(std::function<void()> accept, std::function<void()> refuse) override;
    void close() override;
    RecvController* controller() const { return controller_; }

private:
    std::shared_ptr<XmppUserItem> caller_;
    std::shared_ptr<XmppInviteRoomItem> invitation_;
    QPointer<RecvController> controller_;
};
