// The contacts page's empty state, its buttons and the meeting-password
// flow, and the add and edit dialog, through the real page on fakes.

#include "ContactsHarness.h"

#include "contacts/AddContactController.h"
#include "contacts/ContactsViewModel.h"
#include "contacts/DirectoryTreeModel.h"

#include "core/UserDefaults.h"
#include "home/HomeWindows.h"
#include "home/HomeViewController.h"
#include "home/JoinPwdController.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/TypedNames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

using contacts_test::ContactsHarness;
using contacts_test::acmeData;
using contacts_test::contact;
using contacts_test::contactReply;
using contacts_test::flushEvents;
using nlohmann::json;

namespace {

// A page with three personal contacts and, when asked, the ACME company.
struct DialogPage {
    ContactsHarness h;
    ContactsController* page = nullptr;
    // Number of contact commands the load itself sent; contactCommands() skips that many, so a
    // test sees just what its own actions sent.
    int baseline = 0;

    // `company` picks the answer to the company request: the ACME data, or a refusal that leaves
    // the page without a company. `keyTexts` makes the harness show text keys in place of words,
    // so that a test can compare a toast with add_success; without it the same places show the
    // words of the current language.
    explicit DialogPage(bool company = false, bool keyTexts = false)
    {
        // Comes before startPage(), so the page is built with the key texts already in place.
        if (keyTexts)
            h.useKeyTexts();
        page = h.startPage();
        page->viewModel()->loadData();
        // The second contact's 1300 is the taken number in the duplicate cases further down. The
        // third entry has no number, so the page is also loaded with an incomplete contact.
        const json contacts =
            json::array({contact("Li Lei", "13900139000"), contact("Lily", "1300"), json{{"name", "No number"}}});
        if (company) {
            h.answerLoad(contacts, acmeData());
        } else {
            // loadData() has sent two requests, and the page reloads only when both are answered.
            // A refused company request counts as an answer, so the personal contacts still
            // appear.
            h.rtc->completeContactFromWorker(true, contactReply(contacts));
            h.api->answer(QStringLiteral("getCompanyBook"), json{{"status", false}, {"code", 4107}});
            flushEvents();
        }
        // Taken last, when both answers are in, so the query of the load falls below the baseline.
        baseline = int(h.rtc->calls().filter(QStringLiteral("sendContactCommand")).size());
    }
    // Null while no dialog is open, which is how the tests check that it has closed. form() tests
    // for this first, so it gives null too instead of reading through a null pointer.
    AddContactWinController* dialog() const { return page->addWinVC.data(); }
    AddContactController* form() const { return dialog() ? dialog()->content() : nullptr; }
    // The contact commands since the page loaded.
    QStringList contactCommands() const
    {
        // The log keeps the order of the calls, so cutting off the front is enough: with a
        // baseline of 1, the second command ever sent is the first one in this list.
        return h.rtc->calls().filter(QStringLiteral("sendContactCommand")).mid(baseline);
    }
};

} // namespace

// Each row sets the four inputs by hand, calls updateEmptyState() and compares what shows. The
// rows amount to three rules: the panel needs no company, no search key and a closed personal
// list; Create needs the panel and creation switched on; Join shows with the panel, or whenever
// creation is off.
TEST(ContactsPage, EmptyStateTable)
{
    struct Case {
        const char* name;
        QString company;
        QString search;
        bool localExpand;
        bool creationEnabled;
        bool empty;
        bool create;
        bool join;
    };
    const Case cases[] = {
        {"no company", {}, {}, false, true, true, true, true},
        {"no company, creation off", {}, {}, false, false, true, false, true},
        {"a company", QStringLiteral("ACME"), {}, false, true, false, false, false},
        {"searching", {}, QStringLiteral("Li"), false, true, false, false, false},
        {"personal list open", {}, {}, true, true, false, false, false},
        // Creation off shows Join on its own, even outside the empty state.
        {"a company, creation off", QStringLiteral("ACME"), {}, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsHarness h;
        // This setting is static and not part of the harness, so each row sets it anew, and does
        // so before the page starts.
        Settings::isCompanyEnabled = c.creationEnabled;
        ContactsController* page = h.startPage();
        h.cache->companyName.accept(c.company);
        page->viewModel()->input->searchKey.accept(c.search);
        page->localExpand = c.localExpand;
        page->updateEmptyState();
        // isVisibleTo() tells whether a widget would show if the given ancestor did. The buttons
        // are therefore judged apart from their panel: in the last row Join counts as visible
        // although emptyView itself is hidden.
        EXPECT_EQ(page->emptyView->isVisibleTo(page), c.empty);
        EXPECT_EQ(page->btnCreate->isVisibleTo(page->emptyView), c.create);
        EXPECT_EQ(page->btnJoin->isVisibleTo(page->emptyView), c.join);
    }
}

// Takes the panel through real input instead of set fields: one click on the personal row opens
// the list and hides the panel, a second click closes the list and brings the panel back, and one
// typed letter hides it again.
TEST(ContactsPage, OpeningThePersonalListAndSearchingHideThePanel)
{
    DialogPage p;
    ASSERT_TRUE(p.page->emptyView->isVisible());
    ContactOutlineView* view = p.page->outlineView;
    // A click while the row still opens would be dropped.
    view->setAnimated(false);
    // visualRect() answers in viewport coordinates, so the click has to go to viewport() and not
    // to the view, whose origin can differ.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(p.page->outlineModel()->personalIndex()).center());
    flushEvents();
    EXPECT_TRUE(p.page->localExpand);
    EXPECT_FALSE(p.page->emptyView->isVisible());
    // The rectangle is asked for again, because opening the list may have changed the layout since
    // the first click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(p.page->outlineModel()->personalIndex()).center());
    flushEvents();
    EXPECT_TRUE(p.page->emptyView->isVisible());
    QTest::keyClicks(p.page->sfSearch, QStringLiteral("L"));
    flushEvents();
    EXPECT_FALSE(p.page->emptyView->isVisible());
}

// Both buttons share one width, taken from the wider title. The test switches between two made-up
// languages while the page is open, so it also shows that the width is worked out again at each
// language change and can shrink as well as grow.
TEST(ContactsPage, PanelButtonsTakeTheWiderTitlePlus30AtLeast140)
{
    ContactsHarness h;
    ContactsController* page = h.startPage();
    EXPECT_GE(page->btnWidth, ContactsController::emptyButtonMinWidth);
    // Create gets a single letter so that Join's title alone decides the width.
    l10n::Localizer::shared().addTexts(QStringLiteral("long"),
                                       {{QStringLiteral("create_company"), QStringLiteral("C")},
                                        {QStringLiteral("join_company"),
                                         QStringLiteral("Join the company of your colleagues today")}});
    l10n::Localizer::shared().setLanguage(QStringLiteral("long"));
    flushEvents();
    // Measured with the button's own font, so the expected width holds whatever font the machine
    // provides.
    const QFontMetricsF metrics(page->btnJoin->font());
    // The 30 is added before rounding up: a title 250.2 wide gives ceil(280.2), which is 281.
    // Cutting the fraction off instead would leave the button narrower than title and margin
    // together.
    EXPECT_EQ(page->btnWidth,
              int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Join the company of your colleagues today")) + 30)));
    // Shows that the title and not the minimum decided the width in this step.
    EXPECT_GT(page->btnWidth, 140);
    EXPECT_EQ(page->btnCreate->width(), page->btnWidth);
    // Both titles are now one letter, so title plus 30 stays below the minimum and 140 wins.
    l10n::Localizer::shared().addTexts(QStringLiteral("short"), {{QStringLiteral("create_company"), QStringLiteral("C")},
                                                                 {QStringLiteral("join_company"), QStringLiteral("J")}});
    l10n::Localizer::shared().setLanguage(QStringLiteral("short"));
    flushEvents();
    EXPECT_EQ(page->btnWidth, 140);
    // The localizer is shared by the whole process, so the language goes back to en for the tests
    // that follow.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(ContactsPage, CreateCompanyOpensOnlyWebAddresses)
{
    struct Case {
        const char* name;
        // Nothing means that no server address is saved.
        std::optional<QString> server;
        // Nothing means that no address may be opened.
        std::optional<QString> opened;
    };
    const Case cases[] = {
        {"public service", QStringLiteral("public.example.com"), QStringLiteral("https://console.example.com/")},
        {"test service", QStringLiteral("test.example.com"), QStringLiteral("https://test-console.example.com/")},
        {"own deployment", QStringLiteral("10.0.0.5"), QStringLiteral("http://10.0.0.5:9906/login")},
        {"nothing saved", std::nullopt, QStringLiteral("https://console.example.com/:9906/login")},
        {"not a web address", QStringLiteral("ftp://files.example.com"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsHarness h;
        // The click compares the server with the saved hosts and opens a saved console, so all
        // four values have to be stored before it.
        UserDefaults::set(QString::fromLatin1(HomeViewController::companyConsoleKey),
                                QStringLiteral("https://console.example.com/"));
        UserDefaults::set(QString::fromLatin1(HomeViewController::companyTestConsoleKey),
                                QStringLiteral("https://test-console.example.com/"));
        UserDefaults::set(QString::fromLatin1(HomeViewController::productionHostKey),
                                QStringLiteral("public.example.com"));
        UserDefaults::set(QString::fromLatin1(HomeViewController::testHostKey),
                                QStringLiteral("test.example.com"));
        Settings::setServerUrl(c.server);
        ContactsController* page = h.startPage();
        page->createCompanyClicked();
        if (c.opened) {
            // An ASSERT, because the next check reads the first entry and must not run on an empty
            // list.
            ASSERT_EQ(h.openedUrls.size(), 1);
            EXPECT_EQ(h.openedUrls[0].toString(), *c.opened);
        } else {
            EXPECT_TRUE(h.openedUrls.isEmpty());
        }
        // The server address and the four keys are stored through static calls and not in the
        // harness, so the row removes them itself; otherwise they would reach the next row.
        Settings::setServerUrl(std::nullopt);
        for (const char* key : {HomeViewController::companyConsoleKey, HomeViewController::companyTestConsoleKey,
                                HomeViewController::productionHostKey, HomeViewController::testHostKey})
            UserDefaults::remove(QString::fromLatin1(key));
    }
}

// The two windows live differently. The join window is kept and given new content at the next
// click, while the add dialog is deleted once it closes and a new one is made.
TEST(ContactsPage, JoinCompanyReusesItsWindowAndTwoQuickAddClicksOpenOneDialog)
{
    ContactsHarness h;
    ContactsController* page = h.startPage();
    page->btnJoin->show();
    page->btnJoin->click();
    auto* window = page->joinWinVC.get();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(window->size(), QSize(375, 667));
    // A QPointer becomes null when its widget is deleted, which lets the test see later that the
    // old content is gone while the window stayed.
    QPointer<QWidget> first = window->content();
    // Moves the harness clock past the 500 ms in which a repeated click counts as the same one, so
    // the next click is a new request.
    h.clock.advance(std::chrono::milliseconds(600));
    page->btnJoin->click();
    // Gives a deferred deletion of the old content the chance to run before `first` is tested.
    flushEvents();
    EXPECT_EQ(page->joinWinVC.get(), window);
    EXPECT_FALSE(first);
    window->close();

    page->btnAdd->click();
    QPointer<AddContactWinController> dialog = page->addWinVC;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add Contact"));
    dialog->content()->btnCancel->click();
    flushEvents();
    EXPECT_FALSE(dialog);
    // Within 500 ms of the first only one opens.
    h.clock.advance(std::chrono::milliseconds(600));
    page->btnAdd->click();
    page->btnAdd->click();
    EXPECT_TRUE(page->addWinVC);
    const int open = int(QApplication::topLevelWidgets().count(page->addWinVC.data()));
    EXPECT_EQ(open, 1);
    // The dialog is application modal; left open, it would keep blocking input to the other
    // windows.
    page->addWinVC->closeWindow();
}

// Posts the same notice in several states. Without a join from this page it is ignored; after a
// join without a password the sheet opens at once; after a join with a password an alert comes
// first, and only its confirm button leads back to the sheet.
TEST(ContactsPage, WrongMeetingPasswordAfterAJoinFromHere)
{
    DialogPage p(true);
    // Posting alone is not enough: the page may answer through the event loop, so each post is
    // followed by a flush before anything is checked.
    const auto pwdError = [] {
        rt::NotificationCenter::defaultCenter().post(kJoinRoomPwdErrorNotify);
        flushEvents();
    };
    // A join started elsewhere: the join page answers.
    pwdError();
    EXPECT_FALSE(p.page->pwdVC);
    EXPECT_TRUE(p.h.alerts.tips().empty());

    // This call sets isJoinFromContacts, the flag by which the page knows that the next password
    // notice is meant for it. The number carries a space here, 811 0001, and must reach the
    // conference as 8110001.
    p.page->joinCloudMeeting(BookNode(1, QStringLiteral("811 0001"), {}, QStringLiteral("Room"), {}));
    ASSERT_TRUE(Settings::isJoinFromContacts);
    // No password yet: the sheet at once.
    pwdError();
    ASSERT_TRUE(p.page->pwdVC);
    QPointer<JoinPwdController> sheet = p.page->pwdVC;
    EXPECT_TRUE(sheet->isVisible());
    // Cleared so that the last step checked below can only come from the join with the password.
    p.h.conference->steps.clear();
    p.page->joinWithPassword(QStringLiteral("1234"));
    flushEvents();
    EXPECT_FALSE(p.page->pwdVC);
    EXPECT_EQ(p.h.conference->fields.roomPwd, QStringLiteral("1234"));
    EXPECT_EQ(p.h.conference->fields.roomNum, QStringLiteral("8110001"));
    EXPECT_EQ(p.h.conference->steps.last(), QStringLiteral("roomCall 0 0 0"));

    // That password was wrong: the alert first; its button opens the sheet
    // once more and forgets the password.
    pwdError();
    ASSERT_EQ(p.h.alerts.tips().size(), 1u);
    EXPECT_EQ(p.h.alerts.tips()[0].info, l10n::text(QStringLiteral("book_meeting_error02")));
    EXPECT_EQ(p.h.alerts.tips()[0].remain, 3);
    EXPECT_FALSE(p.page->pwdVC);
    EXPECT_EQ(p.page->password, QStringLiteral("1234"));
    ASSERT_TRUE(p.h.alerts.answer(AlertClickType::confirm));
    EXPECT_TRUE(p.page->pwdVC && p.page->pwdVC->isVisible());
    EXPECT_TRUE(p.page->password.isEmpty());
    QPointer<JoinPwdController> again = p.page->pwdVC;
    // Once the sheet has been dismissed, a further notice must not put a different sheet into
    // pwdVC.
    p.page->pwdVC->reject();
    pwdError();
    EXPECT_EQ(p.page->pwdVC, again);
}

// canSave() wants a trimmed name of at least two characters and a number, and for an edit also a
// change. Only the typed name is trimmed before it is compared with the stored one. So a stored "
// Li " against a typed " Li " compares " Li " with "Li", counts as changed and can be saved.
TEST(ContactDialog, SaveRuleTable)
{
    using Cases = ContactOprTypeCases;
    const ContactOprType add = Cases::add{};
    const ContactOprType edit = Cases::modify{QStringLiteral("Li Lei"), QStringLiteral("139"), QStringLiteral("0")};
    const ContactOprType spaced = Cases::modify{QStringLiteral(" Li "), QStringLiteral("139"), QStringLiteral("0")};
    struct Case {
        const char* name;
        // A reference, so the three types above have to live as long as the table does.
        const ContactOprType& type;
        QString text;
        QString number;
        bool enabled;
    };
    // The CJK row shows that the limit counts characters and not bytes: 李 takes three bytes in
    // UTF-8 but is one character, so Save stays off.
    const Case cases[] = {
        {"one character", add, QStringLiteral("L"), QStringLiteral("1"), false},
        {"one character after trimming", add, QStringLiteral(" L "), QStringLiteral("1"), false},
        {"two characters", add, QStringLiteral("Li"), QStringLiteral("1"), true},
        {"one CJK character", add, QString::fromUtf8("李"), QStringLiteral("1"), false},
        {"no number", add, QStringLiteral("Li"), QString(), false},
        {"unchanged edit", edit, QStringLiteral("Li Lei"), QStringLiteral("139"), false},
        {"unchanged but for spaces", edit, QStringLiteral(" Li Lei "), QStringLiteral("139"), false},
        {"new name", edit, QStringLiteral("Li Lee"), QStringLiteral("139"), true},
        {"new number", edit, QStringLiteral("Li Lei"), QStringLiteral("138"), true},
        {"stored name with spaces", spaced, QStringLiteral(" Li "), QStringLiteral("139"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddContactController::canSave(c.type, c.text, c.number), c.enabled) << c.name;
}

// Follows one add from typing to reload: the values are cleaned up when the command is sent, and
// the reply closes the dialog, shows a single toast and makes the page query the contacts again.
TEST(ContactDialog, AddSendsOnceReportsOnceAndReloads)
{
    DialogPage p(false, true);
    p.page->addContactClicked();
    AddContactController* form = p.form();
    ASSERT_TRUE(form);
    QPointer<AddContactWinController> dialog = p.dialog();
    QTest::keyClicks(form->txtName, QStringLiteral("  Han Meimei "));
    QTest::keyClicks(form->txtNumber, QStringLiteral("810 1"));
    ASSERT_TRUE(form->btnAdd->isEnabled());
    form->btnAdd->click();
    // Qt ignores click() on a disabled button, and Save is off while its command is waiting for
    // the reply. A second command here would ask the service to add the same contact twice.
    form->btnAdd->click();
    EXPECT_FALSE(form->btnAdd->isEnabled());
    // The name trimmed, the number in its one form; one command.
    EXPECT_EQ(p.contactCommands(), QStringList{QStringLiteral("sendContactCommand add Han Meimei 8101")});
    ASSERT_TRUE(p.h.rtc->completeContactFromWorker(true, QStringLiteral(R"({"return_code":true})")));
    flushEvents();
    EXPECT_FALSE(dialog);
    // The toast is compared with a bare key, which works because this page was started with key
    // texts.
    EXPECT_EQ(p.h.toasts, QStringList{QStringLiteral("add_success")});
    // The lists load again.
    EXPECT_EQ(p.contactCommands().last(), QStringLiteral("sendContactCommand query 0"));
}

// Success needs both a true status and a JSON object whose return_code is the boolean true; the
// text "true" is a failure. A number that another contact has is refused before a command goes
// out. In each row the dialog closes and exactly one toast appears.
TEST(ContactDialog, RepliesAndDuplicates)
{
    struct Case {
        const char* name;
        bool edit;
        QString number;
        // Passed on together with the reply, so the rows without a reply never use it.
        bool status;
        std::optional<QString> reply; // nothing: no command goes out
        QString toast;
    };
    // 1300 is Lily's number on this page, which makes it the taken one. A refusal with a reason
    // joins both texts by a comma in one toast, as in add_failure,code_error5.
    const Case cases[] = {
        {"added", false, QStringLiteral("555"), true, QStringLiteral(R"({"return_code":true})"), "add_success"},
        {"confirmed but failed", false, QStringLiteral("555"), false, QStringLiteral(R"({"return_code":true})"),
         "add_failure"},
        {"refused", false, QStringLiteral("555"), true, QStringLiteral(R"({"return_code":false})"), "add_failure"},
        {"code as text", false, QStringLiteral("555"), true, QStringLiteral(R"({"return_code":"true"})"),
         "add_failure"},
        {"not JSON", false, QStringLiteral("555"), true, QStringLiteral("ok"), "add_failure"},
        {"number taken", false, QStringLiteral("1300"), true, std::nullopt, "add_failure,code_error5"},
        {"edited", true, QStringLiteral("556"), true, QStringLiteral(R"({"return_code":true})"), "edit_success"},
        {"edit refused", true, QStringLiteral("556"), true, QString(), "edti_failure"},
        {"edit to a taken number", true, QStringLiteral("1300"), true, std::nullopt, "edti_failure,code_error5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogPage p(false, true);
        // The same values as the page's first contact. When edited, its number goes into the
        // modify command as the old one, in front of the new one.
        ContactItem li;
        li.name = QStringLiteral("Li Lei");
        li.num = QStringLiteral("13900139000");
        if (c.edit)
            p.page->editContact(li);
        else
            p.page->addContactClicked();
        AddContactController* form = p.form();
        ASSERT_TRUE(form);
        EXPECT_EQ(p.dialog()->windowTitle(), c.edit ? QStringLiteral("edit_contact") : QStringLiteral("add_contact"));
        // An edit starts with the contact's name filled in, so typing is only needed when adding.
        if (!c.edit)
            QTest::keyClicks(form->txtName, QStringLiteral("Anna"));
        // setText() replaces the whole text. In an edit the field already holds 13900139000, and
        // typed digits could end up added to it.
        form->txtNumber->setText(c.number);
        const int before = int(p.contactCommands().size());
        form->btnAdd->click();
        if (c.reply) {
            ASSERT_EQ(p.contactCommands().size(), before + 1);
            EXPECT_EQ(p.contactCommands().last(),
                      c.edit ? QStringLiteral("sendContactCommand modify Li Lei 13900139000 ") + c.number
                             : QStringLiteral("sendContactCommand add Anna ") + c.number);
            // A missing `reply` already means that no command is sent, so the table writes a reply
            // without content as an empty text, and it is turned into nullopt here.
            p.h.rtc->completeContactFromWorker(c.status, c.reply->isEmpty() ? std::nullopt : c.reply);
        } else {
            EXPECT_EQ(p.contactCommands().size(), before);
        }
        flushEvents();
        EXPECT_FALSE(p.dialog());
        EXPECT_EQ(p.h.toasts, QStringList{c.toast});
    }
}

// The name has 21 letters and the field keeps 20. The shortened text differs from the stored name,
// so Save is on although nothing was typed, and the command carries the shortened name.
TEST(ContactDialog, EditOfALongNameAndUnchangedNumber)
{
    DialogPage p;
    ContactItem long21;
    long21.name = QStringLiteral("ABCDEFGHIJKLMNOPQRSTU");
    long21.num = QStringLiteral("1300");
    p.page->editContact(long21);
    AddContactController* form = p.form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->txtName->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_TRUE(form->btnAdd->isEnabled());
    // The number is the contact's own: no duplicate test.
    form->btnAdd->click();
    // Lily has 1300 in the loaded list, so a duplicate test would have stopped this command. It
    // goes out because the old and the new number are equal.
    EXPECT_EQ(p.contactCommands().last(), QStringLiteral("sendContactCommand modify ABCDEFGHIJKLMNOPQRST 1300 1300"));
    // The command gets no reply in this test, so the dialog is closed by hand; otherwise the last
    // check would find this one still open.
    form->closeWindow();
    // Without a name or a number nothing opens.
    ContactItem bare;
    // The name stays unset, and that alone has to keep the dialog from opening.
    bare.num = QStringLiteral("1");
    p.page->editContact(bare);
    flushEvents();
    EXPECT_FALSE(p.dialog());
}

// Return stands for a click on Save and follows the same limits: it does nothing while Save is
// off, it counts only in the dialog's own window, and it sends no second command while the first
// is unanswered.
TEST(ContactDialog, ReturnClicksSaveOnceAndOnlyInItsOwnWindow)
{
    DialogPage p;
    p.page->addContactClicked();
    AddContactController* form = p.form();
    QPointer<AddContactWinController> dialog = p.dialog();
    QTest::keyClicks(form->txtName, QStringLiteral("Anna"));
    // Save is off: Return does nothing.
    QTest::keyClick(form->txtNumber, Qt::Key_Return);
    EXPECT_TRUE(p.contactCommands().isEmpty());

    QTest::keyClicks(form->txtNumber, QStringLiteral("555"));
    // Another window is the active one: its Return is its own.
    QWidget other;
    // A second window that is shown and active takes the key press while the dialog stays open
    // with valid input, so a command sent now could only come from a key meant for another window.
    other.show();
    QApplication::setActiveWindow(&other);
    QTest::keyClick(&other, Qt::Key_Return);
    EXPECT_TRUE(p.contactCommands().isEmpty());

    QApplication::setActiveWindow(dialog);
    QTest::keyClick(form->txtNumber, Qt::Key_Return);
    // Nearly four seconds pass without a reply. The first command is still open then, so the
    // second Return must not send it again.
    p.h.clock.advance(std::chrono::milliseconds(3900));
    QTest::keyClick(form->txtNumber, Qt::Key_Return);
    EXPECT_EQ(p.contactCommands(), QStringList{QStringLiteral("sendContactCommand add Anna 555")});
    form->closeWindow();
}

TEST(ContactDialog, LogoutOrAJoinedMeetingClosesItWithoutAReport)
{
    for (const QString& notice : {k_Logout_Notify_Name, kJoinRoomSuccessNotify}) {
        DialogPage p;
        p.page->addContactClicked();
        // Held by a QPointer, so the check below asks for a deleted dialog and not merely a hidden
        // one.
        QPointer<AddContactWinController> dialog = p.dialog();
        ASSERT_TRUE(dialog && dialog->isVisible());
        rt::NotificationCenter::defaultCenter().post(notice);
        flushEvents();
        EXPECT_FALSE(dialog) << notice.toStdString();
        EXPECT_TRUE(p.h.toasts.isEmpty());
    }
}

// Builds the empty panel, both forms of the dialog and the item menu in each language and checks
// some colours, states and sizes. Pictures are written only when ZT_SCREENSHOT_DIR is set; the
// checks run either way.
TEST(ContactsScreens, EmptyStateDialogsAndMenuInBothLanguages)
{
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    // Does nothing without a directory or for a null widget, so the steps below can call it
    // without asking first.
    const auto save = [&dir](QWidget* widget, const QString& name) {
        if (dir.isEmpty() || !widget)
            return;
        QDir().mkpath(dir);
        widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    };
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        const QString tag = QString::fromLatin1(language);
        DialogPage p;
        // Changed after the page was built, so the open page has to take over the new texts.
        l10n::Localizer::shared().setLanguage(tag);
        // The buttons' colours fade in.
        p.h.clock.advance(std::chrono::milliseconds(300));
        flushEvents();
        // The panel's Create button is blue, its Join button is framed.
        const QImage empty = p.h.tabbar->grab().toImage();
        // Half the width across and 4 pixels down from the button's top edge, close to the border
        // and above the middle line of the title, so that the pixel shows the fill colour and not
        // a letter.
        const QPoint create = p.page->btnCreate->mapTo(p.h.tabbar.get(), QPoint(p.page->btnWidth / 2, 4));
        // The point is in logical pixels and the picture in device pixels, hence the factor: at a
        // ratio of 2 the point (100, 50) is the pixel (200, 100).
        EXPECT_EQ(empty.pixelColor(create * empty.devicePixelRatio()), QColor(0x01, 0x7A, 0xFF));
        save(p.h.tabbar.get(), QStringLiteral("contacts_empty_%1").arg(tag));

        p.page->addContactClicked();
        ASSERT_TRUE(p.dialog());
        p.dialog()->resize(AddContactWinController::contentSize);
        // QTest::keyClicks() is meant for Latin letters, so the CJK name is set directly.
        p.form()->txtName->setText(QString::fromUtf8("韩梅梅 Han"));
        QTest::keyClicks(p.form()->txtNumber, QStringLiteral("8101"));
        EXPECT_TRUE(p.form()->btnAdd->isEnabled());
        p.h.clock.advance(std::chrono::milliseconds(300));
        save(p.dialog(), QStringLiteral("contact_add_%1").arg(tag));
        p.form()->closeWindow();
        flushEvents();
        ContactItem li;
        li.name = QStringLiteral("Li Lei");
        li.num = QStringLiteral("13900139000");
        p.page->editContact(li);
        ASSERT_TRUE(p.dialog());
        // Nothing has been changed yet in this edit, so there is nothing to save.
        EXPECT_FALSE(p.form()->btnAdd->isEnabled());
        p.h.clock.advance(std::chrono::milliseconds(300));
        save(p.dialog(), QStringLiteral("contact_edit_%1").arg(tag));
        p.form()->closeWindow();
        flushEvents();

        const QPoint at = p.page->mapToGlobal(QPoint(200, 200));
        li.num = QStringLiteral("8123456789");
        auto menu = p.page->makeItemMenu(li, at, 110);
        ASSERT_TRUE(menu);
        menu->show(p.page->outlineView->viewport(), nullptr, false);
        flushEvents();
        ASSERT_TRUE(menu->window());
        EXPECT_EQ(menu->window()->width(), 110);
        save(menu->window(), QStringLiteral("contact_menu_%1").arg(tag));
        menu->dismiss(false, false);
        // Back to English, so the next pass again builds its page in English and switches it while
        // open, and later tests find the usual language.
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    }
}

// The contact dialog saves a number as a person writes it in its one form,
// the duplicate check compares that form, and the search field finds a
// contact by any form of its number; a number of another region is refused
// with its reason.
TEST(ContactDialog, NumbersAsTypedAreSavedComparedAndFoundInTheirOneForm)
{
    using typed_names::Row;
    // The page shows real words in this test, so the expected toasts are looked up in the same
    // language.
    const auto tr = [](const char* key) { return l10n::text(QString::fromLatin1(key)); };
    for (const Row& row : typed_names::numbers()) {
        SCOPED_TRACE(row.typed.toStdString());
        // Each typed form runs twice: first with the number new to the list, to see what is sent,
        // and then with the number taken, to see the duplicate refusal and the search.
        for (const bool known : {false, true}) {
            // Known: the number is already Demo's, saved grouped as typed before.
            ContactsHarness h;
            // The region goes into the session cache before the page starts, because it decides
            // which numbers count as belonging to another region.
            typed_names::signInRegion(*h.cache, row);
            ContactsController* page = h.startPage();
            page->viewModel()->loadData();
            json contacts = json::array({contact("Li Lei", "13900139000")});
            // A row may have no saved form; a fixed number then takes its place, so that Demo
            // still has one in the second pass.
            const QString number = row.kept.isEmpty() ? QStringLiteral("13800138000") : row.kept;
            // The space after the third digit makes the stored text differ from the one form:
            // 13800138000 is stored as 138 00138000. The duplicate check and the search have to
            // match it all the same.
            if (known)
                contacts.push_back(contact("Demo", (number.left(3) + QLatin1Char(' ') + number.mid(3)).toUtf8().constData()));
            h.rtc->completeContactFromWorker(true, contactReply(contacts));
            h.api->answer(QStringLiteral("getCompanyBook"), json{{"status", false}, {"code", 4107}});
            flushEvents();
            // The query of the load is already in the log; mid(before) leaves it out below.
            const int before = int(h.rtc->calls().filter(QStringLiteral("sendContactCommand")).size());
            page->addContactClicked();
            AddContactController* form = page->addWinVC ? page->addWinVC->content() : nullptr;
            ASSERT_TRUE(form);
            QTest::keyClicks(form->txtName, QStringLiteral("Demo"));
            typed_names::enter(form->txtNumber, row, [](QLineEdit* w, const QString& t) { QTest::keyClicks(w, t); });
            EXPECT_EQ(form->txtNumber->text(), typed_names::shown(row)) << "the field takes it";
            ASSERT_TRUE(form->btnAdd->isEnabled());
            form->btnAdd->click();
            const QStringList sent = h.rtc->calls().filter(QStringLiteral("sendContactCommand")).mid(before);
            // A refused number expects the same toast in both passes, with the reason after the
            // comma, and no command.
            if (row.refusal) {
                EXPECT_TRUE(sent.isEmpty());
                EXPECT_EQ(h.toasts, QStringList{tr("add_failure") + "," +
                                                typed_names::refusalText(row, "number_country_error")});
            } else if (known) {
                EXPECT_TRUE(sent.isEmpty());
                EXPECT_EQ(h.toasts, QStringList{tr("add_failure") + "," + tr("code_error5")});
            } else {
                EXPECT_EQ(sent, QStringList{"sendContactCommand add Demo " + row.kept});
            }
            // The search part needs Demo in the list, which only the second pass has.
            if (!known)
                continue;
            // The search gets the text just as typed, while the list holds the grouped number, so
            // a plain text comparison would not be enough. A refused number finds nobody.
            page->sfSearch->setText(row.typed);
            flushEvents();
            QStringList found;
            for (const ContactItem& c : page->viewModel()->searchResult)
                found << c.name.value_or(QString());
            EXPECT_EQ(found, row.refusal ? QStringList() : QStringList{QStringLiteral("Demo")});
        }
    }
}
