#pragma once
// Errors that end an event handler. The application catches them at the handler's edge and shows
// their message in the error box; whatever the handler had already set stays as it is.

#include <QString>
#include <stdexcept>

namespace kalibr::core {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A text that should have been a whole number and is not.
class ConversionError : public Error {
public:
    using Error::Error;
};

} // namespace kalibr::core
