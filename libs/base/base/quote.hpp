#pragma once
// Names and paths in one-line messages: between double quotes, with the characters that
// could break the line or the quoting escaped (\" \\ \n \r \t, other control bytes as
// \xHH), so a name holding a line break cannot split a message in two.

#include <string>
#include <string_view>

namespace base::quote {

std::string quoted(std::string_view text);

}  // namespace base::quote
