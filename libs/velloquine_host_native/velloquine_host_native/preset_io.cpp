/*
 * Runs preset export and import as a small state machine around one file dialog at a time. A
 * request goes to the first chooser that can show it and is held in `open_`; repeated calls to
 * `take_event` poll the dialog, and a chosen path leads to `finish`, which reads or writes the
 * file and queues an event. Nothing advances between those calls. If a chooser turns out to be
 * unavailable, its slot is emptied and the same request moves on to the next one.
 */
#include "velloquine_host_native/preset_io.hpp"

#include <filesystem>
#include <utility>
#include <variant>

#include "base/utf8.hpp"
#include "velloquine_host_native/file_chooser/portal.hpp"
#include "velloquine_host_native/file_chooser/program.hpp"
#include "velloquine_host_native/file_read.hpp"
#include "velloquine_host_native/file_write.hpp"

namespace velloquine_host_native::preset_io {

namespace answer = file_chooser::answer;
using file_chooser::Filter;
using file_chooser::Mode;
using file_chooser::Request;

file_chooser::Request export_request(std::string_view suggested_name, std::uint64_t parent) {
    Request request;
    request.mode = Mode::Save;
    request.suggested_name = std::string(suggested_name);
    request.parent = parent;
    // The comparison is case-sensitive, and std::filesystem sees no extension in a name that is
    // just ".presetbank", so that one gets the single-preset dialog.
    if (std::filesystem::path(request.suggested_name).extension() == ".presetbank") {
        request.title = "Export User Presets";
        request.filters = {Filter{"Preset library", {"presetbank"}}};
    } else {
        request.title = "Export Preset";
        request.filters = {Filter{"Preset", {"preset"}}};
    }
    return request;
}

file_chooser::Request import_request(std::uint64_t parent) {
    Request request;
    request.mode = Mode::Open;
    request.title = "Import Presets";
    request.filters = {Filter{"Preset or library", {"preset", "presetbank"}}};
    request.parent = parent;
    return request;
}

std::string exported_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "/tmp/" leaves nothing after the slash, so the message shows the whole path rather than a
    // blank name.
    if (last.empty() || last == "." || last == "..") return base::utf8::lossy(path);
    return base::utf8::lossy(last);
}

NativePresetIo::NativePresetIo(std::vector<std::unique_ptr<file_chooser::FileChooser>> choosers, std::uint64_t parent)
    : choosers_(std::move(choosers)), parent_(parent) {}

NativePresetIo::~NativePresetIo() = default;

void NativePresetIo::export_file(std::string_view suggested_name, std::string_view text) {
    if (open_) return;
    // The text is copied because the dialog outlives this call, while the view may not.
    start(export_request(suggested_name, parent_), std::string(text), 0);
}

void NativePresetIo::import_file() {
    if (open_) return;
    start(import_request(parent_), std::nullopt, 0);
}

// When no chooser takes the request, `open_` stays empty and no event is queued.
void NativePresetIo::start(file_chooser::Request request, std::optional<std::string> text, std::size_t from) {
    for (std::size_t i = from; i < choosers_.size(); ++i) {
        if (!choosers_[i]) continue;
        if (auto pending = choosers_[i]->start(request)) {
            // Moved just after a chooser has accepted, so that a refusal leaves the request intact
            // for the next one.
            open_ = Open{std::move(request), std::move(text), i, std::move(pending)};
            return;
        }
        // The slot is emptied, not erased, so the index kept in `open_` still points at the same
        // chooser.
        choosers_[i].reset();
    }
}

base::result::Result<std::string> NativePresetIo::read_file(const std::string& path) {
    return file_read::read_text_file(path);
}

std::optional<IoEvent> NativePresetIo::take_event() {
    if (open_) {
        // A reply that matches none of the branches below leaves the dialog open for the next
        // poll.
        const file_chooser::Answer reply = open_->pending->poll();
        if (std::holds_alternative<answer::Cancelled>(reply)) {
            open_.reset();
        } else if (const auto* chosen = std::get_if<answer::Chosen>(&reply)) {
            const Open open = std::move(*open_);
            open_.reset();
            finish(open, chosen->path);
        } else if (std::holds_alternative<answer::Unavailable>(reply)) {
            Open open = std::move(*open_);
            open_.reset();
            // The pending dialog is destroyed before the chooser that started it.
            open.pending.reset();
            choosers_[open.chooser].reset();
            // `open_` was cleared above, so `start` can fill it again with the next chooser's
            // dialog.
            start(std::move(open.request), std::move(open.text), open.chooser + 1);
        }
    }
    if (events_.empty()) return std::nullopt;
    IoEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void NativePresetIo::finish(const Open& open, const std::string& path) {
    // Presence decides, not content: an export of empty text still writes a file.
    if (open.text) {
        const auto written = file_write::replace_file(path, *open.text);
        if (written) {
            events_.push_back(IoEvent{IoEvent::Exported{exported_name(path)}});
        } else {
            events_.push_back(IoEvent{IoEvent::Message{"Couldn't export: " + written.message()}});
        }
        return;
    }
    auto text = file_read::read_text_file(path);
    if (text) {
        events_.push_back(IoEvent{IoEvent::Imported{std::move(text.value())}});
    } else {
        events_.push_back(IoEvent{IoEvent::Message{"Couldn't import: " + text.message()}});
    }
}

std::unique_ptr<NativePresetIo> make_native(std::uint64_t parent,
                                            std::unique_ptr<file_chooser::FileChooser> last_resort) {
    std::vector<std::unique_ptr<file_chooser::FileChooser>> choosers;
    choosers.push_back(file_chooser::portal::make());
    choosers.push_back(file_chooser::program::zenity());
    choosers.push_back(file_chooser::program::kdialog());
    // May be null, in which case `start` skips it.
    choosers.push_back(std::move(last_resort));
    return std::make_unique<NativePresetIo>(std::move(choosers), parent);
}

}  // namespace velloquine_host_native::preset_io
