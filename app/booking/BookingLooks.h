#pragma once

// What the booking pages share: the looks of their input boxes and primary
// button, their toast, and the reply handling of a booking request.

#include "booking/BookingServices.h"

#include "kit/MenuItem.h"
#include "runtime/Disposable.h"

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class DatePicker;
class FlatButton;
class Menu;
class QDate;
class QFont;
class QLabel;
class QLineEdit;
class QWidget;
class HomeRowView;
class HomeTableView;
class RoomDeviceGroups;
class TimezoneModel;
class ZuvanAPI;
class ZuvanorAPIProtocol;

namespace rx {
struct Error;
}

namespace booking {

// The entry of the device's current time zone, not selected.
std::shared_ptr<TimezoneModel> deviceZone();

// The toast of the booking pages: the localised `key` over `view`, gone 2 s
// later. A message of the server (no key) shows as it is.
using Toast = std::function<void(QWidget* view, const QString& key)>;
void showToast(QWidget* view, const QString& key);

// What a failed request tells the user: the program's own text for a
// refusal "code" it knows, else the server's own "msg" when its refusal has
// one, "req_error" when the server answered otherwise, "network_exception"
// when no answer came.
QString refusalText(const nlohmann::json& reply);
QString failureText(const rx::Error& error);

// A text field without frame or focus ring in `font`, black text; bordered
// fields get a 1-pixel #CBCBCB border with corner radius 4.
void useCenteredCell(QLineEdit* field, const QFont& font, bool bordered);
// White boxes with corner radius 4 and a 1-pixel #CBCBCB border.
void styleInputBoxes(std::initializer_list<QWidget*> boxes);
// White on #017AFF, #0364CF pressed, radius 4; `hover` follows the pointer
// (#238BFD over it) only while the button is enabled when `onlyEnabled`.
void stylePrimaryButton(FlatButton* button, const QFont& font, bool onlyEnabled);

// A transparent button showing only a small grey downward arrow.
FlatButton* arrowButton(QWidget* parent, const char* name);
// The arrow button of a chooser box, over the whole box with its arrow at the
// right end, so that a click on the box's text opens what the arrow opens.
// `label` shows the box's text from `textLeft`, clear of the arrow.
FlatButton* boxButton(QWidget* box, QLabel* label, const char* name, int textLeft);
// A selectable menu row that runs `action`.
MenuItem choiceItem(const QString& title, MenuItem::Action action);
// The calendar menu of a date box: a new picker (kept in `picker`, the former
// one deleted) showing the month of `shown` with `selected` chosen; `picked`
// gets a picked day, `switched` the month the calendar moved to.
std::shared_ptr<Menu> datePickerMenu(QPointer<DatePicker>& picker, const QDate& selected, const QDate& shown,
                                     std::function<void(const QDate&)> picked,
                                     std::function<void(const QDate&)> switched);

// A one-column list on white without header, selection, editing or focus,
// scrolled by pixels, with the thin scroller's dark knob.
void usePlainList(HomeTableView* list);
// The row look of the booking lists: #EEEEEE under the pointer or pressed,
// clear otherwise. `hover` gets the row with true on entering and with the
// press flag on a press, with false on leaving.
std::unique_ptr<HomeRowView> hoverRowView(int row, std::function<void(int row, bool shown)> hover);
// The frame of a subject field: #017AFF while the field has the focus,
// else #CBCBCB.
void paintSubjectBorder(QWidget* border, bool focused);

// A booking reply: "code" the integer 200 and a text "bookId" in the "data"
// object posts "k_Book_Meeting_Success_Notify_Name" with {"bookId"};
// anything else shows its refusalText. Returns whether the booking succeeded.
bool handleBookResult(const nlohmann::json& reply, QWidget* page, const Toast& toast);
// Sends a booking request of `page`: `pending` is told true now and false
// with the reply (handled by handleBookResult) or the error (its
// failureText). `booked` runs after a successful booking only, before the
// page's window closes. Nothing reaches a page that has gone.
void sendBooking(ZuvanorAPIProtocol& provider, const ZuvanAPI& request, QWidget* page,
                 std::function<void(bool)> pending, Toast toast, rx::DisposeBag& bag,
                 std::function<void()> booked);

// A reply to the company's room groups request, read.
struct RoomGroupsReply {
    enum class Kind {
        notObject,   // not a JSON object: ignored
        groups,      // "status" true with "data"."deviceGroups" decoded
        noGroups,    // "status" true without that array
        undecodable, // a group does not decode; `error` says why
        noCompany,   // "code" 4107
        failed,      // any other reply
    };
    Kind kind = Kind::notObject;
    std::vector<std::shared_ptr<RoomDeviceGroups>> groups;
    QString error;
};
RoomGroupsReply readRoomGroups(const nlohmann::json& reply);

// Asks for the room groups of the user's own number with the progress alert
// up. The alert goes with the reply or the error; without an own number it
// goes at once, nothing is sent and an empty subscription comes back.
rx::Disposable requestRoomGroups(const BookingServices& services, std::function<void(const nlohmann::json&)> reply,
                                 std::function<void(const rx::Error&)> error);

} // namespace booking
