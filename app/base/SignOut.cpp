#include "base/SignOut.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

void forgetSignedInUser(AppDataCache& cache)
{
    if (Settings::wechatLogin())
        Settings::setWechatLogout(true);
    Settings::setOwnNumber(QString());
    cache.curUser = nullptr;
    cache.userSubject.accept(nullptr);
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
}
