#include "booking/BookingLooks.h"

#include "kit/CommonMenuConfig.h"
#include "kit/DatePicker.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/Menu.h"
#include "kit/ProgressHUD.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QLineEdit>
#include <QWidget>

namespace booking {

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

MenuItem choiceItem(const QString& title, MenuItem::Action action)
{
    return MenuItem(title, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr, true, false,
                    QString(), std::move(action));
}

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
    config->setMenuItemHeight(300);
    config->setContentWidth(300);
    config->radius = 8;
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
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setStyleSheet(bordered ? QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid "
                                                   "#CBCBCB; border-radius: 4px; padding: 0 6px; }")
                                  : QStringLiteral("QLineEdit { background: transparent; color: black; border: none; }"));
}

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

void stylePrimaryButton(FlatButton* button, const QFont& font, bool onlyEnabled)
{
    button->setFont(font);
    button->setTextColor(Qt::white);
    button->setActiveTextColor(Qt::white);
    button->setButtonColor(Palette::fromRGB(0x017AFF));
    button->setActiveButtonColor(Palette::fromRGB(0x0364CF));
    button->setCornerRadius_cus(4);
    QPointer<FlatButton> weak(button);
    button->setupMouseCallback([weak, onlyEnabled](MouseType mouse, QEvent*) {
        if (!weak || (onlyEnabled && !weak->isEnabled()))
            return;
        switch (mouse) {
        case MouseType::enter:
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
        weak->applyStateColors(true);
    });
}

bool handleBookResult(const nlohmann::json& reply, QWidget* page, const Toast& toast)
{
    const auto failed = [&] {
        if (toast)
            toast(page, QStringLiteral("request_failure"));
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
    rt::NotificationCenter::defaultCenter().post(
        k_Book_Meeting_Success_Notify_Name, {},
        QVariantMap{{QStringLiteral("bookId"), QString::fromStdString(bookId->get<std::string>())}});
    if (page && page->window() != page)
        page->window()->close();
    return true;
}

} // namespace booking
