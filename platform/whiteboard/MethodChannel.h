#pragma once

// A named two-way channel between native code and a whiteboard engine: calls
// carry a method name and a map; native calls are queued on the main loop in
// order, and each side's handler answers a value, "not implemented", or
// nothing at all.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class WhiteboardEngine;

struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodResponse {
    bool notImplemented = false;
    QVariant value;
    static MethodResponse NotImplemented() { return {true, {}}; }
};

// Called at most once; never calling it means "no answer".
using MethodResult = std::function<void(const MethodResponse&)>;
using MethodCallHandler = std::function<void(const MethodCall&, const MethodResult&)>;

class MethodChannel {
public:
    MethodChannel(QString name, std::shared_ptr<WhiteboardEngine> engine);
    ~MethodChannel();

    const QString& name() const { return name_; }

    // Native to engine; no reply. Queued on the main loop, in call order.
    void invokeMethod(const QString& method, const QVariant& arguments);
    // The handler of the engine's calls to native code.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    friend class WhiteboardEngine;
    void deliverFromEngine(const MethodCall& call, const MethodResult& result);

    QString name_;
    std::weak_ptr<WhiteboardEngine> engine_;
    std::shared_ptr<MethodCallHandler> handler_;
};
