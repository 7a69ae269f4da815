#pragma once

// What the booking pages use of the application: the REST provider, the
// session cache, the alert window and the size of their window's content.

#include <QSize>

#include <functional>
#include <memory>

class AlertPresenter;
class AppDataCache;
class ZuvanorAPIProtocol;

struct BookingServices {
    std::shared_ptr<ZuvanorAPIProtocol> provider;
    AppDataCache* cache = nullptr;
    AlertPresenter* alerts = nullptr;
    QSize screenSize{375, 667};
};

using BookingServicesPtr = std::shared_ptr<const BookingServices>;
