#include "velloquine/prompt.hpp"

#include <utility>

namespace velloquine::prompt {

Prompt::Prompt(Prompt&& other) noexcept
    : slot_(std::move(other.slot_)), dismiss_(std::exchange(other.dismiss_, nullptr)) {}

Prompt& Prompt::operator=(Prompt&& other) noexcept {
    if (this != &other) {
        // The prompt being replaced is dropped: its sheet must close.
        drop();
        slot_ = std::move(other.slot_);
        dismiss_ = std::exchange(other.dismiss_, nullptr);
    }
    return *this;
}

Prompt::~Prompt() { drop(); }

void Prompt::drop() noexcept {
    // Taken out first, so the hook runs once even if it reaches this prompt again.
    if (auto hook = std::exchange(dismiss_, nullptr)) hook();
}

Answer Prompt::answer() {
    if (!slot_) return NoAnswer{};
    Answer taken = std::exchange(*slot_, Answer{NoAnswer{}});
    if (!std::holds_alternative<NoAnswer>(taken)) dismiss_ = nullptr;
    return taken;
}

void PromptReply::send(std::optional<std::string> text) const {
    const std::shared_ptr<Answer> slot = slot_.lock();
    if (!slot || !std::holds_alternative<NoAnswer>(*slot)) return;
    if (text) {
        *slot = std::move(*text);
    } else {
        *slot = Cancelled{};
    }
}

Channel channel(std::function<void()> dismiss) {
    auto slot = std::make_shared<Answer>(NoAnswer{});
    std::weak_ptr<Answer> weak = slot;
    return Channel{Prompt(std::move(slot), std::move(dismiss)), PromptReply(std::move(weak))};
}

}  // namespace velloquine::prompt
