#pragma once
// The desktop's clipboard as the text fields paste from it: the CLIPBOARD selection's
// UTF8_STRING, asked for over the editor window's own X connection. A paste waits for
// the owner, but never long: what the window receives meanwhile stays queued for it, and
// an owner that is slow, refuses, or answers in pieces (INCR) gives nothing to paste.
// Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velloquine/textfield.hpp"
#include "velloquine_host_native/present/x11.hpp"

namespace velloquine_host_native::clipboard {

// The longest an owner is waited for.
inline constexpr std::chrono::milliseconds WAIT{200};
// The most bytes taken from the owner; a longer text is cut at a character boundary.
inline constexpr std::size_t MAX_BYTES = 64 * 1024;

class System final : public velloquine::textfield::Clipboard {
public:
    // Over the window's connection; once the window has closed every paste gives none.
    explicit System(std::shared_ptr<present::x11::Target> target);

    // None: no owner, the owner refused or was late, INCR, no text, or the window is
    // gone. Ill-formed UTF-8 comes back with one U+FFFD per ill-formed sequence.
    std::optional<std::string> text() override;

private:
    // Interns the atoms on the first paste: a window that never pastes never asks.
    bool ready();
    // The property the owner writes into: a new one after an owner was late, so that its
    // answer, should it come after all, is never taken for the next paste's.
    std::uint32_t property();

    std::shared_ptr<present::x11::Target> target_;
    bool interned_ = false;
    std::uint32_t clipboard_ = 0;
    std::uint32_t utf8_ = 0;
    std::uint32_t incr_ = 0;
    std::uint32_t properties_[4] = {};
    std::size_t current_ = 0;
};

}  // namespace velloquine_host_native::clipboard
