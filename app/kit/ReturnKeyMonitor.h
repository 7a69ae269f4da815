#pragma once

// The Return key of a page with one main button: clicks the button when the
// key (not the keypad's Enter) is pressed in the page's window, that window
// is the active one, the page is the current one (by default: the top sheet
// presented over its host), the button is enabled, and more than `guard`
// seconds have passed since the last click it made. That key press is
// swallowed; every other goes on. It watches only while the page is shown.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class EventMonitor;
class FlatButton;
class QWidget;
class QWindow;

class ReturnKeyMonitor final : public QObject {
    Q_OBJECT
public:
    using CurrentPageTest = std::function<bool(const QWidget* page)>;

    ReturnKeyMonitor(QWidget* page, FlatButton* button, double guardSeconds = 2.0,
                     CurrentPageTest isCurrentPage = {});

    // The page is the one content of its window.
    static bool isWindowContent(const QWidget* page);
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
    CurrentPageTest isCurrentPage_;
    std::unique_ptr<EventMonitor> monitor_;
};
