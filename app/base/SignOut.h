#pragma once

// The local part of every sign-out. GUI thread.

class AppDataCache;

// "wechatLogout" becomes true after a WeChat sign-in, the own number is
// emptied, the cached user is dropped (its relay gets no user), then
// "logout_notify" is posted.
void forgetSignedInUser(AppDataCache& cache);
