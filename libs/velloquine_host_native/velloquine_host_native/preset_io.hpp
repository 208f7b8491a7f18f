#pragma once
// Preset export and import through file dialogs. NativePresetIo knows nothing of the
// platform: it is made from an ordered list of file choosers (the desktop's dialog, helper
// programs, a path field inside the editor) and tries them in that order. A chooser found
// unavailable is skipped for the rest of the window's life, and the request it could not
// serve goes to the next one. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine/editor/presets.hpp"
#include "velloquine_host_native/file_chooser.hpp"

namespace velloquine_host_native::preset_io {

using velloquine::editor::presets::IoEvent;

// The dialog an export offers: "Export User Presets" with the filter "Preset library" for a
// name ending in ".presetbank", else "Export Preset" with the filter "Preset".
file_chooser::Request export_request(std::string_view suggested_name, std::uint64_t parent);
// The dialog an import offers: "Import Presets" with the filter "Preset or library".
file_chooser::Request import_request(std::uint64_t parent);

// What the status line calls an exported file: the text after the last '/', each
// ill-formed UTF-8 sequence replaced by U+FFFD; the whole path (likewise cleaned) when that
// text is empty, "." or "..".
std::string exported_name(std::string_view path);

class NativePresetIo final : public velloquine::editor::presets::PresetIo {
public:
    // The choosers in the order they are tried; null entries are allowed and skipped.
    // `parent` is the window the dialogs belong to (the host's top-level X11 window).
    NativePresetIo(std::vector<std::unique_ptr<file_chooser::FileChooser>> choosers, std::uint64_t parent);
    ~NativePresetIo() override;
    NativePresetIo(const NativePresetIo&) = delete;
    NativePresetIo& operator=(const NativePresetIo&) = delete;

    // Both are dropped while a dialog is pending, and when no chooser can show one.
    void export_file(std::string_view suggested_name, std::string_view text) override;
    void import_file() override;
    // A dropped file's text through file_read, whatever dialog is open.
    base::result::Result<std::string> read_file(const std::string& path) override;
    // Asks the pending dialog once without waiting, reads or writes the chosen file, and
    // answers the oldest outcome not yet taken.
    std::optional<IoEvent> take_event() override;

    // Whether a dialog is open.
    bool pending() const { return open_.has_value(); }

private:
    struct Open {
        file_chooser::Request request;
        std::optional<std::string> text;  // the bytes an export writes; none for an import
        std::size_t chooser = 0;          // which chooser shows it
        std::unique_ptr<file_chooser::Pending> pending;
    };

    // Starts the request on the first available chooser from `from` on.
    void start(file_chooser::Request request, std::optional<std::string> text, std::size_t from);
    void finish(const Open& open, const std::string& path);

    std::vector<std::unique_ptr<file_chooser::FileChooser>> choosers_;
    std::uint64_t parent_;
    std::optional<Open> open_;
    std::deque<IoEvent> events_;
};

// The service an X11 editor window installs: the desktop portal, zenity, kdialog, then
// `last_resort` (the editor's own path field), for dialogs over `parent` (the host's
// top-level window, see x11::top_level::find).
std::unique_ptr<NativePresetIo> make_native(std::uint64_t parent,
                                            std::unique_ptr<file_chooser::FileChooser> last_resort);

}  // namespace velloquine_host_native::preset_io
