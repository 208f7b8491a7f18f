#pragma once
// The project's one programming-error type. A programming error (an index out of
// range, a broken invariant, corrupt embedded data) stops the operation with a fixed
// message; the CLAP boundary catches it and reports it to the host's log.

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

// LUMINTROPE_ASSERT(condition, "message"): an invariant of the audio path, where nothing
// may throw. Builds with assertions (LUMINTROPE_ASSERTIONS: Debug and the sanitizer,
// ThreadSanitizer and fuzzing builds) stop the program loudly when it fails; other builds
// do not evaluate it. Invariants that can be checked where an object is built are checked
// there, with `check`; this is for what only the running code can see.
#if defined(LUMINTROPE_ASSERTIONS)
#define LUMINTROPE_ASSERT(condition, message) \
    ((condition) ? static_cast<void>(0) : ::base::error::assertion_failed(message, __FILE__, __LINE__))
#else
#define LUMINTROPE_ASSERT(condition, message) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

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
    const char* message_;                       // a string literal, or the owned text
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

// Prints the message with its place to standard error and aborts. What LUMINTROPE_ASSERT
// calls; it neither allocates nor unwinds, so it may stop a noexcept audio path.
[[noreturn]] void assertion_failed(const char* message, const char* file, int line) noexcept;

}  // namespace base::error
