#pragma once

// What the meeting window needs of its two kinds of content: the meeting
// page and the direct-call page. Their screens implement these.

class ContainerController;
class QWidget;

class MeetingPage {
public:
    virtual ~MeetingPage();
    virtual QWidget* pageWidget() = 0;
    virtual void setIsClosed(bool closed) = 0;
    virtual void setIsP2PToRoom(bool value) = 0;
    // Closes the frame around a shared screen or window, when one is open.
    virtual void closeBorderWindow() = 0;
    virtual void releaseWinTimer() = 0;
    virtual void closeChat() = 0;
    virtual void copyRoomNumber() = 0;
    virtual void showMediaInfoWindow() = 0;
    // The page container, for the share view's magnification.
    virtual ContainerController* containerVC() = 0;
};

class CallPage {
public:
    virtual ~CallPage();
    virtual QWidget* pageWidget() = 0;
    virtual void closeBorderWindow() = 0;
    virtual void releaseWinTimer() = 0;
    virtual void closeCall() = 0;
    // 0 means fit.
    virtual void setMagnification(double magnification) = 0;
    virtual void showMediaInfoWindow() = 0;
};
