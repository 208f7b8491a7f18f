#pragma once
// The text prompt channel: how a text field hands its editing to a host's native prompt
// (a modal sheet with a one-line field) and picks the answer up later. The host's prompt
// implementation makes a Prompt with its PromptReply (`channel`), gives the Prompt to the
// field and keeps the reply; when the user finishes it sends the text (or a cancel)
// through the reply, and the field takes it on its next poll. Main thread only: the
// host's completion handler only stores the answer.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/shared_cell.hpp"

namespace velloquine::prompt {

// The user has not finished yet.
struct NoAnswer {
    friend bool operator==(const NoAnswer&, const NoAnswer&) = default;
};
// The user dismissed the prompt without a text.
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};

// What a prompt's slot holds: nothing yet, a cancel, or the confirmed text.
using Answer = std::variant<NoAnswer, Cancelled, std::string>;

class PromptReply;
struct Channel;

// The pending answer of one prompt, owned by the field that asked. It holds the shared
// answer slot and, until an answer is taken, the implementation's dismiss hook: dropping
// a Prompt whose answer was never taken runs the hook once (the host closes its sheet);
// taking an answer discards the hook unrun. Move-only.
class Prompt {
public:
    Prompt(Prompt&& other) noexcept;
    Prompt& operator=(Prompt&& other) noexcept;
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;
    ~Prompt();

    // Takes what the slot holds and leaves it empty. A cancel or a text discards the
    // dismiss hook without running it.
    Answer answer();
    // Whether the dismiss hook is still held (no answer has been taken).
    bool holds_hook() const { return static_cast<bool>(dismiss_); }

private:
    friend Channel channel(std::function<void()> dismiss);
    Prompt(std::shared_ptr<Answer> slot, std::function<void()> dismiss)
        : slot_(std::move(slot)), dismiss_(std::move(dismiss)) {}
    void drop() noexcept;

    std::shared_ptr<Answer> slot_;
    std::function<void()> dismiss_;
};

// The host's end: a weak handle on one prompt's slot. An answer is stored only while the
// Prompt exists and its slot is empty; otherwise it is dropped, so a reply after the
// field went away, or a second reply before the first was taken, is lost.
class PromptReply {
public:
    // The confirmed text, or none for a cancel.
    void send(std::optional<std::string> text) const;

private:
    friend Channel channel(std::function<void()> dismiss);
    explicit PromptReply(std::weak_ptr<Answer> slot) : slot_(std::move(slot)) {}
    std::weak_ptr<Answer> slot_;
};

// A prompt with its reply, made together.
struct Channel {
    Prompt prompt;
    PromptReply reply;
};

// A new prompt (its slot empty) and its reply, for prompt implementations. `dismiss` is
// the one-shot hook run when the prompt is dropped unanswered; it may be empty. It runs
// from a destructor, so it must not throw.
Channel channel(std::function<void()> dismiss = {});

// The platform's native one-line prompt. Main thread only.
class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    // Shows a modal prompt with the title and the initial text and answers its pending
    // answer; the implementation sends the outcome through the reply made with it.
    virtual Prompt prompt(std::string_view title, std::string_view text) = 0;
};

// The editor state holds the window's prompt service through one of these; text fields
// borrow it for one call.
using SharedTextPrompt = base::shared_cell::SharedCell<std::unique_ptr<TextPrompt>>;

}  // namespace velloquine::prompt
