// Result<T>: a value or an error, returned by every fallible operation.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace morlac::support {

// Extra data an error may carry across layers that do not know its type
// (the virtual machine hangs its language error objects here).
struct ErrorPayload {
    virtual ~ErrorPayload() = default;
};

// An error carries its message text, already formatted the way the user sees it.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, std::shared_ptr<const ErrorPayload> payload)
        : message_(std::move(message)), payload_(std::move(payload)) {}

    const std::string& message() const { return message_; }
    const std::shared_ptr<const ErrorPayload>& payload() const { return payload_; }

    // Wraps the message as "<prefix><message>", e.g. "lexer error: ".
    Error withPrefix(std::string_view prefix) const {
        return Error(std::string(prefix) + message_, payload_);
    }

private:
    std::string message_;
    std::shared_ptr<const ErrorPayload> payload_;
};

// A tagged union rather than a std::variant: the destructor and the moves
// test one flag inline, where the variant's visit was a call of its own at
// every built-in's answer.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
    Result(Error error) : ok_(false) { ::new (static_cast<void*>(&error_)) Error(std::move(error)); }
    Result(const Result& other) : ok_(other.ok_) {
        if (ok_) ::new (static_cast<void*>(&value_)) T(other.value_);
        else ::new (static_cast<void*>(&error_)) Error(other.error_);
    }
    Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
        if (ok_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
        else ::new (static_cast<void*>(&error_)) Error(std::move(other.error_));
    }
    Result& operator=(const Result& other) {
        if (this != &other) {
            destroy();
            ::new (static_cast<void*>(this)) Result(other);
        }
        return *this;
    }
    Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (this != &other) {
            destroy();
            ::new (static_cast<void*>(this)) Result(std::move(other));
        }
        return *this;
    }
    ~Result() { destroy(); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok(); }

    // value() and error() only of the alternative ok() says is held.
    T& value() & { return value_; }
    const T& value() const& { return value_; }
    T&& value() && { return std::move(value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const Error& error() const { return error_; }

private:
    void destroy() {
        if (__builtin_expect(ok_, 1)) value_.~T();
        else destroyError();
    }
    // Out of line: the error is the rare alternative, and its destructor
    // would otherwise be copied into every caller.
    [[gnu::noinline]] void destroyError() { error_.~Error(); }

    union {
        T value_;
        Error error_;
    };
    bool ok_;
};

// Result of an operation with no value: holds nothing or an error. Success
// is one null pointer, so the hot paths that return it pay nothing more.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::make_unique<Error>(std::move(error))) {}
    Status(const Status& other) : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
    Status& operator=(const Status& other) {
        if (this != &other) error_ = other.error_ ? std::make_unique<Error>(*other.error_) : nullptr;
        return *this;
    }
    Status(Status&&) noexcept = default;
    Status& operator=(Status&&) noexcept = default;

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // The error; an empty one for a success.
    const Error& error() const {
        static const Error none;
        return error_ ? *error_ : none;
    }

private:
    std::unique_ptr<Error> error_;
};

}  // namespace morlac::support

// TRY(expr): evaluates a Result or Status; on error returns the error from the
// enclosing function, otherwise yields the value (for a Result).
#define MORLAC_TRY(expr)                                      \
    ({                                                        \
        auto _morlac_try = (expr);                            \
        if (!_morlac_try.ok()) return _morlac_try.error();    \
        ::morlac::support::detail::takeValue(std::move(_morlac_try)); \
    })

namespace morlac::support::detail {
template <typename T>
T takeValue(Result<T>&& r) { return std::move(r).value(); }
inline void takeValue(Status&&) {}
}  // namespace morlac::support::detail
