/*
 * Gives booking pages their common look and carries their requests to the service and back. The
 * first half builds and styles buttons, boxes, fields, a date picker menu and list rows. The rest
 * reads answers: sendBooking passes a reply to handleBookResult, which announces a success or
 * shows the text chosen by refusalText, while a failed request goes through failureText, which
 * uses refusalText too if the error has a readable body. Room groups take their own path:
 * requestRoomGroups fetches the raw reply and readRoomGroups sorts it into a kind. No state is
 * kept here between calls.
 */
#include "booking/BookingLooks.h"

#include "core/Settings.h"
#include "data/NetworkError.h"
#include "data/ReplyJson.h"
#include "data/RoomDeviceGroups.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/CommonMenuConfig.h"
#include "kit/DatePicker.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/ImageDrawing.h"
#include "kit/Menu.h"
#include "kit/MenuScroller.h"
#include "kit/ProgressHUD.h"
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

namespace booking {

std::shared_ptr<TimezoneModel> deviceZone()
{
    const TimeUtils::TimezoneInfo info = TimeUtils::timezoneInfo(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    return std::make_shared<TimezoneModel>(info.label, info.identifier, 0);
}

// Looks the key up when called, so the toast is in the language current at that moment. Without a
// view nothing is shown.
void showToast(QWidget* view, const QString& key)
{
    if (view)
        ProgressHUD::showText(view, l10n::text(key));
}

FlatButton* arrowButton(QWidget* parent, const char* name)
{
    auto* button = new FlatButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setImage(paletteSymbol(QStringLiteral("chevron.down"), Palette::fromRGB(0x999999), SymbolScale::Small));
    return button;
}

// Turns a box into a drop-down: the label and an arrow button share one grid cell, so a click
// anywhere in that cell reaches the button. The box must not have a layout yet, as Qt will not
// install a second one.
FlatButton* boxButton(QWidget* box, QLabel* label, const char* name, int textLeft)
{
    FlatButton* button = arrowButton(box, name);
    button->setHorizontalAlignment(ContentAlignment::trailing);
    button->setContentInsets(QMarginsF(0, 0, 8, 0));
    // The 28 pixels on the right keep long text from running under the arrow, which is itself
    // inset by 8.
    label->setContentsMargins(textLeft, 0, 28, 0);
    // The label and the button share the box; the button lies on top.
    auto* cell = new QGridLayout(box);
    // One pixel stays free on each side, the width of the border that styleInputBoxes draws.
    cell->setContentsMargins(1, 1, 1, 1);
    cell->addWidget(label, 0, 0);
    cell->addWidget(button, 0, 0);
    button->raise();
    return button;
}

// Fills the long positional argument list of MenuItem in one place; callers vary just the title
// and the action.
MenuItem choiceItem(const QString& title, MenuItem::Action action)
{
    return MenuItem(title, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr, true, false,
                    QString(), std::move(action));
}

// Wraps a new date picker in a menu of one item. The caller's pointer is passed by reference: a
// picker it still holds is scheduled for deletion and the pointer then follows the new one. Both
// callbacks are called without a check, so neither may be empty.
std::shared_ptr<Menu> datePickerMenu(QPointer<DatePicker>& picker, const QDate& selected, const QDate& shown,
                                     std::function<void(const QDate&)> picked,
                                     std::function<void(const QDate&)> switched)
{
    if (picker)
        picker->deleteLater();
    auto* made = new DatePicker();
    made->setFixedSize(DatePicker::kWidth, 300);
    picker = made;
    auto config = std::make_shared<CommonMenuConfig>();
    // Must equal the fixed height given to the picker above, as the picker is the whole item.
    config->setMenuItemHeight(300);
    config->setContentWidth(300);
    config->radius = 8;
    // Noon stands for the day: midnight can be missing where a daylight-saving change falls on it.
    // The time is dropped again on the way back, as the callbacks receive a date.
    made->setup(
        QDateTime(selected, QTime(12, 0)), QDateTime(shown, QTime(12, 0)),
        [picked = std::move(picked)](const QDateTime& day) { picked(day.date()); },
        [switched = std::move(switched)](const QDateTime& month) { switched(month.date()); });
    return std::make_shared<Menu>(std::nullopt, std::vector<MenuItem>{MenuItem(made)}, std::nullopt, config);
}

void useCenteredCell(QLineEdit* field, const QFont& font, bool bordered)
{
    field->setFrame(false);
    field->setFont(font);
    // Turns off the macOS focus ring, which would be drawn around the field's own look.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setStyleSheet(bordered ? QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid "
                                                   "#CBCBCB; border-radius: 4px; padding: 0 6px; }")
                                  : QStringLiteral("QLineEdit { background: transparent; color: black; border: none; }"));
}

// Gives the boxes a white fill and a thin border. The style is bound to the object name, so a box
// needs its name before this call and loses the look if it is renamed. Null entries are skipped.
void styleInputBoxes(std::initializer_list<QWidget*> boxes)
{
    for (QWidget* box : boxes) {
        if (!box)
            continue;
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; border: 1px solid #CBCBCB; border-radius: 4px; }")
                               .arg(box->objectName()));
    }
}

// Styles a blue button and recolours it as the mouse moves and presses. With onlyEnabled the mouse
// changes no colours while the button is disabled.
void stylePrimaryButton(FlatButton* button, const QFont& font, bool onlyEnabled)
{
    button->setFont(font);
    button->setTextColor(Qt::white);
    button->setActiveTextColor(Qt::white);
    button->setButtonColor(Palette::fromRGB(0x017AFF));
    button->setActiveButtonColor(Palette::fromRGB(0x0364CF));
    button->setCornerRadius_cus(4);
    // The button is handed a callback that refers to itself, so it is held weakly.
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak, onlyEnabled](MouseType mouse, QEvent*) {
        if (!weak || (onlyEnabled && !weak->isEnabled()))
            return;
        switch (mouse) {
        case MouseType::enter:
        // A release goes back to the hover colour, not the resting one, which returns on exit.
        case MouseType::up:
            weak->setButtonColor(Palette::fromRGB(0x238BFD));
            break;
        case MouseType::down:
            weak->setButtonColor(Palette::fromRGB(0x0364CF));
            break;
        case MouseType::exit:
            weak->setButtonColor(Palette::fromRGB(0x017AFF));
            break;
        default:
            return;
        }
        // Reached after a colour change; other mouse events have returned above and repaint
        // nothing.
        weak->applyStateColors(true);
    });
}

// Picks the text for a refused request in three steps: a known code, then the trimmed msg, then a
// general key. Code 4002 gives "date_tips2" even if a msg is present; an unlisted code with the
// msg " Busy " gives "Busy"; with a blank or missing msg the result is "req_error". The result can
// therefore be a localisation key or the service's own words.
QString refusalText(const nlohmann::json& reply)
{
    // The refusals this program knows have texts of its own, in the user's
    // language; only an unknown one shows the service's words.
    static const QHash<std::int64_t, QString> kKnown{
        {4001, QStringLiteral("no_subject")},      {4002, QStringLiteral("date_tips2")},
        {4003, QStringLiteral("date_tips3")},      {4004, QStringLiteral("book_gone_tips")},
        {4107, QStringLiteral("no_company_tips")}, {4109, QStringLiteral("room_booked_tips")},
    };
    const auto code = reply.is_object() ? reply.find("code") : reply.end();
    // A code sent as a string, such as "4002", does not match and falls through to msg.
    if (code != reply.end() && code->is_number_integer())
        if (const auto known = kKnown.constFind(code->get<std::int64_t>()); known != kKnown.cend())
            return *known;
    const auto msg = reply.is_object() ? reply.find("msg") : reply.end();
    if (msg != reply.end() && msg->is_string()) {
        const QString text = QString::fromStdString(msg->get<std::string>()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("req_error");
}

QString failureText(const rx::Error& error)
{
    // A refused status may still say why in its body.
    if (const NetworkError* failure = NetworkError::from(error); failure && failure->response) {
        // Parsing is told not to throw, so a body that is not JSON comes back as discarded and
        // falls through to the general message for the error. A body that does parse settles the
        // text, even if that is just "req_error".
        const auto body = nlohmann::json::parse(failure->response->data.constData(),
                                                failure->response->data.constData() + failure->response->data.size(),
                                                nullptr, false);
        if (!body.is_discarded())
            return refusalText(body);
    }
    return NetworkError::messageKey(error);
}

// Counts a reply as booked if its code is the integer 200 and data holds a string bookId. A 200
// without that id is a failure too. On failure the toast, if there is one, is shown here, so
// callers need not report it again.
bool handleBookResult(const nlohmann::json& reply, QWidget* page, const Toast& toast)
{
    const auto failed = [&] {
        if (toast)
            toast(page, refusalText(reply));
        return false;
    };
    if (!reply.is_object())
        return failed();
    const auto code = reply.find("code");
    if (code == reply.end() || !code->is_number_integer() || code->get<std::int64_t>() != 200)
        return failed();
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return failed();
    const auto bookId = data->find("bookId");
    if (bookId == data->end() || !bookId->is_string())
        return failed();
    // Posted before true is returned, so the announcement precedes whatever the caller does on
    // success.
    rt::NotificationCenter::defaultCenter().post(
        k_Book_Meeting_Success_Notify_Name, {},
        QVariantMap{{QStringLiteral("bookId"), QString::fromStdString(bookId->get<std::string>())}});
    return true;
}

// Sorts a reply into a kind that the page can switch on. A reply that is not an object keeps the
// default kind of RoomGroupsReply.
RoomGroupsReply readRoomGroups(const nlohmann::json& reply)
{
    RoomGroupsReply read;
    if (!reply.is_object())
        return read;
    if (!ReplyJson::statusIsTrue(reply)) {
        const auto code = reply.find("code");
        const bool noCompany = code != reply.end() && code->is_number_integer() && code->get<long long>() == 4107;
        read.kind = noCompany ? RoomGroupsReply::Kind::noCompany : RoomGroupsReply::Kind::failed;
        return read;
    }
    // Set ahead of the checks, so a missing or malformed data or deviceGroups leaves noGroups. An
    // empty array does not: it ends as groups with an empty list.
    read.kind = RoomGroupsReply::Kind::noGroups;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return read;
    const auto list = data->find("deviceGroups");
    if (list == data->end() || !list->is_array())
        return read;
    for (const auto& element : *list) {
        auto group = RoomDeviceGroups::decode(element, &read.error);
        if (!group) {
            // One bad element voids the whole list, so a page does not show part of the rooms; the
            // reason is left in error.
            read.kind = RoomGroupsReply::Kind::undecodable;
            read.groups.clear();
            return read;
        }
        read.groups.push_back(std::move(group));
    }
    read.kind = RoomGroupsReply::Kind::groups;
    return read;
}

// Asks for the room groups of the user's own number with a progress alert around the request. The
// caller keeps the returned Disposable. The alert presenter is captured as a plain pointer and
// must outlive the request.
rx::Disposable requestRoomGroups(const BookingServices& services, std::function<void(const nlohmann::json&)> reply,
                                 std::function<void(const rx::Error&)> error)
{
    AlertPresenter* alerts = services.alerts;
    // Shown at once (pages run on the main thread), so that hiding it below
    // cannot come before the showing.
    if (alerts)
        alerts->showProgressAlert();
    // Without an own number or a provider neither callback is called; the caller gets an empty
    // Disposable.
    const auto own = Settings::ownNumber();
    if (!own || own->isEmpty() || !services.provider) {
        if (alerts)
            alerts->hideProgressAlert();
        return {};
    }
    return services.provider->request(ZuvanAPI::getBookRoomGroups{*own})
        .subscribe(
            [alerts, reply = std::move(reply)](const nlohmann::json& value) {
                // Hidden before the callback, so that whatever the callback shows does not compete
                // with the progress alert.
                if (alerts)
                    alerts->hideProgressAlert();
                reply(value);
            },
            [alerts, error = std::move(error)](const rx::Error& failure) {
                if (alerts)
                    alerts->hideProgressAlert();
                error(failure);
            });
}

void usePlainList(HomeTableView* list)
{
    QPalette white = list->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    list->setPalette(white);
    // The rows are drawn on the viewport, a widget of its own, so it gets the white palette as
    // well.
    list->viewport()->setPalette(white);
    list->setFrameShape(QFrame::NoFrame);
    // The list takes ownership of the scroll bar.
    list->setVerticalScrollBar(new MenuScroller);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    // Lets Qt measure a single row and reuse its height, so rows of different heights must not be
    // put in such a list.
    list->setUniformRowHeights(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFocusPolicy(Qt::NoFocus);
}

// Makes a row view that switches its background and reports to hover on press, enter and exit. The
// row number is copied into the callbacks, so a view must not be reused for another row. The hover
// function must not be empty.
std::unique_ptr<HomeRowView> hoverRowView(int row, std::function<void(int row, bool shown)> hover)
{
    auto view = std::make_unique<HomeRowView>(Palette::fromRGB(0xEEEEEE), QColor(Qt::transparent));
    view->selCallback = [row, hover](bool flag, HomeRowView& pressed) {
        pressed.setBackgroundColor(pressed.selBGColor);
        hover(row, flag);
    };
    view->enterCallback = [row, hover](HomeRowView& entered) {
        entered.setBackgroundColor(entered.selBGColor);
        hover(row, true);
    };
    view->exitCallback = [row, hover](HomeRowView& left) {
        left.setBackgroundColor(left.defaultBGColor);
        hover(row, false);
    };
    return view;
}

// Replaces the whole style sheet, blue when focused and grey otherwise, and needs the object name
// set beforehand.
void paintSubjectBorder(QWidget* border, bool focused)
{
    border->setStyleSheet(QStringLiteral("#%1 { background: transparent; border: 1px solid %2; border-radius: 4px; }")
                              .arg(border->objectName(), focused ? QStringLiteral("#017AFF") : QStringLiteral("#CBCBCB")));
}

// Sends a booking and closes the page's window on success; after a failure the page stays open
// with a toast. The pending function must be set, while toast and booked may be empty. The
// subscription belongs to the caller's bag.
void sendBooking(ZuvanorAPIProtocol& provider, const ZuvanAPI& request, QWidget* page,
                 std::function<void(bool)> pending, Toast toast, rx::DisposeBag& bag,
                 std::function<void()> booked)
{
    // Comes before subscribing, so that an answer arriving at once cannot be overtaken by it.
    pending(true);
    QPointer<QWidget> weak(page);
    provider.request(request)
        .subscribe(
            [weak, pending, toast, booked](const nlohmann::json& reply) {
                // If the page is gone the answer is dropped entirely: no pending, no toast and no
                // success notification.
                if (!weak)
                    return;
                pending(false);
                if (!handleBookResult(reply, weak, toast))
                    return;
                if (booked)
                    booked();
                // The booked callback may have destroyed the page, hence the second check. A page
                // that is itself the window is left open.
                if (weak && weak->window() != weak)
                    weak->window()->close();
            },
            [weak, pending, toast](const rx::Error& error) {
                if (!weak)
                    return;
                pending(false);
                if (toast)
                    toast(weak, failureText(error));
            })
        .disposed(bag);
}

} // namespace booking
