#pragma once
// A clipboard and a native prompt for tests: the clipboard holds a fixed text (or none);
// the prompt records what it was asked and keeps each reply for the test to answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine/prompt.hpp"
#include "velloquine/textfield.hpp"

namespace text_fakes {

class FixedClipboard final : public velloquine::textfield::Clipboard {
public:
    explicit FixedClipboard(std::optional<std::string> held) : held_(std::move(held)) {}
    std::optional<std::string> text() override { return held_; }

private:
    std::optional<std::string> held_;
};

inline velloquine::textfield::SharedClipboard clipboard(std::optional<std::string> held) {
    return velloquine::textfield::SharedClipboard(
        std::unique_ptr<velloquine::textfield::Clipboard>(std::make_unique<FixedClipboard>(std::move(held))));
}

// What the prompt was asked, its replies, and how many of its prompts were dismissed.
struct PromptLog {
    std::vector<std::pair<std::string, std::string>> asked;  // (title, text)
    std::vector<velloquine::prompt::PromptReply> replies;
    int dismissed = 0;
};

class RecordingPrompt final : public velloquine::prompt::TextPrompt {
public:
    explicit RecordingPrompt(std::shared_ptr<PromptLog> log) : log_(std::move(log)) {}
    velloquine::prompt::Prompt prompt(std::string_view title, std::string_view text) override {
        log_->asked.emplace_back(title, text);
        auto made = velloquine::prompt::channel([log = log_] { ++log->dismissed; });
        log_->replies.push_back(made.reply);
        return std::move(made.prompt);
    }

private:
    std::shared_ptr<PromptLog> log_;
};

inline velloquine::prompt::SharedTextPrompt text_prompt(std::shared_ptr<PromptLog> log) {
    return velloquine::prompt::SharedTextPrompt(
        std::unique_ptr<velloquine::prompt::TextPrompt>(std::make_unique<RecordingPrompt>(std::move(log))));
}

}  // namespace text_fakes
