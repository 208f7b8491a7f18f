/*
 * Carries out the preset actions of the editor state, the import of dropped files and the drawing
 * of the preset field. Stepping, importing, randomising and initialising all build a Preset and
 * hand it to load_preset, which updates engine, model, name and comment but leaves current_place
 * alone; the caller sets or clears the place afterwards. The user store is reached through short
 * borrows that end before the editor state is changed. Outcomes travel back as a Status or Result,
 * or are written to status, which the preset field shows in place of the name.
 */
#include "velloquine/editor/presets.hpp"

#include <unicode/utf8.h>

#include <cmath>
#include <filesystem>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine/browser.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/library.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_text/text.hpp"

namespace velloquine::editor::presets {

// The defaults of a service that offers nothing: exporting and importing do nothing, dropped
// values are not taken, sharing and reading files fail with a text, and no event is ever pending.
// An implementation overrides what its platform can do.
void PresetIo::export_file(std::string_view, std::string_view) {}

void PresetIo::import_file() {}

bool PresetIo::import_dropped(std::span<const std::uint32_t>) { return false; }

bool PresetIo::can_share() const { return false; }

base::result::Status PresetIo::share(std::string_view) { return base::result::failure(NO_SHARING); }

base::result::Result<std::string> PresetIo::read_file(const std::string&) { return base::result::failure(NO_FILES); }

std::optional<IoEvent> PresetIo::take_event() { return std::nullopt; }

}  // namespace velloquine::editor::presets

namespace velloquine::editor {

using base::result::failure;
using base::result::Result;
using base::result::Status;
using velloquine::browser::Place;
using velloquine::presets::PresetPath;
using velloquine::random::Rng;
using velloquine::random::Seed;
using velloquine_model::param::ParamKind;
using velloquine_model::preset::Preset;
using velloquine_model::preset::PresetValue;

namespace {

constexpr std::string_view INIT_NAME = "Init";
constexpr std::string_view RANDOM_NAME = "Random";

std::string typographic_quotes(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

std::string couldnt_import(std::string_view why) { return "Couldn't import: " + std::string(why); }

// Clears the loading flag however the load ends.
class Loading {
public:
    // Holds a reference, so the flag must outlive the guard. The destructor writes false rather
    // than the earlier value, so guards on one flag must not be nested.
    explicit Loading(bool& flag) : flag_(flag) { flag_ = true; }
    ~Loading() { flag_ = false; }
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;

private:
    bool& flag_;
};

// One entry of the list a step walks: the factory table, then the user store.
struct StepEntry {
    Place place;
    std::string name;
};

// Builds the list anew for each step, so presets saved or removed since the last step are taken
// into account. The order here is the order in which stepping moves.
std::vector<StepEntry> step_list(const presets::PresetSession& session) {
    std::vector<StepEntry> entries;
    for (const auto& preset : session.factory) {
        entries.push_back({Place::factory(std::string(preset.category)), std::string(preset.name)});
    }
    std::vector<velloquine::presets::Folder> tree;
    {
        // The tree is copied out in this inner scope, so the borrow has ended before the entries
        // are built.
        const auto store = session.store.borrow();
        tree = (*store)->tree();
    }
    for (auto& folder : tree) {
        for (auto& name : folder.names) entries.push_back({Place::user(folder.folder), std::move(name)});
    }
    return entries;
}

// The entry's text; none when it has gone; the store's failure when it cannot be read.
Result<std::optional<std::string>> step_text(const presets::PresetSession& session, const StepEntry& entry) {
    // A category marks a factory place, whose text comes from the table; without one the entry is
    // a user preset and the folder is dereferenced below without a check.
    if (const std::string* category = entry.place.category()) {
        for (const auto& preset : session.factory) {
            if (preset.category == *category && preset.name == entry.name) {
                return std::optional<std::string>(preset.text);
            }
        }
        return std::optional<std::string>();
    }
    const auto store = session.store.borrow();
    return (*store)->read(PresetPath(*entry.place.folder(), entry.name));
}

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past the sequence it read and gives a negative c for an ill-formed one, so the
        // loop always advances: the bytes 61 FF 62 come out as "a", the replacement character and
        // "b".
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) {
            out += "\uFFFD";
        } else {
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

}  // namespace

std::optional<presets::PresetSetup> EditorState::preset_setup() {
    if (!preset_session) return std::nullopt;
    // The setup gets its own handle on the same store, so what the dialog saves there is also
    // found by stepping and the browser.
    return presets::PresetSetup{std::make_unique<velloquine::presets::SharedStore>(preset_session->store),
                                preset_session->factory};
}

void EditorState::set_preset_io(std::shared_ptr<presets::PresetIo> io) { preset_io = std::move(io); }

// Callers that keep a place or a flavour must set it after this call: random_flavour is cleared
// here, and current_place still names the preset before.
void EditorState::load_preset(const Preset& preset) {
    random_flavour.reset();
    comment = preset.comment;
    const std::vector<float> values = Preset::values_for(preset, model.specs);
    // Sends the edits made so far ahead of the load event, so that the engine does not receive
    // them after it, mixed with the preset's values.
    flush_engine();
    link->send(velloquine_bridge::event::EngineEvent::preset_loaded());
    host_flush_wanted = true;
    {
        // The flush belongs inside the guard's scope: it is the flush that marks the preset
        // modified for editor values, and it leaves that out only while loading is set.
        const Loading guard(loading);
        velloquine_model::model::Edit(model, velloquine_model::model::ORIGIN_EDITOR).group(values);
        flush_engine();
    }
    current_name = preset.name;
    // Cleared last, because the first flush above may have set it for edits that were still
    // waiting.
    modified = false;
}

// Loads a preset without values, which leaves each parameter at its default.
void EditorState::init_preset() {
    Preset init;
    init.name = std::string(INIT_NAME);
    load_preset(init);
    // load_preset has just set the name to "Init". Clearing it makes the next step start at an end
    // of the list, while the field and current_preset_text still fall back to "Init".
    current_name.reset();
    current_place.reset();
}

Status EditorState::step_preset(bool next) {
    std::vector<StepEntry> entries;
    if (preset_session) entries = step_list(*preset_session);
    if (entries.empty()) return failure("No presets yet");

    const std::size_t n = entries.size();
    std::optional<std::size_t> current;
    // Both must be known, since the same name can occur in several places. An imported or random
    // preset has no place and so counts as no current preset.
    if (current_name && current_place) {
        for (std::size_t i = 0; i < n; ++i) {
            if (entries[i].place == *current_place && entries[i].name == *current_name) {
                current = i;
                break;
            }
        }
    }
    std::size_t target = next ? 0 : n - 1;
    // Adding n before subtracting 1 keeps the unsigned value from wrapping below zero: with 5
    // entries, next from 4 gives 0 and previous from 0 gives (0 + 5 - 1) % 5 = 4.
    if (current) target = next ? (*current + 1) % n : (*current + n - 1) % n;
    StepEntry& entry = entries[target];

    // The session exists here, as the list would be empty without one. The text is read and parsed
    // before load_preset, so each failure below leaves the sound and the current preset as they
    // were.
    const auto text = step_text(*preset_session, entry);
    if (!text) return failure(typographic_quotes(entry.name) + ": " + text.message());
    if (!text.value()) return failure(typographic_quotes(entry.name) + " has gone");
    auto parsed = Preset::parse(*text.value());
    if (!parsed) return failure(typographic_quotes(entry.name) + ": " + parsed.message());
    Preset preset = std::move(parsed).value();
    // The entry's name replaces the one inside the text; if they differed, the next step would not
    // find the current preset in the list.
    preset.name = entry.name;
    load_preset(preset);
    // Moved from only now, after the last use of entry.
    current_place = std::move(entry.place);
    return base::result::ok();
}

void EditorState::flash_preset(std::string text) { status = std::move(text); }

// Reads the model without changing the current preset. With no product set, the product and
// version stay as Preset::capture left them.
Preset EditorState::capture_preset(std::string_view name) const {
    Preset preset = Preset::capture(name, model.specs, model.values);
    if (product) {
        preset.product = product->name;
        preset.version = product->version;
    }
    preset.comment = comment;
    return preset;
}

std::pair<std::string, std::string> EditorState::current_preset_text() const {
    std::string name = current_name.value_or(std::string(INIT_NAME));
    std::string text = Preset::to_text(capture_preset(name), model.specs);
    return {std::move(name), std::move(text)};
}

Status EditorState::write_user_preset(std::string_view name, const std::optional<std::string>& folder) {
    if (!preset_session) return failure("no presets");
    const PresetPath path(folder, std::string(name));
    // The store keeps the cleaned path; the current preset must be named as it is kept, or
    // stepping and the browser would not find it again.
    const auto cleaned = velloquine::presets::valid_path(path);
    // When valid_path refuses, the path is used as given and the store's write decides the
    // outcome.
    const PresetPath kept = cleaned ? cleaned.value() : path;
    const std::string text = Preset::to_text(capture_preset(kept.name), model.specs);
    {
        const auto store = preset_session->store.borrow_mut();
        // Written under the path as asked for, while the text already carries the cleaned name. A
        // failure returns before the current preset is touched.
        Status written = (*store)->write(path, text);
        if (!written) return written;
    }
    current_name = kept.name;
    current_place = Place::user(kept.folder);
    modified = false;
    return base::result::ok();
}

std::optional<Status> EditorState::save_preset_in_place() {
    if (!current_place || !current_name) return std::nullopt;
    // Two levels of absence: a null pointer means the place is not a user place, while a pointer
    // to an empty optional is a user preset without a folder and is saved normally.
    const std::optional<std::string>* folder = current_place->folder();
    if (folder == nullptr) return std::nullopt;
    // Copies: a successful write replaces both.
    const std::string name = *current_name;
    const std::optional<std::string> in = *folder;
    return write_user_preset(name, in);
}

Result<std::string> EditorState::import_preset_text(std::string_view text) {
    auto parsed = Preset::parse(text);
    if (!parsed) return failure(parsed.message());
    const Preset& preset = parsed.value();
    if (product) {
        // A refusal is returned before load_preset, so a preset meant for another product leaves
        // the sound alone. Without a product there is no check.
        if (auto refusal = product->accepts(preset.product, preset.version)) return failure(std::move(*refusal));
    }
    load_preset(preset);
    // The imported preset is not in the store, so it has no place; save_preset_in_place then
    // answers none and the caller offers Save As.
    current_place.reset();
    return preset.name;
}

void EditorState::import_and_flash(std::string_view text) {
    // A library goes into the user store and leaves the current sound as it is; any other text is
    // loaded as a single preset. Both branches end by replacing status.
    if (velloquine::library::is_library(text)) {
        const auto library = velloquine::library::parse_library(text);
        if (!library) {
            status = couldnt_import(library.message());
            return;
        }
        if (product) {
            if (auto refusal = product->accepts(library.value().product, library.value().version)) {
                status = couldnt_import(*refusal);
                return;
            }
        }
        if (!preset_session) {
            status = couldnt_import("this editor keeps no user presets");
            return;
        }
        velloquine::library::LibraryImport outcome;
        {
            const auto store = preset_session->store.borrow_mut();
            outcome = velloquine::library::import_library(**store, library.value(), product);
        }
        status = outcome.summary();
        return;
    }
    const auto imported = import_preset_text(text);
    status = imported ? "Imported " + typographic_quotes(imported.value()) : couldnt_import(imported.message());
}

void EditorState::randomise_preset() {
    Rng stream = Rng::from_u64(seed_state);
    // The first output becomes the state for the next call and the second the sound's seed, so a
    // given seed_state leads to the same series of sounds as long as the hooks answer alike.
    seed_state = stream.next();
    Seed seed = Seed::from_output(stream.next());
    if (flavour_hook) {
        std::size_t flavour = flavour_hook(seed);
        // The same flavour twice in a row feels like the button did nothing: re-roll once,
        // half of the time, and keep whatever the second seed brings.
        if (last_flavour && *last_flavour == flavour && stream.uniform() < 0.5f) {
            // Reached only on a repeated flavour, so the extra draws come from this call's local
            // stream and do not shift seed_state.
            seed = Seed::from_output(stream.next());
            flavour = flavour_hook(seed);
        }
        last_flavour = flavour;
    }
    randomise_preset_seeded(seed);
}

// The seed is written into the comment, so a user who likes the sound can tell which seed made it.
void EditorState::randomise_preset_seeded(Seed seed) {
    Rng rng = seed.rng();
    const auto specs = model.specs;
    const std::string seed_text = seed.to_string();

    Preset preset;
    std::optional<std::string> flavour;
    std::vector<float> values;
    if (random_sound_hook) {
        std::vector<float> defaults;
        defaults.reserve(specs.size());
        for (const auto& spec : specs) defaults.push_back(spec.default_value);
        // The generator gets the current values as well as the defaults, so its sound may depend
        // on more than the seed.
        presets::RandomSound sound = random_sound_hook(rng, model.values, defaults);
        values = std::move(sound.values);
        preset.name = std::move(sound.name);
        preset.comment = (sound.title ? *sound.title : std::string(RANDOM_NAME)) + ", seed " + seed_text;
        flavour = std::move(sound.flavour);
    } else {
        values.reserve(specs.size());
        for (const auto& spec : specs) {
            const std::size_t options = spec.kind.tag == ParamKind::Tag::Continuous ? 0 : spec.labels().size();
            if (options > 0) {
                // Options sit one apart starting at min: with min 1, a draw of 2 gives 3. The
                // clamp keeps the result within the parameter's range.
                values.push_back(spec.clamp(spec.min + static_cast<float>(rng.below(options))));
            } else {
                // Continuous parameters and those without labels take a position within the range.
                // Draws follow table order, so reordering the parameters changes the sound a seed
                // gives.
                values.push_back(spec.denormalize(rng.uniform()));
            }
        }
        preset.name = std::string(RANDOM_NAME);
        preset.comment = std::string(RANDOM_NAME) + ", seed " + seed_text;
    }
    // A generator that returns more values than there are parameters has its extras
    // ignored; one that returns fewer leaves the rest to their defaults.
    const std::size_t count = std::min(values.size(), specs.size());
    preset.values.reserve(count);
    // Values are matched to parameters by index, so a generator must return them in table order.
    for (std::size_t i = 0; i < count; ++i) preset.values.push_back(PresetValue{specs[i].id, values[i]});

    load_preset(preset);
    current_place.reset();
    // Set after the load, which clears it.
    random_flavour = std::move(flavour);
}

}  // namespace velloquine::editor

namespace velloquine::editor::presets {

// Answers whether some file was of an importable kind, even if reading or importing it failed.
// Files are handled in order, and with several the status left standing is that of the last one
// taken.
bool import_drop_files(EditorState& state, std::span<const std::string> paths) {
    bool taken = false;
    for (const auto& path : paths) {
        // Only the name test uses the converted text; the file itself is read through the path as
        // given.
        const std::string file_name = utf8_lossy(std::filesystem::path(path).filename().native());
        if (!velloquine::presets::is_import_file(file_name)) continue;
        taken = true;
        const auto text =
            state.preset_io ? state.preset_io->read_file(path) : base::result::Result<std::string>(failure(NO_FILES));
        if (!text) {
            state.status = couldnt_import(text.message());
            // One unreadable file does not stop the rest.
            continue;
        }
        state.import_and_flash(text.value());
    }
    return taken;
}

bool import_drop_values(EditorState& state, std::span<const std::uint32_t> values) {
    return state.preset_io ? state.preset_io->import_dropped(values) : false;
}

// ---- the browser and the preset field --------------------------------------------------

std::unique_ptr<velloquine::browser::PresetBrowser> browser_for(const EditorState& state) {
    if (!state.preset_session) return nullptr;
    namespace num = base::numeric;
    const float width = state.layout.size[0];
    const float height = state.layout.size[1];
    // Leaves at least 8 units on either side. An editor 800 by 600 gets the full 520 by 320 at
    // (140, 140); at a width of 400 the browser is 384 wide and starts at 8.
    const float w = num::min(520.0f, width - 16.0f);
    const float h = num::min(320.0f, height - 16.0f);
    const velloquine_core::geom::Rect rect{num::round((width - w) / 2.0f), num::round((height - h) / 2.0f), w, h};
    return std::make_unique<velloquine::browser::PresetBrowser>(
        rect, std::make_unique<velloquine::presets::SharedStore>(state.preset_session->store),
        state.preset_session->factory, state);
}

// Copies what draw needs, since draw does not receive the editor state. True means something shown
// has changed and the field must be drawn again.
bool PresetField::update(const EditorState& state) {
    if (name_ == state.current_name && status_ == state.status && modified_ == state.modified) return false;
    name_ = state.current_name;
    status_ = state.status;
    modified_ = state.modified;
    return true;
}

void PresetField::draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                       const velloquine_core::draw::Transform& transform,
                       const velloquine_core::widget::ControlState& control) {
    namespace draw = velloquine_core::draw;
    const velloquine::theme::Theme& theme = velloquine::theme::CURRENT;
    const float s = transform.sx;
    dialog::fill_rounded(view, rect, theme.panel, transform);
    if (control.hovered) dialog::fill_rounded(view, rect, theme.hover, transform);
    // One device pixel wide, on the rounded outline itself.
    if (const auto outline = velloquine_core::widget::rounded_rect(rect, 3.0f)) {
        draw::Stroke stroke;
        // Divided by the scale because the transform multiplies it again: at a scale of 2 the
        // width is 0.5 units, which is 1 device pixel.
        stroke.width = 1.0f / s;
        stroke.miter_limit = 4.0f;
        draw::stroke_path(view, *outline, stroke, draw::Paint::solid(theme.border.colour()), transform);
    }

    const float x = rect.x;
    const float w = rect.w;
    // The width of the arrow zone at each end: a quarter of the field, at most 16. A field 40 wide
    // gets zones of 10, one 200 wide gets 16.
    const float z = base::numeric::min(0.25f * w, 16.0f);
    const float cy = rect.y + rect.h / 2.0f;
    arrow(view, theme.text, transform, x + z / 2.0f, cy, -1.0f);
    arrow(view, theme.text, transform, x + w - z / 2.0f, cy, 1.0f);

    // A status message hides the name, and the modified mark with it.
    const std::string text = status_ ? *status_ : name_.value_or(std::string(INIT_NAME));
    const auto metrics = lettering_.face().line_metrics(velloquine::tooltip::TEXT_SIZE);
    // Centres the line when descent is counted as negative: ascent 10 and descent -2 put the
    // baseline 4 below cy, so the line spans cy - 6 to cy + 6.
    const float baseline = cy + (metrics.ascent + metrics.descent) / 2.0f;
    const velloquine_text::TextStyle style{lettering_.face(), theme.text.colour(), velloquine::tooltip::TEXT_SIZE};
    const float top = rect.y;
    const float bottom = rect.y + rect.h;
    float right = x + w - z;
    if (!status_ && modified_) {
        // The mark takes the last 8 units before the right arrow, and the name is then clipped in
        // front of it. In a field 200 wide at x 0, the mark gets 176 to 184 and the name 16 to
        // 176.
        lettering_.text().borrow_mut()->draw_clipped(view, "*", style, transform, right - 7.0f, baseline,
                                                     velloquine_text::Clip{right - 8.0f, top, right, bottom});
        right -= 8.0f;
    }
    lettering_.text().borrow_mut()->draw_clipped(view, text, style, transform, x + z + 2.0f, baseline,
                                                 velloquine_text::Clip{x + z, top, right, bottom});
}

// The direction is a sign that mirrors the shape about cx: 1 puts the tip at cx + 1.5 and points
// right, -1 points left. The path is 3 wide and 6 high, and its stroke width grows with the
// transform, unlike the field's outline.
void arrow(velloquine_core::draw::PixmapView view, const velloquine::theme::Rgba8& colour,
           const velloquine_core::draw::Transform& transform, float cx, float cy, float direction) {
    namespace draw = velloquine_core::draw;
    draw::Path path;
    path.move_to(cx - 1.5f * direction, cy - 3.0f);
    path.line_to(cx + 1.5f * direction, cy);
    path.line_to(cx - 1.5f * direction, cy + 3.0f);
    draw::Stroke stroke;
    stroke.width = 1.2f;
    stroke.cap = draw::Cap::Round;
    stroke.join = draw::Join::Miter;
    draw::stroke_path(view, path, stroke, draw::Paint::solid(colour.colour()), transform);
}

}  // namespace velloquine::editor::presets
