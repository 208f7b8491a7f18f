#pragma once
// The project's one programming-error type. A programming error (an index out of
// range, a broken invariant, corrupt embedded data) stops the operation with a fixed
// message; the CLAP boundary catches it and reports it to the host's log.

#include <cstddef>
#include <exception>

namespace base::error {

class ProgramError final : public std::exception {
public:
    explicit ProgramError(const char* message) noexcept : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;  // always a string literal: throwing never allocates a message
};

// Throws ProgramError with the fixed message.
[[noreturn]] void fail(const char* message);

// Throws ProgramError when the condition does not hold.
inline void check(bool condition, const char* message) {
    if (!condition) fail(message);
}

// An index into a fixed-size table; anything at or past the end is a programming error.
inline void check_index(std::size_t index, std::size_t size) {
    if (index >= size) fail("index out of range");
}

}  // namespace base::error
