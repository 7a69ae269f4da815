/*
 * Runs the join-meeting form and the window around it. The form collects number, nickname and
 * media choices, and a join passes through the region check, the presence check and an optional
 * connection check before joinCallback receives the values. A password error comes back as a
 * notification and opens a prompt, whose answer starts the same path again. The recent numbers and
 * the contact picker lie over the form and both end in setNumber(). vcType tells whether the
 * picker shows, and it decides the title and the window's back button. The window must hold the
 * form as a direct child, because the form finds its shell through its parent.
 */
#include "home/JoinMeetingController.h"

#include "home/ContactsTab.h"

#include "home/HomeLog.h"
#include "home/HomeLooks.h"
#include "home/HomeWindows.h"
#include "home/JoinPwdController.h"
#include "home/TabbarController.h"

#include "core/AccountName.h"
#include "core/CountFormat.h"
#include "core/DateTool.h"
#include "core/DigitFormat.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/AlertPresenter.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/RegionNumber.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "rtc/RtcClientPort.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
// Least time between two joins started with the Return key; see eventFilter().
constexpr qint64 kJoinReturnIntervalMs = 2000;

QString joinText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

QLabel* joinCaption(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(home_look::medium(13));
    label->setStyleSheet(QStringLiteral("color: #333333;"));
    return label;
}

// Frames an input field with up to two buttons on its right. Adding the widgets to the layout
// makes them children of the box, whatever parent they were created with; btnHistoryClicked()
// relies on that when it takes the field's parent as the frame. A null button is skipped.
QWidget* joinBox(QWidget* parent, QWidget* field, QWidget* right1 = nullptr, QWidget* right2 = nullptr)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inputBox"));
    // A plain QWidget paints a style sheet background when this attribute is set. The #inputBox
    // selector below keeps the border off the field and buttons inside.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#inputBox { background: white; border: 1px solid #CBCBCB; border-radius: 4px; }"));
    box->setFixedHeight(40);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 2, 6, 2);
    layout->setSpacing(4);
    layout->addWidget(field, 1);
    for (QWidget* w : {right1, right2})
        if (w)
            layout->addWidget(w);
    return box;
}
} // namespace

// Builds the window with its header strip and leaves the space below for setContent(). The window
// closes itself when a meeting is joined and on log-out.
JoinMeetingWindowController::JoinMeetingWindowController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("JoinMeetingWindowController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headerStrip = new QWidget(this);
    headerStrip->setFixedHeight(36);
    auto* header = new QHBoxLayout(headerStrip);
    header->setContentsMargins(5, 4, 5, 4);
    btnBack = new FlatButton(headerStrip);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setFixedSize(28, 28);
    btnBack->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnBack->setImage(home_look::image(QStringLiteral("icon_go_back"), QSize(16, 16)));
    btnBack->setButtonColor(Qt::transparent);
    btnBack->setActiveButtonColor(Qt::transparent);
    btnBack->setBorderWidth_cus(0);
    // Starts out of use: the form shows and enables the button while its contact picker is open.
    btnBack->setEnabled(false);
    btnBack->hide();
    lblTitle = new QLabel(headerStrip);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setFont(home_look::medium(14));
    header->addWidget(btnBack);
    header->addWidget(lblTitle, 1);
    // Matches the width of the back button on the left, so the title stays centred while the
    // button shows.
    header->addSpacing(28);
    layout->addWidget(headerStrip);
    // The closing hops to the GUI thread, and the QPointer covers a window that is gone by the
    // time the hop arrives.
    auto close = [this](const auto&) {
        QPointer<JoinMeetingWindowController> weak(this);
        Tools::runOnMain([weak] {
            if (weak)
                weak->close();
        });
    };
    rt::NotificationCenter::defaultCenter().observe(kJoinRoomSuccessNotify, this, close);
    rt::NotificationCenter::defaultCenter().observe(k_Logout_Notify_Name, this, close);
}

// Takes over the page and schedules the former one for deletion. The page passed in must therefore
// differ from the current one; null leaves the window empty.
void JoinMeetingWindowController::setContent(QWidget* page)
{
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        // Deleted later and not at once, as the call may come from a handler of that very page.
        content_->deleteLater();
    }
    content_ = page;
    if (page) {
        page->setParent(this);
        layout()->addWidget(page);
        // setParent() hides a widget, so the page has to be shown explicitly.
        page->show();
    }
}

void JoinMeetingWindowController::closeEvent(QCloseEvent* event)
{
    // The window manager's close button stays usable while the contact
    // selection shows: the selection goes with the window.
    if (auto* page = qobject_cast<JoinMeetingController*>(content_.data()); page && page->vcType == 1)
        page->btnBackClicked();
    QWidget::closeEvent(event);
}

// The order is fixed: setupUI() creates the widgets and the model that the later steps fill, and
// reloadRecords() must have run before the first record can be looked at.
JoinMeetingController::JoinMeetingController(HomeServicesPtr services, QWidget* tabbar, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), tabbar_(tabbar)
{
    setObjectName(QStringLiteral("JoinMeetingController"));
    setupUI();
    bindEvents();
    reloadRecords();
    reloadTexts();
    // Offers the first recorded number again when its record is at most one hour old. setNumber()
    // also enables the join buttons, so such a form is ready to join at once.
    if (!records.empty() && DateTool::hoursBetween(records.front().date, rt::now()) <= 1)
        setNumber(records.front().number);
}

JoinMeetingController::~JoinMeetingController()
{
    qApp->removeEventFilter(this);
    // The prompt is a child of the window and not of this form, so it would outlive the form if it
    // were not deleted here.
    if (pwdVC)
        delete pwdVC.data();
}

// Creates the widgets and their looks; connections follow in bindEvents() and the texts in
// reloadTexts(). The layout holds the form from top to bottom, while the panel of recent numbers
// stays outside it.
void JoinMeetingController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 12, 24, 24);
    root->setSpacing(8);

    lblNumber = joinCaption(this);
    root->addWidget(lblNumber);
    txtNumber = new TextField(this);
    txtNumber->setObjectName(QStringLiteral("txtNumber"));
    txtNumber->setFont(home_look::medium(13));
    txtNumber->setFrame(false);
    auto* digits = new DigitFormat(txtNumber);
    digits->maxCount = 18;
    digits->phoneNumber = true;
    txtNumber->setValidator(digits);
    btnNumClear = makeClearButton(this);
    attachClearButton(txtNumber, btnNumClear);
    btnHistory = new FlatButton(this);
    btnHistory->setObjectName(QStringLiteral("btnHistory"));
    btnHistory->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnHistory->setImage(home_look::image(QStringLiteral("icon_quick_arrow"), QSize(12, 12)));
    btnHistory->setButtonColor(Qt::transparent);
    btnHistory->setActiveButtonColor(Qt::transparent);
    btnHistory->setBorderWidth_cus(0);
    btnHistory->setFixedSize(35, 30);
    btnContact = new FlatButton(this);
    btnContact->setObjectName(QStringLiteral("btnContact"));
    btnContact->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnContact->setImage(home_look::image(QStringLiteral("tab_contact_hover"), QSize(20, 20)));
    btnContact->setButtonColor(Qt::transparent);
    btnContact->setActiveButtonColor(Qt::transparent);
    btnContact->setBorderWidth_cus(0);
    btnContact->setFixedSize(30, 30);
    auto* numberRow = new QHBoxLayout();
    numberRow->setSpacing(6);
    auto* inputBox = joinBox(this, txtNumber, btnNumClear, btnHistory);
    numberRow->addWidget(inputBox, 1);
    numberRow->addWidget(btnContact);
    root->addLayout(numberRow);
    root->addSpacing(8);

    lblNickname = joinCaption(this);
    root->addWidget(lblNickname);
    txtNickname = new TextField(this);
    txtNickname->setObjectName(QStringLiteral("txtNickname"));
    txtNickname->setFont(home_look::medium(13));
    txtNickname->setFrame(false);
    txtNickname->setValidator(new CountFormat(20, false, txtNickname));
    // Filled once, at construction. What the user makes of it is read back in clickJoin().
    txtNickname->setText(services_->cache->effectiveNickName());
    btnNameClear = makeClearButton(this);
    attachClearButton(txtNickname, btnNameClear);
    root->addWidget(joinBox(this, txtNickname, btnNameClear));
    root->addSpacing(8);

    lblOption = joinCaption(this);
    root->addWidget(lblOption);
    cbxMic = new QCheckBox(this);
    cbxMic->setObjectName(QStringLiteral("cbxMic"));
    cbxVideo = new QCheckBox(this);
    cbxVideo->setObjectName(QStringLiteral("cbxVideo"));
    for (QCheckBox* box : {cbxMic, cbxVideo}) {
        box->setFont(home_look::regular(13));
        root->addWidget(box);
    }
    root->addStretch(1);

    btnJoin = new FlatButton(this);
    btnJoin->setObjectName(QStringLiteral("btnJoin"));
    btnShareOnly = new FlatButton(this);
    btnShareOnly->setObjectName(QStringLiteral("btnShareOnly"));
    for (FlatButton* b : {btnJoin, btnShareOnly}) {
        b->setFont(home_look::medium(15));
        b->setFixedHeight(40);
        b->setCornerRadius_cus(4);
        // No number has been entered yet. updateJoinButtons() and setNumber() enable both buttons
        // later.
        b->setEnabled(false);
        root->addWidget(b);
    }
    btnJoin->setTextColor(Qt::white);
    btnJoin->setActiveTextColor(Qt::white);
    btnJoin->setButtonColor(home_look::blue);
    btnJoin->setActiveButtonColor(QColor(0x03, 0x64, 0xCF));
    btnJoin->applyStateColors(false);
    btnShareOnly->setTextColor(Qt::black);
    btnShareOnly->setActiveTextColor(Qt::black);
    btnShareOnly->setButtonColor(Qt::transparent);
    btnShareOnly->setActiveButtonColor(Qt::transparent);
    btnShareOnly->setBorderColor_cus(QColor(0xCB, 0xCB, 0xCB));
    btnShareOnly->setActiveBorderColor(QColor(0xCB, 0xCB, 0xCB));
    btnShareOnly->setBorderWidth_cus(1);
    btnShareOnly->applyStateColors(false);
    QPointer<JoinMeetingController> weak(this);
    // Colours follow the mouse: dark while pressed, the base blue after leaving, a lighter blue
    // otherwise. A disabled button ignores the mouse and keeps its look.
    btnJoin->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnJoin->isEnabled())
            return;
        const QColor color = type == MouseType::down   ? QColor(0x03, 0x64, 0xCF)
                             : type == MouseType::exit ? home_look::blue
                                                       : QColor(0x23, 0x8B, 0xFD);
        weak->btnJoin->setButtonColor(color);
        weak->btnJoin->applyStateColors(true);
    });
    btnShareOnly->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak || !weak->btnShareOnly->isEnabled())
            return;
        // This button shows a press by a grey fill and the hover by a darker border, so two
        // different properties change here.
        if (type == MouseType::down)
            weak->btnShareOnly->setActiveButtonColor(QColor(0xE5, 0xE5, 0xE5));
        else
            weak->btnShareOnly->setBorderColor_cus(type == MouseType::exit ? QColor(0xCB, 0xCB, 0xCB)
                                                                           : QColor(0x7F, 0x7F, 0x7F));
        weak->btnShareOnly->applyStateColors(true);
    });

    // The recent numbers: a panel under the number field, hidden until opened.
    recordView = new QWidget(this);
    // The panel is in no layout. It is placed by setGeometry() and floats above the form, so
    // opening it moves nothing underneath.
    recordView->setObjectName(QStringLiteral("recordView"));
    recordView->setAttribute(Qt::WA_StyledBackground);
    recordView->setStyleSheet(QStringLiteral("#recordView { background: white; border: 1px solid #CBCBCB; border-radius: 4px; }"));
    auto* panel = new QVBoxLayout(recordView);
    panel->setContentsMargins(1, 8, 1, 8);
    auto* panelHeader = new QHBoxLayout();
    panelHeader->setContentsMargins(14, 0, 14, 0);
    lblHisTitle = new QLabel(recordView);
    lblHisTitle->setFont(home_look::medium(12));
    lblHisTitle->setStyleSheet(QStringLiteral("color: #B0B6C3;"));
    btnClean = new FlatButton(recordView);
    btnClean->setObjectName(QStringLiteral("btnClean"));
    btnClean->setImageTitleLayout(ImageTitleLayout::titleOnly);
    btnClean->setFont(home_look::medium(12));
    btnClean->setTextColor(home_look::blue);
    QColor pressed = home_look::blue;
    pressed.setAlphaF(0.5);
    btnClean->setActiveTextColor(pressed);
    btnClean->setButtonColor(Qt::transparent);
    btnClean->setActiveButtonColor(Qt::transparent);
    btnClean->setBorderWidth_cus(0);
    btnClean->applyStateColors(false);
    btnClean->setFixedSize(80, 28);
    panelHeader->addWidget(lblHisTitle, 1);
    panelHeader->addWidget(btnClean);
    panel->addLayout(panelHeader);
    recordTableView = new HomeTableView(recordView);
    recordTableView->setObjectName(QStringLiteral("recordTableView"));
    recordTableView->header()->hide();
    recordTableView->setRootIsDecorated(false);
    recordTableView->setFrameShape(QFrame::NoFrame);
    recordTableView->setSelectionMode(QAbstractItemView::NoSelection);
    recordTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordModel_ = new QStandardItemModel(this);
    recordTableView->setModel(recordModel_);
    // The row number is captured when the row view is made and looked up in records on a click.
    // Model and records must therefore be filled in the same order, as reloadRecords() does.
    recordTableView->rowViewForRow = [weak](int row) {
        auto view = std::make_unique<HomeRowView>(QColor(0xF8, 0xF8, 0xF8), QColor(Qt::transparent));
        view->enterCallback = [](HomeRowView& v) { v.setBackgroundColor(v.selBGColor); };
        view->exitCallback = [](HomeRowView& v) { v.setBackgroundColor(v.defaultBGColor); };
        view->selCallback = [weak, row](bool selected, HomeRowView& v) {
            v.setBackgroundColor(v.selBGColor);
            // The callback also reports a row that loses its selection; that changes the colour
            // but picks no number.
            if (weak && selected)
                weak->selectRecord(row);
        };
        return view;
    };
    panel->addWidget(recordTableView, 1);
    recordView->hide();
}

void JoinMeetingController::bindEvents()
{
    QPointer<JoinMeetingController> weak(this);
    // Regroups the number while the user types. textEdited is sent for typing and not for
    // setText(), so writing the grouped text back does not call this again. setText() can leave
    // the cursor elsewhere than the typing ended, so it is put at the end.
    connect(txtNumber, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString grouped = region_number::grouped(text, regionCode());
        if (grouped != text) {
            txtNumber->setText(grouped);
            txtNumber->setCursorPosition(int(grouped.size()));
        }
        updateJoinButtons();
    });
    connect(btnJoin, &QAbstractButton::clicked, this, [this] { clickJoin(false); });
    connect(btnShareOnly, &QAbstractButton::clicked, this, [this] { clickJoin(true); });
    connect(btnHistory, &QAbstractButton::clicked, this, [this] { btnHistoryClicked(); });
    connect(btnClean, &QAbstractButton::clicked, this, [this] { btnCleanClicked(); });
    connect(btnContact, &QAbstractButton::clicked, this, [this] { btnContactClicked(); });
    connect(cbxMic, &QCheckBox::clicked, this, [this] { mediaChoice(false, cbxMic); });
    connect(cbxVideo, &QCheckBox::clicked, this, [this] { mediaChoice(true, cbxVideo); });

    auto& center = rt::NotificationCenter::defaultCenter();
    // Turns a member function without arguments into an observer that hops to the GUI thread and
    // calls it if the form still exists. The three notifications below share it.
    auto hop = [weak](void (JoinMeetingController::*fn)()) {
        return [weak, fn](const auto&) {
            Tools::runOnMain([weak, fn] {
                if (weak)
                    (weak.data()->*fn)();
            });
        };
    };
    center.observe(kAddMeetingRecordNotify, this, hop(&JoinMeetingController::reloadRecords));
    center.observe(k_Language_Change_Notify_Name, this, hop(&JoinMeetingController::reloadTexts));
    center.observe(kJoinRoomPwdErrorNotify, this, hop(&JoinMeetingController::handlePwdError));
    // Written out because it acts on the window and not on the form. This also closes a window
    // other than JoinMeetingWindowController that holds the form.
    center.observe(k_Logout_Notify_Name, this, [weak](const auto&) {
        Tools::runOnMain([weak] {
            if (weak && weak->window())
                weak->window()->close();
        });
    });
    // Installed on the application because Return and clicks beside the panel can go to widgets
    // other than this one.
    qApp->installEventFilter(this);
}

// Region by which numbers are grouped and checked. Without a cache it is "86".
QString JoinMeetingController::regionCode() const
{
    return services_->cache ? services_->cache->ownRegionCode() : QStringLiteral("86");
}

// The surrounding window, or null when the form sits in some other parent. Callers test for null,
// as the form works without a shell but then has no back button or header title.
JoinMeetingWindowController* JoinMeetingController::shell() const
{
    return qobject_cast<JoinMeetingWindowController*>(parentWidget());
}

// Looks for phone digits and nothing more, so a number that join() will refuse can still enable
// both buttons.
void JoinMeetingController::updateJoinButtons()
{
    // A number of another region is refused, with its reason, at Join.
    const bool enabled = account_name::hasPhoneDigits(txtNumber->text());
    btnJoin->setEnabled(enabled);
    btnShareOnly->setEnabled(enabled);
}

// Puts a number from the history or the contacts into the field. Spaces are removed first so that
// the grouping starts from bare digits and does not add to an older one. setText() sends no
// textEdited, so the buttons are enabled here directly.
void JoinMeetingController::setNumber(const QString& number)
{
    QString grouped = removeAllSpace(number);
    addInputBlank(grouped);
    txtNumber->setText(grouped);
    btnJoin->setEnabled(true);
    btnShareOnly->setEnabled(true);
    QPointer<JoinMeetingController> weak(this);
    // The cursor is moved 50 ms later, and just when the field has the focus by then.
    rt::after(rt::Millis(50), this, [weak] {
        if (weak && weak->txtNumber->hasFocus())
            weak->txtNumber->setCursorPosition(int(weak->txtNumber->text().size()));
    });
}

int JoinMeetingController::recordPanelHeight(std::size_t count)
{
    // Grows by one row height per record up to eight records and is fixed from nine on, where the
    // table scrolls. No record gives 99, while 9 and 30 records both give 441.
    return count < 9 ? 99 + int(count) * recordRowHeight : 441;
}

int JoinMeetingController::historyWidth() const
{
    // isVisible() is false as long as a parent is not shown. isHidden() asks for the button's own
    // state, so its width counts even before the form appears.
    return btnHistory->isVisible() || !btnHistory->isHidden() ? btnHistory->width() : 0;
}

int JoinMeetingController::recordHeight() const
{
    return recordHeight_;
}

// Reads the history anew and rebuilds button, rows and panel height from it; runs at the start and
// after a record was added. Without a database the history is empty and its button disappears.
void JoinMeetingController::reloadRecords()
{
    records = services_->db ? services_->db->queryAllRoomRecord() : std::vector<CallRecord>{};
    btnHistory->setVisible(!records.empty());
    recordHeight_ = recordPanelHeight(records.size());
    // Clearing the model also removes the cells of the former rows from the view.
    recordModel_->clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto* item = new QStandardItem();
        item->setSizeHint(QSize(0, recordRowHeight));
        item->setEditable(false);
        recordModel_->appendRow(item);
    }
    // setIndexWidget() needs an index that exists in the model, so the rows are appended first.
    // The view owns the cells from then on.
    for (int row = 0; row < int(records.size()); ++row) {
        auto* cell = new RecordCell();
        cell->lblName->setText(RecordCell::displayName(records[std::size_t(row)].name));
        cell->lblNumber->setText(addBlank(records[std::size_t(row)].number));
        recordTableView->setIndexWidget(recordModel_->index(row, 0), cell);
    }
    // A provisional place, 24 from either side. btnHistoryClicked() computes the real one from the
    // number field when the panel opens.
    recordView->setGeometry(24, 92, width() - 48, recordHeight_);
}

// Sets the texts in the current language. It runs again on a language change and whenever vcType
// changes, because the title depends on both.
void JoinMeetingController::reloadTexts()
{
    lblHisTitle->setText(joinText("history_record"));
    btnClean->setTitle(joinText("empty_record"));
    btnJoin->setTitle(joinText("join_meeting"));
    btnShareOnly->setTitle(joinText("share_only"));
    lblNumber->setText(joinText("room_numebr"));
    lblOption->setText(joinText("setup_meeting"));
    cbxMic->setText(joinText("open_mic"));
    cbxVideo->setText(joinText("open_camera"));
    txtNumber->setPlaceholderText(joinText("room_number_tip"));
    lblNickname->setText(joinText("temp_name_title"));
    txtNickname->setPlaceholderText(joinText("nickname_placeholder"));
    // The same title goes to the window's title bar and, if there is a shell, to its header strip.
    const QString title = joinText(vcType == 1 ? "sel_contact_title" : "join_meeting");
    if (QWidget* w = window()) {
        w->setWindowTitle(title);
        if (auto* s = shell())
            s->lblTitle->setText(title);
    }
}

// Entry for both buttons. It settles the nickname and then joins; the retry after a password calls
// join() directly, so the nickname chosen here stays in force.
void JoinMeetingController::clickJoin(bool isScreenOnly)
{
    const QString name = txtNickname->text().trimmed();
    txtNickname->setText(name);
    AppDataCache& cache = *services_->cache;
    const auto own = cache.curUser ? cache.curUser->nickName : std::nullopt;
    // The cache keeps a name when it differs from the account's own. With the own name Anna, "
    // Anna " is trimmed, found equal and stored as empty, while Ben is kept. An empty field, or a
    // user without an own name, stores empty too.
    cache.nickName = (own && !name.isEmpty() && name != *own) ? name : QString();
    join(isScreenOnly);
}

// Checks in order: region, presence, then the optional connection check. The first failure shows
// its alert and ends the attempt; joinCallback is reached when they have passed.
void JoinMeetingController::join(bool isScreenOnly)
{
    // Ends an edit within the form before its text is read. Focus elsewhere is left alone.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    const account_name::TypedPhone typed = account_name::phoneNumber(txtNumber->text(), regionCode());
    // A number of another region is refused before the presence check, so it does not enter the
    // history either.
    if (typed.otherCountry) {
        if (services_->alerts)
            services_->alerts->showTipsAlert(joinText("join_meeting_fail"),
                                             region_number::otherCountryText(regionCode()), joinText("know_title"),
                                             QString(), QString(), std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    const QString number = typed.kept;
    // Offline, the number is still written to the history before the alert, so it can be picked
    // there for another attempt.
    if (services_->rtc->presence() != RTCPresenceStatus::online) {
        if (services_->db)
            saveRoomRecord(number, number, *services_->db);
        if (services_->alerts)
            services_->alerts->showTipsAlert(joinText("join_meeting_fail"), joinText("call_fail_error08"),
                                             joinText("know_title"), QString(), QString(), std::nullopt,
                                             std::nullopt, true, 3, 400);
        return;
    }
    QPointer<JoinMeetingController> weak(this);
    // The connection check may call this later, so the form is tested again. Number, password and
    // media choices are read at that moment, and a change made in between takes effect;
    // isScreenOnly is fixed by the click.
    auto step = [weak, isScreenOnly] {
        if (!weak)
            return;
        const QString again = account_name::canonical(weak->txtNumber->text(), weak->regionCode());
        if (weak->joinCallback)
            weak->joinCallback(again, weak->password, weak->isCloseVideo, weak->isCloseMic, true, isScreenOnly);
    };
    // Without a check the step runs at once, in the same call.
    if (services_->checkConnection)
        services_->checkConnection(this, step);
    else
        step();
}

// Answers the server's password error. While a contact join is pending the error is left to that
// flow. With no password sent so far the prompt opens directly; after a wrong one the user is told
// first and the prompt follows the alert.
void JoinMeetingController::handlePwdError()
{
    if (services_->contactJoinPending && services_->contactJoinPending())
        return;
    if (password.isEmpty()) {
        showPwdWindow();
        return;
    }
    QPointer<JoinMeetingController> weak(this);
    // Without alerts the wrong password is dropped and the prompt opens right away.
    if (!services_->alerts) {
        password.clear();
        showPwdWindow();
        return;
    }
    services_->alerts->showTipsAlert(joinText("join_meeting_fail"), joinText("book_meeting_error02"),
                                     joinText("know_title"), QString(), QString(), std::nullopt, std::nullopt, true,
                                     3, 400, [weak](AlertClickType) {
                                         if (!weak)
                                             return;
                                         // open() returns without waiting for input, so clearing
                                         // the password next removes the wrong one and not the one
                                         // about to be typed.
                                         weak->showPwdWindow();
                                         weak->password.clear();
                                     });
}

// Shows the password prompt and creates it when there is none. A second password error while the
// prompt exists brings up the same one instead of stacking another.
void JoinMeetingController::showPwdWindow()
{
    if (!pwdVC) {
        HOME_EVENT(QStringLiteral("进入会议密码输入窗口"), HomeEventType::enter);
        auto* prompt = new JoinPwdController(window());
        QPointer<JoinMeetingController> weak(this);
        QPointer<JoinPwdController> weakPrompt(prompt);
        // Stored inside the prompt, hence the weak pointer to it. The prompt is deleted later
        // because this code runs from one of its own handlers.
        prompt->joinCallback = [weak, weakPrompt](const QString& pwd) {
            if (weakPrompt) {
                weakPrompt->done(QDialog::Accepted);
                weakPrompt->deleteLater();
            }
            if (!weak)
                return;
            // Forgotten before join(), so that another wrong password creates a new prompt and not
            // one marked for deletion.
            weak->pwdVC = nullptr;
            weak->password = pwd;
            // A retry after a password always joins normally.
            weak->join(false);
        };
        pwdVC = prompt;
    }
    pwdVC->open();
}

// Brings a checkbox in line with the system's permission. The flags say closed while the boxes say
// open, so a ticked box gives false.
void JoinMeetingController::mediaChoice(bool video, QCheckBox* box)
{
    QPointer<JoinMeetingController> weak(this);
    QPointer<QCheckBox> weakBox(box);
    // The answer can arrive after the form or box is gone. On a refusal the device counts as
    // closed and the box is unticked; setChecked() sends no clicked signal, so this does not start
    // another request.
    auto answer = [weak, weakBox, video](bool granted) {
        if (!weak || !weakBox)
            return;
        bool& closed = video ? weak->isCloseVideo : weak->isCloseMic;
        if (granted) {
            closed = !weakBox->isChecked();
            return;
        }
        closed = true;
        weakBox->setChecked(false);
        if (!weak->services_->alerts)
            return;
        weak->services_->alerts->showTipsAlert(
            std::nullopt, joinText(video ? "video_access_error" : "voice_access_error"),
            joinText("access_confirm_setting"), joinText("confirm"), QString(), std::nullopt, std::nullopt, false, 3,
            400, [weak, weakBox, video](AlertClickType type) {
                if (type == AlertClickType::confirm)
                    HOME_PROCESS(video ? QStringLiteral("打开摄像头权限设置") : QStringLiteral("打开麦克风权限设置"),
                                 "meeting");
                if (!weak)
                    return;
                (video ? weak->isCloseVideo : weak->isCloseMic) = true;
                if (weakBox)
                    weakBox->setChecked(false);
            });
    };
    // Without a permission hook the access counts as granted and the box alone decides.
    if (services_->mediaAccess)
        services_->mediaAccess(video, answer);
    else
        answer(true);
}

// Opens the panel of recent numbers, or explains that there are none.
void JoinMeetingController::btnHistoryClicked()
{
    if (records.empty()) {
        if (services_->alerts)
            services_->alerts->showTipsAlert(std::nullopt, joinText("no_history_record"), joinText("know_title"),
                                             QString(), QString(), std::nullopt, std::nullopt, true, 3, 400);
        return;
    }
    // The field's parent is the frame made by joinBox(), whose geometry is in the coordinates of
    // this form, the same ones the panel uses. The panel takes its width and starts 4 below it.
    const QRect numberBox = txtNumber->parentWidget()->geometry();
    recordView->setGeometry(numberBox.x(), numberBox.bottom() + 4, numberBox.width(), recordHeight_);
    recordView->show();
    // The panel overlaps its siblings, so it has to come to the front after it is shown.
    recordView->raise();
    recordView->setFocus();
}

void JoinMeetingController::selectRecord(int row)
{
    // The row was captured when its view was made, and the records may have become fewer since.
    if (row < 0 || row >= int(records.size()))
        return;
    setNumber(records[std::size_t(row)].number);
    QPointer<JoinMeetingController> weak(this);
    // The panel stays for another 200 ms, so the chosen row is seen highlighted before it closes.
    rt::after(rt::Millis(200), this, [weak] {
        if (!weak)
            return;
        weak->hideRecordView();
        if (weak->txtNumber->hasFocus())
            weak->txtNumber->setCursorPosition(int(weak->txtNumber->text().size()));
    });
}

void JoinMeetingController::hideRecordView()
{
    recordView->clearFocus();
    recordView->hide();
}

// Empties the history one second after the click; until then the rows can still be picked.
// Database, records and model are cleared together, because rows are looked up in records by their
// number.
void JoinMeetingController::btnCleanClicked()
{
    QPointer<JoinMeetingController> weak(this);
    rt::after(rt::Millis(1000), this, [weak] {
        if (!weak)
            return;
        if (weak->services_->db)
            weak->services_->db->clearAllRoomRecord();
        weak->records.clear();
        weak->recordModel_->clear();
        weak->btnHistory->hide();
        weak->hideRecordView();
    });
}

// Lays the contact picker over the form. It needs the tab bar's contacts page and the hook of the
// services; if one is missing, the click has no effect.
void JoinMeetingController::btnContactClicked()
{
    auto* tabbar = qobject_cast<TabbarController*>(tabbar_.data());
    if (!tabbar || !tabbar->contactsPage() || !services_->showContactPicker)
        return;
    QPointer<JoinMeetingController> weak(this);
    // The picker of an earlier opening is passed along, or null the first time. A null result
    // leaves the form as it was.
    QWidget* picker = services_->showContactPicker(this, contactSelVC.data(), tabbar->contactsPage(),
                                                   [weak](const QString& number) {
                                                       if (weak)
                                                           weak->contactSelected(number);
                                                   });
    if (!picker)
        return;
    // Set before reloadTexts(), which picks the title by it.
    vcType = 1;
    reloadTexts();
    if (auto* s = shell()) {
        s->btnBack->setEnabled(true);
        s->btnBack->show();
        // Each opening comes through here, and the unique connection keeps one click from going
        // back several times. Qt can recognise a repeated connection for a member function but not
        // for a lambda.
        connect(s->btnBack, &QAbstractButton::clicked, this, &JoinMeetingController::btnBackClicked,
                Qt::UniqueConnection);
    }
    picker->setAutoFillBackground(true);
    // Covers the whole form, and the filled background keeps the fields from showing through.
    picker->setGeometry(rect());
    picker->show();
    picker->raise();
    contactSelVC = picker;
}

// Fills in the number and returns to the form as the back button does; the join itself still needs
// a click.
void JoinMeetingController::contactSelected(const QString& number)
{
    setNumber(number);
    btnBackClicked();
}

// Undoes btnContactClicked(): picker, back button, mode and title. It may be called without a
// picker or a shell, and the window calls it too when it closes during a selection.
void JoinMeetingController::btnBackClicked()
{
    // The picker is kept for the next opening.
    if (contactSelVC)
        contactSelVC->hide();
    if (auto* s = shell()) {
        s->btnBack->hide();
        s->btnBack->setEnabled(false);
    }
    vcType = 0;
    reloadTexts();
}

// Sees the events of the whole application. It joins on Return and closes the panel of recent
// numbers on a click beside it; other events pass through untouched.
bool JoinMeetingController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const qint64 now = rt::now().toMSecsSinceEpoch();
            auto* s = shell();
            // With another window of the application active, Return belongs to that one. No active
            // window at all is accepted.
            const bool active = QApplication::activeWindow() == window() || !QApplication::activeWindow();
            // A held key repeats, so joins by Return need more than 2000 ms between them. After
            // one at 10000 ms, a press at 11500 is ignored and one at 12500 joins. The form must
            // also be the window's current content, with no password prompt open.
            if (btnJoin->isEnabled() && now - interval_ > kJoinReturnIntervalMs && s && s->content() == this &&
                !pwdVC && active) {
                btnJoin->click();
                // Noted for a join that was really started, so ignored presses do not lengthen the
                // wait.
                interval_ = now;
                if (btnJoin->isOn())
                    btnJoin->setOn(false);
                // Consumes the key so that the focused widget does not act on it as well.
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && recordView->isVisible()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The event's own position is relative to whichever widget was hit, so the global one is
        // converted to this form, where the panel's geometry is measured. The click is not
        // consumed and still reaches its target.
        const QPoint at = mapFromGlobal(mouse->globalPosition().toPoint());
        if (mouse->button() == Qt::LeftButton && !recordView->geometry().contains(at))
            hideRecordView();
    }
    return QWidget::eventFilter(watched, event);
}

void JoinMeetingController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Prepared once per opening: showing the form again while the window stays open reuses what is
    // held. hideEvent() releases it.
    if (!preparedJoin_ && services_ && services_->prepareJoin)
        preparedJoin_ = services_->prepareJoin();
}

void JoinMeetingController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Tells a closed or hidden window from a form that is merely hidden inside a visible one. In
    // the second case the password and the preparation are kept.
    if (!window()->isVisible()) {
        password.clear();
        // The meeting's connections hold what they use from here on.
        preparedJoin_.reset();
    }
}
