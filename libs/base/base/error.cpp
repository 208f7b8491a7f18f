#include "base/error.hpp"

#include <utility>

namespace base::error {

void fail(const char* message) { throw ProgramError(message); }

void fail(std::string message) { throw ProgramError(std::move(message)); }

}  // namespace base::error
