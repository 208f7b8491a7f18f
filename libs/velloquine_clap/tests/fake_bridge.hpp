/*
 * Passes parameter edits from an editor end to an engine end through one FakeShared block that
 * both hold by shared_ptr. FakeUi writes a value into editor_words before trying to queue its
 * event, so the words stay right even when the event is lost. FakeEnd brings its own copy up to
 * date in take_load or drain. Nothing is locked, so both ends must be used from one thread.
 */
#pragma once
// A stand-in for the bridge's two ends, with the same observable rules: a bounded queue
// whose overflow is repaired by resending every editor value, a full-load flag, and the
// engine end's copy of the values.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace velloquine_clap::testing {

struct FakeEvent {
    std::uint16_t tag = 0;
    std::uint16_t group = 0;
    std::uint32_t arg = 0;
    float value = 0.0f;
};

struct FakeShared {
    std::vector<float> editor_words;
    std::deque<FakeEvent> ring;
    std::size_t capacity = 0;
    bool overflow = false;
    bool load_pending = false;
};

class FakeEnd {
public:
    explicit FakeEnd(std::shared_ptr<FakeShared> shared)
        : shared_(std::move(shared)), engine_copy_(shared_->editor_words) {}

    std::size_t len() const { return engine_copy_.size(); }
    const std::vector<float>& engine_copy() const { return engine_copy_; }

    template <typename Engine>
    bool take_load(Engine& engine) {
        return take_load_with(&engine);
    }
    bool take_load() { return take_load_with<int>(nullptr); }

    template <typename Handler>
    bool drain(Handler&& handler) {
        const bool overflowed = shared_->overflow;
        shared_->overflow = false;
        if (overflowed) {
            drop_to_marker();
            // editor_words already holds the newest values, so the events just dropped need no
            // replay. Events queued behind a marker stay and are handled below, up to the next
            // marker.
            for (std::uint32_t i = 0; i < len(); ++i) {
                engine_copy_[i] = shared_->editor_words[i];
                handler(FakeEvent{0, 0, i, engine_copy_[i]});
            }
        }
        while (!shared_->ring.empty()) {
            const FakeEvent e = shared_->ring.front();
            shared_->ring.pop_front();
            if (e.tag == 5) break;
            if (e.tag == 0) engine_copy_.at(e.arg) = e.value;
            handler(e);
        }
        return overflowed;
    }

private:
    template <typename Engine>
    bool take_load_with(Engine* engine) {
        if (!shared_->load_pending) return false;
        // overflow is left as it is, so a drain after the load still resends every value.
        shared_->load_pending = false;
        drop_to_marker();
        for (std::uint32_t i = 0; i < len(); ++i) {
            engine_copy_[i] = shared_->editor_words[i];
            // begin_reload comes once, ahead of the first value; with no parameters it is not
            // called. int stands for no engine, and the constexpr test keeps these calls from
            // being compiled for it.
            if constexpr (!std::is_same_v<Engine, int>) {
                if (i == 0) engine->begin_reload();
                engine->set_param(i, engine_copy_[i]);
            }
        }
        return true;
    }

    void drop_to_marker() {
        while (!shared_->ring.empty()) {
            const bool marker = shared_->ring.front().tag == 5;
            shared_->ring.pop_front();
            if (marker) break;
        }
    }

    // Declared before engine_copy_, which the constructor fills from shared_.
    std::shared_ptr<FakeShared> shared_;
    std::vector<float> engine_copy_;
};

// The editor's end.
class FakeUi {
public:
    FakeUi(std::vector<float> initial, std::size_t capacity) : shared_(std::make_shared<FakeShared>()) {
        shared_->editor_words = std::move(initial);
        shared_->capacity = capacity;
    }
    FakeEnd engine_end() const { return FakeEnd(shared_); }

    void send(FakeEvent e) {
        // An index past the end throws here, before anything is queued.
        if (e.tag == 0) shared_->editor_words.at(e.arg) = e.value;
        if (shared_->ring.size() >= shared_->capacity) {
            shared_->overflow = true;
            return;
        }
        shared_->ring.push_back(e);
    }
    void load(const std::vector<float>& values) {
        for (std::size_t i = 0; i < values.size() && i < shared_->editor_words.size(); ++i) {
            shared_->editor_words[i] = values[i];
        }
        shared_->load_pending = true;
    }

private:
    std::shared_ptr<FakeShared> shared_;
};

}  // namespace velloquine_clap::testing
