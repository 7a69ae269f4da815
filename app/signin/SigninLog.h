#pragma once

// Event records of the sign-in pages: page events (message, type, file,
// function, line) and login-process records with the process tag "login".

#include <QString>

enum class SigninEventType { click, enter, leave, other };

void reportSigninEvent(const QString& message, SigninEventType type, const char* file, const char* function,
                       int line);
void reportLoginProcess(const QString& message, const char* file, const char* function, int line);

#define SIGNIN_EVENT(message, type) reportSigninEvent((message), (type), __FILE__, __func__, __LINE__)
#define LOGIN_PROCESS(message) reportLoginProcess((message), __FILE__, __func__, __LINE__)
