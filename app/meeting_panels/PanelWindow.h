#pragma once

// A top-level window of the meeting's side panels. requestClose() closes as
// the user's close box does (the owner may refuse); closeSilently() closes
// without asking. The owner hears every close once.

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool silent_ = false;
};
