#include "signalling/UserReqHandler.h"

#include "signalling/BaseRequest.h"

UserReqHandler::UserReqHandler(std::shared_ptr<BaseHandler> next, std::shared_ptr<SignalBackend> backend)
    : BaseHandler(std::move(next), std::move(backend)), userHandler(std::make_shared<UserHandler>(backendPointer())),
      presenceHandler(std::make_shared<PresenceHandler>(backendPointer())),
      memberHandler(std::make_shared<MemberHandler>(backendPointer())),
      contactsHandler(std::make_shared<ContactsHandler>(backendPointer())),
      addContactHandler(std::make_shared<AddContactHandler>(backendPointer())),
      deleteContactHandler(std::make_shared<DeleteContactHandler>(backendPointer())),
      modifyContactHandler(std::make_shared<ModifyContactHandler>(backendPointer())),
      uploadDeviceInfoHandler(std::make_shared<UploadDeviceInfoHandler>(backendPointer()))
{
    userHandler->handler = presenceHandler;
    presenceHandler->handler = memberHandler;
    memberHandler->handler = contactsHandler;
    contactsHandler->handler = addContactHandler;
    addContactHandler->handler = deleteContactHandler;
    deleteContactHandler->handler = modifyContactHandler;
    modifyContactHandler->handler = uploadDeviceInfoHandler;
}

bool UserReqHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqType == group)
        return userHandler->handlerReq(request);
    return passOn(request);
}
