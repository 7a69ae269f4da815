#pragma once

// The model behind the contacts page: the personal contacts the signalling
// service keeps (cached in the local database) and the company directory of
// the REST company book. It loads both, reloads them when the service says
// the contacts or the company book changed, resets the company when the user
// leaves it, and searches both for the key the page sends. Every change
// happens on the main thread: facade completions and events hop there first.

#include "base/ViewModel.h"
#include "contacts/CompanyNode.h"
#include "data/ContactItem.h"
#include "runtime/Subjects.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ContactsCoordinate;
class RTCClientProtocol;

class ContactsViewModel : public ViewModel {
    Q_OBJECT
public:
    using LocalContacts = std::map<QString, std::vector<ContactItem>>;
    using CompanyContacts = std::map<QString, CompanyNodePtr>;

    static inline const QString personKey = QStringLiteral("person_contact");
    static inline const QString companyKey = QStringLiteral("company_contact");

    struct Input {
        // The search key: nothing clears the search.
        rx::Relay<std::optional<QString>> searchKey{std::nullopt};
    };
    struct Output {
        // Declared for the page; never emitted here.
        rx::PublishSubject<rx::Error> error;
        // The collections changed: true; the page sends false back.
        rx::PublishSubject<bool> reloadSignal;
        // The search results changed: true; the page sends false back.
        rx::PublishSubject<bool> searchSignal;
    };

    explicit ContactsViewModel(std::shared_ptr<ContactsCoordinate> coordinate);
    ~ContactsViewModel() override;

    std::unique_ptr<Output> output;
    std::unique_ptr<Input> input;
    const std::shared_ptr<ContactsCoordinate> coordinate;

    // {"person_contact": the personal contacts, in the service's order}
    LocalContacts localContacts;
    // {"company_contact": the user's company, or the placeholder company}
    CompanyContacts companyContact;
    QString searchKey;
    std::vector<ContactItem> searchResult;
    std::vector<BookNodePtr> companySearResult;
    // A load of loadData() finished: personal contacts, company book.
    rx::PublishSubject<bool> contactSignal;
    rx::PublishSubject<bool> companySignal;

    // Both sources at once; their answers may come in either order.
    void loadData();
    // The personal contacts: a load (contactSignal) or a refresh
    // (reloadSignal and a new search).
    void loadContacts(bool isReload);
    void loadCompanyBook();

    // The service's contacts were synchronised / its company book changed.
    void didSyncUpdateContact();
    void didAddressBookChange();

    // The stand-in company of a user without one: named after the localised
    // "company_contact", empty code and nickname, version 0, no groups.
    static CompanyNodePtr placeholderCompany();
    // The personal contacts of a contact-query reply, all or nothing: nothing
    // without a "contact" list of objects, and nothing with `elementError`
    // set when one element does not decode.
    static std::optional<std::vector<ContactItem>> contactsOfReply(const std::optional<QString>& content,
                                                                   QString* elementError = nullptr);
    // The company of a company-book reply; nothing when the reply is not valid.
    static CompanyNodePtr companyOfReply(const nlohmann::json& reply);

    // The company entries whose nickname, or else number, holds `key`: own
    // entries before subgroups, devices before members. A key written as a
    // phone number of the region `regionCode` also finds the numbers that
    // hold it in their one form.
    static std::vector<BookNodePtr> companyHits(const CompanyNode& company, const QString& key,
                                                const QString& regionCode);
    // The personal contacts whose name or number holds `key` (numbers as above).
    static std::vector<ContactItem> personalHits(const std::vector<ContactItem>& contacts, const QString& key,
                                                 const QString& regionCode);

private:
    void bind();
    void search(const std::optional<QString>& key);
    void requestCompanyBook(bool isChange);
    void applyCompanyReply(const nlohmann::json& reply);
    void resetCompany();
    void reloadAndSearch();
    void pairChanged();

    std::shared_ptr<RTCClientProtocol> listener_;
    std::optional<bool> latestContact_;
    std::optional<bool> latestCompany_;
    // A valid company-book reply is being stored: its empty name is no leave.
    bool applyingReply_ = false;
    rx::Disposable companyCancle_;
};
