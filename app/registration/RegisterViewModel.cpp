/*
 * Asks the base model for registration codes and, once a code has been checked, hands account,
 * region and token to the coordinator's personal-information page.
 */
#include "registration/RegisterViewModel.h"

#include "signin/LoginCoordinate.h"

RegisterViewModel::RegisterViewModel(std::shared_ptr<LoginCoordinate> c)
    : CodeCheckViewModel(std::move(c), kRegistrationCode, true)
{
}

RegisterViewModel::~RegisterViewModel() = default;

void RegisterViewModel::codeChecked(const CheckedAccount& checked, const QString& token)
{
    coordinate->toPersonInfoPage(checked.account, checked.region, token);
}
