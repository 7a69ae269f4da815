#pragma once

// The quick-meeting options of the home page: join with video on, and use my
// own fixed meeting number (shown in parentheses).

#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;

class ExclusiveCheckView : public QWidget {
    Q_OBJECT
public:
    explicit ExclusiveCheckView(QWidget* parent = nullptr);

    QCheckBox* ckbVideo = nullptr;
    QLabel* lblVideo = nullptr;
    QAbstractButton* btnVideo = nullptr; // click area over the video label
    QCheckBox* ckbExclusiveNum = nullptr;
    QLabel* lblCheckNumTips = nullptr;
    QLabel* lblExclusiveNum = nullptr;
    QAbstractButton* btnCkb = nullptr; // click area over the number labels

    // The owner sets both flags and the check boxes before showing the view.
    bool isChecked = false;
    bool isCheckVideo = false;
    // Receives (isCheckVideo, isChecked) after every change, in this order.
    std::function<void(bool, bool)> checkCallback;

    virtual void checkVideo();
    virtual void checkExclusiveNumber();
    // Number label only: "(" + the own number grouped + ")" when one is saved.
    virtual void updateExclusiveNumber();
    virtual void setupTexts();
};
