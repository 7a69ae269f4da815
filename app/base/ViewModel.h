#pragma once

// Base of every view model that talks to the service: channels for errors and
// request progress, and the mapping of REST failures that carry an error body
// into ApiError values. Subclasses declare Q_OBJECT; their name appears in the
// end-of-life line. Main thread.

#include "core/SharedEnums.h"
#include "data/ApiError.h"
#include "kit/base/ErrorTracker.h"
#include "runtime/Disposable.h"
#include "runtime/Subjects.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ViewModel : public QObject {
    Q_OBJECT
public:
    ViewModel();
    ~ViewModel() override;

    // Offered to subclasses for the errors of the sequences they observe.
    const ErrorTracker error;
    // Input: a view model pushes the failure of a REST request here.
    const rx::PublishSubject<rx::Error> serverError;
    // Output: the failures of serverError whose reply holds a readable error body.
    const rx::PublishSubject<ApiError> parsedError;
    // Output: progress of the view model's requests, observed by its screen.
    const rx::PublishSubject<ReqStatus> reqStatusSubject;

    // The error body of a failed REST request: nothing for a failure without
    // a reply or with a body that is not a JSON object. `failure` is set when
    // the body cannot be read or decoded.
    static std::optional<ApiError> apiError(const rx::Error& error, QString* failure = nullptr);

    // "<module>.<class>", as in the end-of-life line.
    QString qualifiedTypeName() const;

    // Makes a view model and fixes the class name of its end-of-life line at
    // once (otherwise it is taken when the event loop next runs).
    template <class T, class... Args>
    static std::unique_ptr<T> make(Args&&... args)
    {
        auto vm = std::make_unique<T>(std::forward<Args>(args)...);
        vm->captureTypeName();
        return vm;
    }

protected:
    rx::DisposeBag disposeBag;

private:
    void captureTypeName();

    QString typeName_;
};
