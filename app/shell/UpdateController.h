#pragma once

// The forced update panel: a title, the offered version and two buttons,
// one to the download page and one to quit. Either ends the application.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class FlatButton;
class QLabel;

class UpdateController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 480;
    static constexpr int panelHeight = 220;
    // The setting that names the download address, and its default.
    static constexpr auto downloadUrlSetting = "UpdateDownloadUrl";
    static constexpr auto defaultDownloadUrl = "https://download.zuvanortouch.example/linux";

    explicit UpdateController(const QString& verInfo, QWidget* parent = nullptr);

    QLabel* lblTitle() const { return lblTitle_; }
    QLabel* lblVersion() const { return lblVersion_; }
    FlatButton* btnUpdate() const { return btnUpdate_; }
    FlatButton* btnExit() const { return btnExit_; }

    static QUrl downloadUrl();

    // What the buttons do; tests replace them.
    std::function<bool(const QUrl&)> openUrl;
    std::function<void()> quit;

private:
    void updateApplication();
    void exitApplication();

    QLabel* lblTitle_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    FlatButton* btnUpdate_ = nullptr;
    FlatButton* btnExit_ = nullptr;
};

// The panel's window: modal for the application, on top, without a title bar
// or window buttons, closed by nothing but the application's end; dragged by
// its background.
class UpdateWindowController final : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindowController(const QString& verInfo);

    UpdateController* controller() const { return controller_; }
    // Centres the panel in the primary screen's available area and shows
    // it; false (nothing shown) without a screen.
    bool showPanel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    UpdateController* controller_ = nullptr;
    QPoint dragOffset_;
};
