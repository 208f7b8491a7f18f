/*
 * Plays a parsed script against one recogniser and writes down what it emits. For each step run
 * sets the clock, hands the command to Runner through std::visit and flushes the queue, so a
 * step's events stand directly under its echoed line. Recogniser, queue and clock last for the
 * whole script.
 */
#include "velloquine_replay/replay.hpp"

#include "velloquine_core/gesture.hpp"
#include "velloquine_replay/transcript.hpp"

namespace velloquine_replay::replay {

namespace {

using namespace velloquine_core;

struct Runner {
    Runner(const layout::Layout& l, std::ostream& o) : layout(l), out(o) {}

    const layout::Layout& layout;
    std::ostream& out;
    gesture::GestureRecognizer recognizer{gesture::EDITOR_DOUBLE_CLICK_MS, gesture::EDITOR_HOVER_DELAY_MS,
                                          gesture::EDITOR_DRAG_THRESHOLD};
    gesture::EventQueue queue;
    double now = 0.0;

    void operator()(const std::optional<input::RawKind>& input) {
        // With no input the recogniser is not called, though a time on the line has still moved
        // the clock.
        if (input) recognizer.handle(layout, *input, now, queue);
    }
    void operator()(const script::Tick&) { recognizer.tick(now, queue); }
    void operator()(const script::Cancel&) { recognizer.cancel(queue); }
    void operator()(const script::Pages& pages) { recognizer.set_shown_pages(layout.controls, pages.shown); }
    void operator()(const script::ShowState&) {
        out << "state hovered=" << transcript::control(recognizer.hovered())
            << " pressed=" << transcript::control(recognizer.pressed_control())
            << " key-target=" << transcript::control(recognizer.key_target()) << '\n';
    }

    void flush() {
        for (const auto& [id, event] : queue) out << transcript::line(id, event) << '\n';
        // Emptied so that the next step does not print these events again.
        queue.clear();
    }
};

}  // namespace

void run(std::span<const script::Line> script, const layout::Layout& layout, std::ostream& out) {
    Runner runner(layout, out);
    for (const script::Line& line : script) {
        if (!line.step) {
            out << line.text << '\n';
            continue;
        }
        out << "> " << line.text << '\n';
        // A line without a time keeps the last one: after "100 tick", a bare "tick" runs at 100
        // again.
        if (line.step->time) runner.now = *line.step->time;
        std::visit(runner, line.step->command);
        runner.flush();
    }
}

}  // namespace velloquine_replay::replay
