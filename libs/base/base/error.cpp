#include "base/error.hpp"

namespace base::error {

void fail(const char* message) { throw ProgramError(message); }

}  // namespace base::error
