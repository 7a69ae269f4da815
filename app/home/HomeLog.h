#pragma once

// Event records of the home flow: page events (message, type, file,
// function, line) and process records with a process tag.

#include <QString>

enum class HomeEventType { click, enter, leave };

void reportHomeEvent(const QString& message, HomeEventType type, const char* file, const char* function, int line);
void reportHomeProcess(const QString& message, const char* processTag, const char* file, const char* function,
                       int line);

#define HOME_EVENT(message, type) reportHomeEvent((message), (type), __FILE__, __func__, __LINE__)
#define HOME_PROCESS(message, tag) reportHomeProcess((message), (tag), __FILE__, __func__, __LINE__)
