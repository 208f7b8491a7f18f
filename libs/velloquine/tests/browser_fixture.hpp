#pragma once
// The preset browser's tests share this rig: an editor state of two parameters in the
// 1120 × 570 editor over a user store of the test's presets and folders, a factory table
// of four presets in three categories, and the browser's shared record over a handle on
// that store; and a store whose damaged presets cannot be read.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine/browser/places.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_testing/discarding_link.hpp"

namespace browser_fixture {

using velloquine::browser::places::Place;
using velloquine::browser::places::SharedBrowser;
using velloquine::editor::EditorState;
using velloquine::presets::Folder;
using velloquine::presets::MemoryStore;
using velloquine::presets::PresetPath;
using velloquine::presets::PresetStore;
using velloquine::presets::SharedStore;
using velloquine_core::geom::Rect;
using velloquine_model::param::ParamSpec;
using velloquine_model::preset::FactoryPreset;
using velloquine_testing::DiscardingLink;

inline constexpr std::array<ParamSpec, 2> TABLE = [] {
    std::array<ParamSpec, 2> t{};
    t[0].name = "Cutoff";
    t[0].default_value = 0.5f;
    t[0].id = 10;
    t[1].name = "Drive";
    t[1].default_value = 0.25f;
    t[1].id = 11;
    return t;
}();

inline constexpr velloquine_core::layout::Layout LAYOUT{{}, {}, {1120, 570}};

// The browser in the 1120 × 570 editor.
inline constexpr Rect BROWSER{300, 125, 520, 320};

inline std::string preset_text(std::string_view name) {
    return "# velloquine preset\nformat = 1\nname = " + std::string(name) + "\np10 = 0.3\n";
}

// The categories Bass, Init, Bass, Keys, in this order.
inline const std::array<FactoryPreset, 4> FACTORY = {
    FactoryPreset{"Bass", "Deep Bass", "# velloquine preset\nformat = 1\nname = Deep Bass\n"},
    FactoryPreset{"Init", "Init", "# velloquine preset\nformat = 1\nname = Init\n"},
    FactoryPreset{"Bass", "Sub", "# velloquine preset\nformat = 1\nname = Sub\n"},
    FactoryPreset{"Keys", "Tines", "# velloquine preset\nformat = 1\nname = Tines\n"},
};

// A MemoryStore whose presets named "bad…" cannot be read (a damaged file on disk).
class PatchyStore final : public PresetStore {
public:
    std::vector<Folder> tree() const override { return inner.tree(); }
    velloquine::presets::Result<std::optional<std::string>> read(const PresetPath& path) const override {
        if (path.name.starts_with("bad")) return base::result::failure("not UTF-8 text");
        return inner.read(path);
    }
    base::result::Status write(const PresetPath& path, std::string_view text) override {
        return inner.write(path, text);
    }
    base::result::Status remove(const PresetPath& path) override { return inner.remove(path); }
    base::result::Status add_folder(std::string_view name) override { return inner.add_folder(name); }
    base::result::Status rename_folder(std::string_view a, std::string_view b) override {
        return inner.rename_folder(a, b);
    }
    base::result::Status remove_folder(std::string_view name) override { return inner.remove_folder(name); }
    bool exists(const PresetPath& path) const override { return inner.exists(path); }

    MemoryStore inner;
};

// An editor state with a user store (root presets, folders with presets) and the browser's
// shared record over a handle on that store.
struct Rig {
    EditorState state{LAYOUT, TABLE, {}, std::make_unique<DiscardingLink>()};
    std::optional<SharedBrowser> shared_;

    explicit Rig(std::span<const FactoryPreset> factory = FACTORY, const std::vector<PresetPath>& user = {},
                 const std::vector<std::string>& empty_folders = {},
                 std::unique_ptr<PresetStore> store = std::make_unique<MemoryStore>()) {
        for (const auto& folder : empty_folders) EXPECT_TRUE(store->add_folder(folder));
        for (const auto& path : user) EXPECT_TRUE(store->write(path, preset_text(path.name)));
        state.set_presets(std::move(store), factory);
        shared_.emplace(std::in_place, std::make_unique<SharedStore>(state.preset_session->store), factory);
    }

    SharedBrowser& shared() { return *shared_; }
    std::vector<Folder> tree() { return shared().borrow()->store->tree(); }
    std::optional<std::string> message() { return shared().borrow()->message; }
    bool take_changed() { return std::exchange(shared().borrow_mut()->changed, false); }
    void current(std::string name, std::optional<Place> place) {
        state.current_name = std::move(name);
        state.current_place = std::move(place);
    }
};

inline bool is(const velloquine::panel::Reply& reply, auto kind) {
    return std::holds_alternative<decltype(kind)>(reply.kind);
}

}  // namespace browser_fixture
