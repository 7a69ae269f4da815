#include "signin/AppleSignInProvider.h"

AppleSignInProvider::~AppleSignInProvider() = default;

void UnavailableAppleSignIn::start(Completion completion)
{
    if (completion)
        completion(std::nullopt, QStringLiteral("Sign in with Apple is not available on this platform"));
}
