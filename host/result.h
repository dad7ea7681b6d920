// One way for host code to fail: a function that can fail returns a Result, which holds either
// its value or an Error with the message for the user. A caller passes an error on in one line:
//
//     host::Result<Descriptor> opened = Descriptor::open(path, O_RDONLY);
//     if (!opened) return opened.error();
//     Descriptor file = TRY(Descriptor::open(path, O_RDONLY));   // the same, shorter
//
// Exceptions stay inside the DOS machine's model, where a guest's fault unwinds its run.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace host {

struct Error {
    std::string message;  // one sentence, without a final full stop, naming what failed
    int systemError = 0;  // errno of the system call that failed; 0 when none did

    // The same error behind `what`: "cannot read 'x': " + message.
    Error within(const std::string& what) const { return {what + ": " + message, systemError}; }
};

// An error of our own, not of a system call.
inline Error failure(std::string message) { return {std::move(message), 0}; }

// The error of the system call that just failed: `what`, then what errno says.
Error systemFailure(const std::string& what);
// The same in errno's words alone, for a caller that puts what it tried in front (Error::within).
Error lastSystemError();

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// A Result without a value: done, or the error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const {}

    const Error& error() const& { return error_; }
    Error&& error() && { return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace host

// The value of `expression`, a Result, or a return of its error from the function that uses it
// (whose own Result may hold another type). A statement expression, as GCC and Clang provide.
#define TRY(expression)                                                                                                \
    ({                                                                                                                 \
        auto tried_ = (expression);                                                                                    \
        if (!tried_.ok()) return std::move(tried_).error();                                                            \
        std::move(tried_).value();                                                                                     \
    })
