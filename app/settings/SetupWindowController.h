#pragma once

// The settings window of the signed-in user: a white menu of six page
// buttons on the left and one page at a time on the right. A page is built
// the first time its button is pressed and then only hidden and shown. The
// window closes on sign-out and on a joined meeting, ending a running bind
// window first.

#include "settings/SetupWindowCoordinate.h"

#include "base/SettingsWindows.h"
#include "kit/FlatButtonLayout.h"

#include <QPointer>

#include <memory>

class FlatButton;
class SetupGenralController;
class SetupProfileController;
class SetupVideoController;

class SetupWindowController : public SetupWindowHost {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 44;
    static constexpr int buttonMargin = 12;
    static constexpr int buttonGap = 5;

    explicit SetupWindowController(std::shared_ptr<SetupWindowCoordinate> coordinate, QWidget* parent = nullptr);
    ~SetupWindowController() override;

    QWidget* menuView = nullptr;
    QWidget* contentView = nullptr;
    FlatButton* btnProfile = nullptr;
    FlatButton* btnGenral = nullptr;
    FlatButton* btnMeeting = nullptr;
    FlatButton* btnVoice = nullptr;
    FlatButton* btnVideo = nullptr;
    FlatButton* btnAbout = nullptr;
    std::shared_ptr<SetupWindowCoordinate> coordinate;

    // Pages, null until first shown.
    QPointer<SetupProfileController> profileVC;
    QPointer<SetupGenralController> genralVC;
    QPointer<QWidget> meetingVC;
    QPointer<QWidget> voiceVC;
    QPointer<SetupVideoController> videoVC;
    QPointer<QWidget> aboutVC;

    FlatButton* selBtn() const { return selBtn_; }
    // Every assignment runs updateSelection().
    void setSelBtn(FlatButton* button);

    // A click on the page's menu button.
    void select(SetupMenuType type);
    void select(int type) override;
    void switchPage(SetupMenuType type);

    FlatButton* button(SetupMenuType type) const;
    QWidget* page(SetupMenuType type) const;
    // Width of every menu button: the widest title + 70.
    int buttonWidth() const { return buttonWidth_; }

protected:
    virtual void setupMenu();
    virtual void bindEvents();
    virtual void setupHover();
    virtual void refreshTexts();

private:
    void updateSelection(FlatButton* old);
    FlatButton* makeMenuButton(const QString& image);
    void onMenuButtonMouse(FlatButton* button, MouseType type);
    QWidget* makePage(SetupMenuType type);
    void storePage(SetupMenuType type, QWidget* page);
    void leave(SetupMenuType type);
    void closeForSessionEnd();

    FlatButton* selBtn_ = nullptr;
    int buttonWidth_ = 150;
};
