#pragma once
// A recoverable failure carrying a human-readable message: Result<T> holds either a
// value or the message. (std::expected is not available to every compiler we build with.)

#include <string>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace base::result {

struct Failure {
    std::string message;
};

inline Failure failure(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure f) : data_(std::in_place_index<1>, std::move(f)) {}
    // Builds the value where it is kept, from the arguments of one of its constructors.
    template <typename... Args>
    explicit Result(std::in_place_t, Args&&... args) : data_(std::in_place_index<0>, std::forward<Args>(args)...) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        error::check(ok(), "result holds no value");
        return std::get<0>(data_);
    }
    const T& value() const& {
        error::check(ok(), "result holds no value");
        return std::get<0>(data_);
    }
    T&& value() && {
        error::check(ok(), "result holds no value");
        return std::get<0>(std::move(data_));
    }
    const std::string& message() const {
        error::check(!ok(), "result holds no message");
        return std::get<1>(data_).message;
    }

private:
    std::variant<T, Failure> data_;
};

// The result of an operation with nothing to return but success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace base::result
