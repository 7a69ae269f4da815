#pragma once

// The profile page of the settings window: the signed-in user's avatar,
// nickname (edited in place), account number, bound phone and e-mail (each
// leading to the bind window), company (joining one, or its web console)
// and signing out. Everything shown comes from the session cache; the
// requests belong to the view model.

#include "settings/AvatarImageOps.h"

#include "core/SharedEnums.h"
#include "kit/FlatButtonLayout.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QWidget>

#include <memory>
#include <optional>

class FlatButton;
class QFrame;
class QLabel;
class SetupProfileViewModel;
class TextField;

class SetupProfileController : public QWidget {
    Q_OBJECT
public:
    static constexpr int avatarSide = 100;
    static constexpr int editingNameWidth = 200;
    static constexpr int maxNameCount = 20;
    static constexpr qreal marqueeWidth = 160;
    static constexpr rt::Millis marqueeInterval{250};

    explicit SetupProfileController(std::unique_ptr<SetupProfileViewModel> viewModel, QWidget* parent = nullptr);
    ~SetupProfileController() override;

    SetupProfileViewModel* viewModel() const { return viewModel_.get(); }

    QLabel* imgAvatar = nullptr;
    QFrame* nameBorder = nullptr;
    TextField* txtNickname = nullptr;
    FlatButton* btnEditName = nullptr;
    FlatButton* btnLogout = nullptr;
    FlatButton* btnCommit = nullptr;
    FlatButton* btnCancel = nullptr;
    QLabel* lblAccountTitle = nullptr;
    QLabel* lblAccount = nullptr;
    QLabel* lblPhoneTitle = nullptr;
    QLabel* lblPhone = nullptr;
    FlatButton* btnBindPhone = nullptr;
    QLabel* lblEmailTitle = nullptr;
    QLabel* lblEmail = nullptr;
    FlatButton* btnBindEmail = nullptr;
    QLabel* lblCompanyTitle = nullptr;
    FlatButton* btnCompany = nullptr;
    FlatButton* btnToCompany = nullptr;
    FlatButton* btnCreateCompany = nullptr;
    QWidget* lineSep = nullptr;
    FlatButton* btnJoinCompany = nullptr;
    FlatButton* btnNameClear = nullptr;

    bool isBindPhone = false;
    bool isBindEmail = false;
    // The widths the rows are laid out with (refreshTexts and the nickname).
    int titleWidth = 70;
    int logoutWidth = 0;
    int joinWidth = 120;
    int createWidth = 0;
    int enterWidth = 0;
    int nameWidth = 0;

    // w + 20 for a widest title w above 70, else 70.
    static int titleWidthFor(qreal widest);

    void beginEditName();
    void endEditName();
    bool isEditingName() const { return editingName_; }
    bool isMarqueeRunning() const { return marqueeTimer_.isActive(); }
    void toBindPhone();
    void toBindEmail();
    void openCompanyPlatform();
    void handleReqStatus(const ReqStatus& status);

    // Avatar picking: the picture taker opens window-modal on the settings
    // window; a confirmed picture is prepared off the GUI thread, then shown
    // and uploaded (a later confirmation replaces one still in preparation).
    void showPictureTaker();
    void pictureTakerValidated(int returnCode, const AvatarImageOps::PickedPicture& picked);
    // The picture the avatar view shows, before rounding.
    const QImage& shownAvatar() const { return shownAvatar_; }

protected:
    virtual void setupClearButton();
    virtual void setupUI();
    virtual void bindEvent();
    virtual void setupHover();
    virtual void loadUserInfo();
    virtual void refreshTexts();
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toBind(bool phone);
    void updatePhoneRow(bool isBound);
    void updateEmailRow(bool isBound);
    void updateCompanyRow(const QString& name);
    void refreshPhone();
    void refreshEmail();
    void loadAvatar();
    void showAvatar(const QImage& image);
    void storeNickname();
    void endEditing();
    void startMarquee();
    void stopMarquee();
    void marqueeStep();
    void applyLogoutLook();
    void layoutControls();
    void setNameWidth(int width);

    std::unique_ptr<SetupProfileViewModel> viewModel_;
    QImage shownAvatar_;
    // The confirmation whose picture is being prepared.
    quint64 avatarTicket_ = 0;
    bool editingName_ = false;
    rt::TimerHandle marqueeTimer_;
    rx::Disposable companyCancel_;
    rx::DisposeBag disposeBag_;
};
