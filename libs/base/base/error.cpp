/*
 * Reports errors in two ways: fail throws a ProgramError that callers can catch, while a failed
 * assertion ends the process without unwinding.
 */
#include "base/error.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace base::error {

void fail(const char* message) { throw ProgramError(message); }

void fail(std::string message) { throw ProgramError(std::move(message)); }

void assertion_failed(const char* message, const char* file, int line) noexcept {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, message);
    // abort need not flush streams, so the message goes out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace base::error
