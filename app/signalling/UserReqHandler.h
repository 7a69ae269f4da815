#pragma once

#include "signalling/AddContactHandler.h"
#include "signalling/BaseHandler.h"
#include "signalling/ContactsHandler.h"
#include "signalling/DeleteContactHandler.h"
#include "signalling/MemberHandler.h"
#include "signalling/ModifyContactHandler.h"
#include "signalling/PresenceHandler.h"
#include "signalling/UploadDeviceInfoHandler.h"
#include "signalling/UserHandler.h"

#include <cstdint>

// Group 1 (users, presence, device and contacts): a request of this group goes down the member chain,
// in the order of the fields below; any other goes to the next group.
class UserReqHandler : public BaseHandler {
public:
    static constexpr std::uint64_t group = 1;

    // Creates and links the members; they send through `backend`.
    explicit UserReqHandler(std::shared_ptr<BaseHandler> next = nullptr,
                            std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;

    const std::shared_ptr<UserHandler> userHandler;
    const std::shared_ptr<PresenceHandler> presenceHandler;
    const std::shared_ptr<MemberHandler> memberHandler;
    const std::shared_ptr<ContactsHandler> contactsHandler;
    const std::shared_ptr<AddContactHandler> addContactHandler;
    const std::shared_ptr<DeleteContactHandler> deleteContactHandler;
    const std::shared_ptr<ModifyContactHandler> modifyContactHandler;
    const std::shared_ptr<UploadDeviceInfoHandler> uploadDeviceInfoHandler;
};
