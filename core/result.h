#pragma once
// The outcome of a loader or a saver: its value, or the message that says why there is none. The
// window turns a failure into its message box; nothing below it shows one.
//
//     core::Result<QStringList> lines = load(path);
//     if (!lines)
//         platform::showError(this, lines.error());
//
// A function returns its value, or core::Failure{message} for any Result type.

#include <QString>

#include <optional>
#include <utility>

namespace kalibr::core {

struct Failure {
    QString message;
};

template <class T> class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : error_(std::move(failure.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }

    // Only when not ok(): a text for the technician naming what failed.
    const QString& error() const { return error_; }

private:
    std::optional<T> value_;
    QString error_;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : ok_(false), error_(std::move(failure.message)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const QString& error() const { return error_; }

private:
    bool ok_ = true;
    QString error_;
};

} // namespace kalibr::core
