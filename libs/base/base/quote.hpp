#pragma once
// Names and paths in one-line messages, with the characters that could break the line
// escaped (\n \r \t, other control bytes as \xHH), so a name holding a line break cannot
// split a message in two.

#include <string>
#include <string_view>

namespace base::quote {

// Between straight double quotes, with \" and \\ escaped too: for the command line and
// logs, where a message may be read back by a script.
std::string quoted(std::string_view text);

// Between curly quotes (U+201C, U+201D): for what the instrument itself shows and says,
// status lines, dialogs and the messages of files it reads. A straight quote or backslash
// in the text cannot end the quoting, so both stay as they are.
std::string curly(std::string_view text);

}  // namespace base::quote
