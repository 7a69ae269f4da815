#pragma once

// The chat's recipient picker: a search field (or the line stating the chat
// rule), then one 32-high row per recipient with a check at the chosen one.
// A click sets `selNum`; the chat panel decides what follows.

#include "media/RoomCodes.h"
#include "meeting_panels/ChatRules.h"
#include "runtime/Subjects.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class TrackView;

class ChatMemberCell : public QWidget {
    Q_OBJECT
public:
    explicit ChatMemberCell(QWidget* parent = nullptr);

    TrackView* trackView;
    QLabel* imgIcon;
    QLabel* lblName;
    bool isSel = false;
    QString number;
    std::function<void(const QString&)> clickHandler;

    void setBackground(const QColor& colour);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class ChatMemberListController : public QWidget {
    Q_OBJECT
public:
    explicit ChatMemberListController(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* sfSearch;
    QScrollArea* tableView;

    // Every assignment is published, the same value too.
    rx::Relay<QString> selNum{QString()};
    std::vector<panels::Recipient> list;
    bool isHost = false;
    ChatAuthority permission = ChatAuthority::freedom;

    const std::vector<panels::Recipient>& dataSource() const { return dataSource_; }
    // Filters `list` by the search text as typed (case kept) and reloads.
    void refreshList();
    void updatePermissionUI();
    void reloadData();
    ChatMemberCell* cellAt(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void searchTyped(const QString& text);

    std::vector<panels::Recipient> dataSource_;
    std::vector<ChatMemberCell*> cells_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    std::optional<QString> lastTyped_;
};
