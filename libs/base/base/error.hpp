#pragma once
// The project's one programming-error type. A programming error (an index out of
// range, a broken invariant, corrupt embedded data) stops the operation with a fixed
// message; the CLAP boundary catches it and reports it to the host's log.

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

namespace base::error {

class ProgramError final : public std::exception {
public:
    explicit ProgramError(const char* message) noexcept : message_(message) {}
    // A message filled in at the failure (names of the faulty records, say). It allocates,
    // so it is for main-thread checks only, never for the audio path.
    explicit ProgramError(std::string message)
        : owned_(std::make_shared<const std::string>(std::move(message))), message_(owned_->c_str()) {}
    const char* what() const noexcept override { return message_; }

private:
    std::shared_ptr<const std::string> owned_;  // copies share it, so copying never throws
    const char* message_;  // a string literal, or the owned text
};

// Throws ProgramError with the fixed message.
[[noreturn]] void fail(const char* message);
// Throws ProgramError with a message built for this failure (main thread only: it allocates).
[[noreturn]] void fail(std::string message);

// Throws ProgramError when the condition does not hold.
inline void check(bool condition, const char* message) {
    if (!condition) fail(message);
}

// An index into a fixed-size table; anything at or past the end is a programming error.
inline void check_index(std::size_t index, std::size_t size) {
    if (index >= size) fail("index out of range");
}

}  // namespace base::error
