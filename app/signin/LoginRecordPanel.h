#pragma once

// The drop-down of saved logins under a record button of the login form:
// one 44 px row per saved login and a clear button. A clicked row hands a
// copy of its record to selCallback; clear empties the list and calls
// clearCallback. Opening, closing and deleting are the owner's.

#include "data/LoginRecord.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FlatButton;
class HomeRowView;
class HomeTableView;
class QStandardItemModel;

enum class RecordType { email, phone };

// Draws one row: the account text, 12 px from the left, vertically centred.
class LoginRecordCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class LoginRecordPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;

    explicit LoginRecordPanel(QWidget* parent = nullptr);

    HomeTableView* tableView() const { return tableView_; }
    FlatButton* btnClear;
    RecordType recordType = RecordType::email;
    std::function<void()> clearCallback;
    std::function<void(const LoginRecord&)> selCallback;

    const std::optional<std::vector<LoginRecord>>& records() const { return records_; }
    // Replaces the rows and reloads the table.
    void setRecords(std::optional<std::vector<LoginRecord>> records);
    // The text of a row: "+<regionCode> <phone>" or the e-mail.
    QString rowText(const LoginRecord& record) const;
    // The owner's height for n saved logins: (54 + 44 n) + 10, at most 284.
    static int heightFor(std::size_t count);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reloadData();
    void clearRecords();
    std::unique_ptr<HomeRowView> makeRowView(int row);

    HomeTableView* tableView_;
    QStandardItemModel* model_;
    std::optional<std::vector<LoginRecord>> records_ = std::vector<LoginRecord>{};
};
