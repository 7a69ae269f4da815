#pragma once

// The two focus callbacks of the text fields. Fields hold their delegate
// weakly: once the delegate is destroyed they stop calling it. A widget that
// adopts this should list QWidget (or QObject) first among its bases, so that
// its child fields are destroyed after the delegate has gone.

#include <memory>

class QLineEdit;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;

    virtual void textFieldDidBecomeFirstResponder(QLineEdit* field) = 0;
    virtual void textFieldDidResignFirstResponder(QLineEdit* field) = 0;

    // Expires with the delegate; the fields keep only a weak reference to it.
    std::weak_ptr<void> lifetimeToken() const { return lifetime_; }

private:
    std::shared_ptr<void> lifetime_ = std::make_shared<char>();
};
