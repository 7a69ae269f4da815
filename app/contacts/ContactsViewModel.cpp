/*
 * Loads the two contact lists and routes their answers along two paths. A first load ends in
 * contactSignal or companySignal, and pairChanged() waits for both before it announces a reload;
 * an answer to a change event goes straight to reloadAndSearch(). The collections are stored
 * before either path runs, since the repeated search reads them. Closures hold the model by
 * QPointer, so an answer that comes after the model's end does nothing. The session cache links a
 * company reply with the observer of the company name that bind() sets up.
 */
#include "contacts/ContactsViewModel.h"

#include "contacts/ContactsCoordinate.h"
#include "contacts/DirectoryJson.h"

#include "core/AccountName.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/ZuvanorAPIProtocol.h"
#include "l10n/Localizer.h"
#include "media/LoginCodes.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcClientPort.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <set>

namespace {

// The facade's contact events, handed to the view model on the main thread.
class ContactsRtcListener final : public RTCClientProtocol {
public:
    explicit ContactsRtcListener(ContactsViewModel* model) : model_(model) {}

    void didSyncUpdateContact(const std::optional<QString>&) override
    {
        // The closure gets its own QPointer copy, so the hop needs neither the listener nor the
        // model to be alive: if the model is gone by then, the copy is null and the event is
        // dropped.
        QPointer<ContactsViewModel> model = model_;
        Tools::runOnMain([model] {
            if (model)
                model->didSyncUpdateContact();
        });
    }
    void didAddressBookChange(const std::optional<QString>&) override
    {
        QPointer<ContactsViewModel> model = model_;
        Tools::runOnMain([model] {
            if (model)
                model->didAddressBookChange();
        });
    }

private:
    // Read only inside the main-thread hops.
    QPointer<ContactsViewModel> model_;
};

bool containsKey(const QString& text, const QString& key)
{
    // QString::contains() finds an empty string in every text, so an empty key is refused here and
    // matches nothing.
    return !key.isEmpty() && text.contains(key, Qt::CaseSensitive);
}

// A number holds the key as typed, or as the one form of both: "139 0013
// 9000" and "+86 139..." find 13900139000 (and a contact saved grouped).
bool containsNumber(const QString& number, const QString& key, const QString& regionCode)
{
    if (containsKey(number, key))
        return true;
    // Reached only when the raw text did not match, so a fragment such as "0013" finds 13900139000
    // without being a phone number itself. The second test compares one form with one form: the
    // typed number's kept form against the canonical stored number. A key typed for another
    // country is matched only as it was written.
    const account_name::TypedPhone typed = account_name::phoneNumber(key.trimmed(), regionCode);
    return typed.isPhone && !typed.otherCountry && containsKey(account_name::canonical(number), typed.kept);
}

void collectHits(const GroupNode& group, const QString& key, const QString& regionCode,
                 std::vector<BookNodePtr>& hits)
{
    // Name and number share one condition, so a book that matches on both is still added once.
    for (const auto& book : group.books)
        if (containsKey(book->nickName, key) || containsNumber(book->qpNumber, key, regionCode))
            hits.push_back(book);
    for (const auto& child : group.children)
        collectHits(*child, key, regionCode, hits);
}

} // namespace

ContactsViewModel::ContactsViewModel(std::shared_ptr<ContactsCoordinate> coordinate_)
    : coordinate(std::move(coordinate_))
{
    // search() treats a missing personal list like a missing key and clears the results, so the
    // entry has to exist, even if empty, before the first load answers.
    localContacts = {{personKey, {}}};
    companyContact = {{companyKey, placeholderCompany()}};
    listener_ = std::make_shared<ContactsRtcListener>(this);
    coordinate->services()->rtc->addDelegate(listener_);
    bind();
}

ContactsViewModel::~ContactsViewModel()
{
    // Ends the name observer and the event delivery while the coordinator is still held. A
    // main-thread hop already queued finds its QPointer null.
    companyCancle_.dispose();
    coordinate->services()->rtc->removeDelegate(listener_);
}

CompanyNodePtr ContactsViewModel::placeholderCompany()
{
    return std::make_shared<CompanyNode>(l10n::text(companyKey), QString(), QString(), 0);
}

void ContactsViewModel::bind()
{
    // Both ends must exist before the first subscription: subscribing to searchKey runs search()
    // at once, and that emits on output->searchSignal.
    output = std::make_unique<Output>();
    input = std::make_unique<Input>();
    QPointer<ContactsViewModel> weak(this);
    // The relay's initial nothing clears once, now.
    input->searchKey
        .subscribe([weak](const std::optional<QString>& key) {
            if (weak)
                weak->search(key);
        })
        .disposed(disposeBag);
    contactSignal
        .subscribe([weak](bool value) {
            if (!weak)
                return;
            // Stored before the check, because pairChanged() reads the two latest values and not
            // the signal's argument.
            weak->latestContact_ = value;
            weak->pairChanged();
        })
        .disposed(disposeBag);
    companySignal
        .subscribe([weak](bool value) {
            if (!weak)
                return;
            weak->latestCompany_ = value;
            weak->pairChanged();
        })
        .disposed(disposeBag);
    // Leaving the company: the directory goes at once, before any reply.
    companyCancle_ = coordinate->services()
                         ->cache->companyName.asObservable()
                         .distinctUntilChanged()
                         .subscribe([weak](const QString& name) {
                             // distinctUntilChanged() drops a repeated name, so a company that is
                             // already empty does not reload again. A name that is not empty needs
                             // no work here: applyCompanyReply() stores the tree that belongs to
                             // it.
                             Tools::runOnMain([weak, name] {
                                 if (!weak || !name.isEmpty() || weak->applyingReply_)
                                     return;
                                 weak->companyContact[companyKey] = placeholderCompany();
                                 weak->reloadAndSearch();
                             });
                         });
}

// Opens once both loads have answered. Contacts first gives (true, unset) and nothing happens; the
// company's true then gives (true, true) and one reload. The flags are not reset here, so on a
// later loadData() each answer reloads by itself.
void ContactsViewModel::pairChanged()
{
    if (latestContact_ == true && latestCompany_ == true)
        reloadAndSearch();
}

void ContactsViewModel::reloadAndSearch()
{
    // The page hears of the new collections first. The current key is then sent through the relay
    // again, so search() recomputes the hits from the new data; without this, old hits would stay
    // in the results. An empty key has no hits to renew.
    output->reloadSignal.onNext(true);
    if (!searchKey.isEmpty())
        input->searchKey.accept(searchKey);
}

void ContactsViewModel::loadData()
{
    logInfo(QStringLiteral("😁😁😁----加载联系人----😁😁😁"));
    loadContacts(false);
    loadCompanyBook();
}

// Unset and empty mean different things to loadContacts(): unset is a reply that cannot be used,
// while a "contact" list with no elements gives a set, empty vector. Only a failed element fills
// elementError; the earlier exits leave it alone.
std::optional<std::vector<ContactItem>> ContactsViewModel::contactsOfReply(const std::optional<QString>& content,
                                                                          QString* elementError)
{
    if (!content)
        return std::nullopt;
    const auto object = Tools::dictionary(*content);
    if (!object || object->empty())
        return std::nullopt;
    const nlohmann::json* list = directory_json::objectArray(*object, "contact");
    if (!list)
        return std::nullopt;
    std::vector<ContactItem> contacts;
    contacts.reserve(list->size());
    for (const auto& element : *list) {
        QString why;
        auto contact = ContactItem::fromJson(element, &why);
        if (!contact) {
            if (elementError)
                *elementError = why;
            return std::nullopt;
        }
        contacts.push_back(std::move(*contact));
    }
    return contacts;
}

// Asks for the whole list in both cases; isReload only decides how the end is announced, by a
// direct reload or through the gate in pairChanged().
void ContactsViewModel::loadContacts(bool isReload)
{
    QPointer<ContactsViewModel> weak(this);
    coordinate->services()->rtc->sendContactCommand(
        RTCContactCommandTypeCases::query{QStringLiteral("0")},
        [weak, isReload](bool status, const std::optional<QString>& content, const nlohmann::json&, SignalErrorRef) {
            // Decoded here, on the signalling thread; stored on the main thread.
            QString elementError;
            std::optional<std::vector<ContactItem>> contacts;
            if (status)
                contacts = contactsOfReply(content, &elementError);
            Tools::runOnMain([weak, isReload, contacts = std::move(contacts), elementError] {
                if (!weak)
                    return;
                // One bad element drops the whole reply.
                if (!elementError.isEmpty())
                    ::logdetail::info(QStringLiteral("-----------") + elementError + QStringLiteral("------------"),
                                      __FILE__, "loadContacts", __LINE__);
                // An unset result keeps the contacts already held. A valid reply with an empty
                // list is set, and replaces them with none.
                if (contacts) {
                    weak->localContacts[personKey] = *contacts;
                    if (auto* db = weak->coordinate->services()->db)
                        db->insertContacts(*contacts);
                }
                // Also after a failure: the page must never be left waiting.
                if (isReload)
                    weak->reloadAndSearch();
                else
                    weak->contactSignal.onNext(true);
            });
        });
}

void ContactsViewModel::loadCompanyBook() { requestCompanyBook(false); }

// With isChange false this must end in companySignal on a reply, on an error and without an own
// number alike, or pairChanged() would never open. With isChange true a reply reloads directly,
// while an error or a missing number does nothing and the current directory stays.
void ContactsViewModel::requestCompanyBook(bool isChange)
{
    const auto own = Settings::ownNumber();
    if (!own || own->isEmpty()) {
        // No own number, no request: the reload gate must still open.
        if (!isChange) {
            companyContact[companyKey] = placeholderCompany();
            companySignal.onNext(true);
        }
        return;
    }
    QPointer<ContactsViewModel> weak(this);
    coordinate->dataProvider()
        ->request(ZuvanAPI::getCompanyBook{*own})
        .subscribe(
            [weak, isChange](const nlohmann::json& reply) {
                if (!weak)
                    return;
                // Applied before the signal, because the search that follows a reload reads
                // companyContact. A reply that arrives but is not valid resets the company,
                // whereas a failed request leaves it as it was.
                weak->applyCompanyReply(reply);
                if (isChange)
                    weak->reloadAndSearch();
                else
                    weak->companySignal.onNext(true);
            },
            [weak, isChange](const rx::Error&) {
                if (weak && !isChange)
                    weak->companySignal.onNext(true);
            })
        .disposed(disposeBag);
}

CompanyNodePtr ContactsViewModel::companyOfReply(const nlohmann::json& reply)
{
    if (!reply.is_object())
        return nullptr;
    // The status must be the JSON boolean true: a 1 or the text "true" makes the whole reply
    // invalid, as does data that is no object.
    const auto status = reply.find("status");
    if (status == reply.end() || !status->is_boolean() || !status->get<bool>())
        return nullptr;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return nullptr;
    return CompanyNode::fromBookData(*data);
}

void ContactsViewModel::applyCompanyReply(const nlohmann::json& reply)
{
    AppDataCache& cache = *coordinate->services()->cache;
    const CompanyNodePtr company = companyOfReply(reply);
    if (!company) {
        resetCompany();
        return;
    }
    // The session's company first, then the tree: the name's observer must
    // not replace the tree that just arrived.
    applyingReply_ = true;
    // Number and admin are stored before the name is sent out, so an observer of the name already
    // finds the values that belong to it.
    cache.companyNumber = company->companyCode;
    cache.companyAdmin = company->nickName;
    cache.companyName.accept(company->company);
    applyingReply_ = false;
    // Taken from the first top device group alone; the headers of the tree count the whole forest
    // instead.
    cache.deviceNum = company->deviceTree.empty() ? 0 : int(company->deviceTree.front()->bookCount());
    companyContact[companyKey] = company;
}

void ContactsViewModel::resetCompany()
{
    AppDataCache& cache = *coordinate->services()->cache;
    cache.companyNumber.clear();
    cache.companyAdmin.clear();
    // applyingReply_ is not raised here, so when the name really changes to empty, the observer in
    // bind() does its own reset and reload as well.
    cache.companyName.accept(QString());
    cache.deviceNum = 0;
    companyContact[companyKey] = placeholderCompany();
}

// Passing true skips the pair gate, so new contacts show even if the company book has not answered
// yet.
void ContactsViewModel::didSyncUpdateContact() { loadContacts(true); }

void ContactsViewModel::didAddressBookChange() { requestCompanyBook(true); }

std::vector<BookNodePtr> ContactsViewModel::companyHits(const CompanyNode& company, const QString& key,
                                                        const QString& regionCode)
{
    // Hits keep the order of the walk, and search() keeps it too when it drops duplicates.
    std::vector<BookNodePtr> hits;
    for (const auto& group : company.deviceTree)
        collectHits(*group, key, regionCode, hits);
    for (const auto& group : company.userTree)
        collectHits(*group, key, regionCode, hits);
    return hits;
}

std::vector<ContactItem> ContactsViewModel::personalHits(const std::vector<ContactItem>& contacts,
                                                         const QString& key, const QString& regionCode)
{
    std::vector<ContactItem> hits;
    // A contact without a name or number is searched as if that text were empty, so the missing
    // part cannot match a key that is found as typed.
    for (const auto& contact : contacts)
        if (containsKey(contact.name.value_or(QString()), key) ||
            containsNumber(contact.num.value_or(QString()), key, regionCode))
            hits.push_back(contact);
    return hits;
}

void ContactsViewModel::search(const std::optional<QString>& key)
{
    // No key means no search, which is not the same as an empty key: the latter runs the search
    // below. Both end with the signal, so the page always learns that the results changed.
    const auto personal = localContacts.find(personKey);
    if (!key || personal == localContacts.end()) {
        searchKey.clear();
        searchResult.clear();
        companySearResult.clear();
        output->searchSignal.onNext(true);
        return;
    }
    searchKey = *key;
    companySearResult.clear();
    std::vector<BookNodePtr> company;
    const AppDataCache* cache = coordinate->services()->cache;
    const QString region = cache ? cache->ownRegionCode() : QStringLiteral("86");
    if (const auto it = companyContact.find(companyKey); it != companyContact.end() && it->second)
        company = companyHits(*it->second, *key, region);
    searchResult = personalHits(personal->second, *key, region);
    // One person found in both lists is shown once, as the personal contact.
    std::set<QString> personalNumbers;
    // Numbers are compared exactly as stored, and only against personal hits. With the key "Ann",
    // a company Ann with number 100 is dropped if a personal Ann has 100, but stays if the
    // personal contact with 100 is called "Mum", since that one was not found. A contact without a
    // number removes nothing.
    for (const auto& contact : searchResult)
        if (contact.num)
            personalNumbers.insert(*contact.num);
    // The pointers may be moved out because the local list is not read again.
    for (auto& book : company)
        if (!personalNumbers.count(book->qpNumber))
            companySearResult.push_back(std::move(book));
    output->searchSignal.onNext(true);
}
