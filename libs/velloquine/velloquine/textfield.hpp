#pragma once
// The text field's services. For now: the clipboard it pastes from.

#include <memory>
#include <optional>
#include <string>

#include "base/shared_cell.hpp"

namespace velloquine::textfield {

// Where pasted text comes from (the platform's clipboard, or a test's). Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text; none when it holds no text.
    virtual std::optional<std::string> text() = 0;
};

// The editor state holds the window's clipboard through one of these; the text fields
// borrow it for one call.
using SharedClipboard = base::shared_cell::SharedCell<std::unique_ptr<Clipboard>>;

}  // namespace velloquine::textfield
