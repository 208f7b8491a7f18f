#pragma once
// The preset part of the editor state: the user store with the factory table, the
// platform's import and export service, and the product's hooks for random sounds. The
// preset actions themselves are members of EditorState (defined in editor/presets.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/random.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::editor {
class EditorState;
}
namespace velloquine::browser {
class PresetBrowser;
}

namespace velloquine::editor::presets {

// The user preset store and the product's factory presets. The store sits in a shared
// cell so that the browser's and dialogs' store handles reach the same one.
struct PresetSession {
    velloquine::presets::SharedPresetStore store;
    std::span<const velloquine_model::preset::FactoryPreset> factory;  // in factory order
};

// What the Save As dialog works with: its own handle on the user store, and the factory
// table whose names it warns about.
struct PresetSetup {
    std::unique_ptr<velloquine::presets::PresetStore> store;
    std::span<const velloquine_model::preset::FactoryPreset> factory;
};

// What the product's random sound generator makes from one seed.
struct RandomSound {
    std::vector<float> values;           // one plain value per parameter, in table order
    std::string name;                    // two random words
    std::optional<std::string> flavour;  // the flavour's name
    std::optional<std::string> title;    // "Random Bass", say; goes into the comment
};

// The product's random sound generator: (the seed's generator, the current value of every
// parameter, the default of every parameter). An empty function means there is none and
// the editor falls back on drawing every parameter over its range.
using RandomSoundHook =
    std::function<RandomSound(random::Rng& rng, std::span<const float> current, std::span<const float> defaults)>;
// The flavour the random sound generator would draw for a seed (0 to 8 in this product),
// so that the Random action can avoid offering the same flavour twice in a row.
using FlavourHook = std::function<std::size_t(random::Seed seed)>;

// What the platform's import and export service reports back, later, on the main thread.
struct IoEvent {
    struct Imported {
        std::string text;  // a chosen file's text, to import
    };
    struct Exported {
        std::string file_name;  // a file was written
    };
    struct Message {
        std::string text;  // for the status line
    };

    std::variant<Imported, Exported, Message> event;
};

// The platform's preset import and export service (file dialogs, sharing). Its outcomes
// arrive as events that the editor view drains every tick. Every operation has a do-nothing
// default, so a platform implements only what it offers.
class PresetIo {
public:
    virtual ~PresetIo() = default;

    // Offers to save a text as a file under a suggested name; the outcome comes as an event.
    virtual void export_file(std::string_view suggested_name, std::string_view text);
    // Offers to open a file; its text comes as an Imported event.
    virtual void import_file();
    // Takes the items of a drop of values; true when taken.
    virtual bool import_dropped(std::span<const std::uint32_t> values);
    // Whether share works here.
    virtual bool can_share() const;
    // Hands a text to the platform's sharing; by default it is not available.
    virtual base::result::Status share(std::string_view text);
    // A dropped file's whole text, or why it cannot be imported (shown after "Couldn't
    // import: "). The editor reads no files itself; by default there are none to read.
    virtual base::result::Result<std::string> read_file(const std::string& path);
    // The oldest waiting event.
    virtual std::optional<IoEvent> take_event();
};

// The failure of share where the platform has none.
inline constexpr const char* NO_SHARING = "sharing isn't available here";
// The failure of read_file where the platform reads no files, and of a drop of files on an
// editor without a preset I/O service.
inline constexpr const char* NO_FILES = "files can't be read here";

// Imports the files of a drop, in order, that have an importable name, each read by the
// preset I/O service; the outcome of the last one stays in the status text. True when at
// least one name was importable.
bool import_drop_files(EditorState& state, std::span<const std::string> paths);
// Hands a drop of values to the preset I/O service; false without one.
bool import_drop_values(EditorState& state, std::span<const std::uint32_t> values);

// A drop as the input records carry it: a variant of a files kind (with `paths`) and a
// values kind (with `values`). True when the drop was taken.
template <typename... Kinds>
bool import_drop(EditorState& state, const std::variant<Kinds...>& payload) {
    return std::visit(
        [&state](const auto& drop) {
            if constexpr (requires { drop.paths; }) {
                return import_drop_files(state, drop.paths);
            } else {
                return import_drop_values(state, drop.values);
            }
        },
        payload);
}

// The preset browser over the editor: at most 520 x 320, 8 pixels clear of the edges of a
// smaller editor, centred in whole pixels, with a handle on the session's store. None
// without a preset session.
std::unique_ptr<velloquine::browser::PresetBrowser> browser_for(const EditorState& state);

// The preset control's face: the current preset's name ("Init" without one) with a "*"
// while it is modified, or the status text while there is one, between a previous and a
// next chevron. Redrawn only when one of the three changes.
class PresetField final : public velloquine::widget::EditorWidget {
public:
    explicit PresetField(velloquine::tooltip::Lettering lettering) : lettering_(std::move(lettering)) {}

    bool update(const EditorState& state) override;
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
              const velloquine_core::draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& status() const { return status_; }
    bool modified() const { return modified_; }

private:
    std::optional<std::string> name_;
    std::optional<std::string> status_;
    bool modified_ = false;
    velloquine::tooltip::Lettering lettering_;
};

// A chevron centred on (cx, cy): pointing right for direction +1, left for -1.
void arrow(velloquine_core::draw::PixmapView view, const velloquine::theme::Rgba8& colour,
           const velloquine_core::draw::Transform& transform, float cx, float cy, float direction);

}  // namespace velloquine::editor::presets
