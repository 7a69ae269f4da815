#pragma once

// A top-level window of the meeting's side panels. requestClose() closes as
// the user's close box does (the owner may refuse); closeSilently() closes
// without asking. The owner hears every close once.

#include <QPointer>
#include <QWidget>

#include <functional>

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(QWidget* parent = nullptr);

    // Asked before a close that is not silent; no answer allows it.
    std::function<bool()> windowShouldClose;
    // Told once per close that happened.
    std::function<void()> windowWillClose;

    void requestClose();
    void closeSilently();

    // The view that fills the window at whatever size it takes (reparented).
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool silent_ = false;
    QPointer<QWidget> content_;
};
