#pragma once

// The Return key of a login sheet page: clicks the page's primary button
// when the key (not the keypad's Enter) is pressed in the page's window,
// that window is the active one, the page is the top sheet of its host, the
// button is enabled, and more than `guard` seconds have passed since the
// last click it made. That key press is swallowed; every other goes on. It
// watches only while the page is shown.

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class EventMonitor;
class FlatButton;
class QWidget;
class QWindow;

class ReturnKeyMonitor final : public QObject {
    Q_OBJECT
public:
    ReturnKeyMonitor(QWidget* page, FlatButton* button, double guardSeconds = 2.0);
    ~ReturnKeyMonitor() override;

    bool isRunning() const;
    // Seconds (monotonic clock) of the last click made by the key.
    std::optional<double> interval;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(QWindow* window, QEvent* event);

    QPointer<QWidget> page_;
    QPointer<FlatButton> button_;
    double guard_;
    std::unique_ptr<EventMonitor> monitor_;
};
