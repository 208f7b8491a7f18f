/*
 * Checks the file chooser that asks for a path in a text field instead of a system dialog.
 * Starting a request puts a panel in a shared queue and returns a pending choice; the tests take
 * the panel as a view would, edit, confirm or drop it, and then poll the choice. Panel and pending
 * choice have separate owners, and either may go first: a lost panel means cancelled unless a path
 * was already chosen, and a lost choice marks the panel abandoned.
 */
#include "velloquine_host_native/file_chooser/path_field.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

namespace {

namespace fc = velloquine_host_native::file_chooser;
using fc::path_field::PanelQueue;
using fc::path_field::PathPanel;
using fc::path_field::resolve;

// Absolute paths stand as typed and everything else is put under the home folder. Exactly one
// slash joins the parts, whether home is "/home/ann", "/home/ann/" or "/". Empty text, "~" and
// "~/" all give the home folder without a trailing slash.
TEST(PathField, TypedPathsResolveAgainstTheHomeFolder) {
    struct Case {
        const char* typed;
        const char* home;
        const char* want;
    };
    const Case cases[] = {
        {"~/Presets/Warm Pad.preset", "/home/ann", "/home/ann/Presets/Warm Pad.preset"},
        {"Warm Pad.preset", "/home/ann", "/home/ann/Warm Pad.preset"},
        {"sub/x.preset", "/home/ann/", "/home/ann/sub/x.preset"},
        {"/tmp/x.preset", "/home/ann", "/tmp/x.preset"},
        {"~", "/home/ann", "/home/ann"},
        {"~/", "/home/ann", "/home/ann"},
        {"x.preset", "/", "/x.preset"},
        {"~/x.preset", "/", "/x.preset"},
        // Only a leading "~/" is the home folder: "~ann" is a relative name like any other.
        {"~ann/x", "/home/ann", "/home/ann/~ann/x"},
        {"a/~/b", "/home/ann", "/home/ann/a/~/b"},
        {"", "/home/ann", "/home/ann"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.typed, c.home), c.want) << c.typed << " from " << c.home;
}

// Plays the part of the window: it holds the queue that the chooser fills. panels must be declared
// before chooser, because members are initialised in that order and chooser is built from it.
struct Field {
    std::shared_ptr<PanelQueue> panels = std::make_shared<PanelQueue>();
    fc::PathField chooser{panels, "/home/ann"};

    // Hands the oldest waiting panel to the caller, or null if there is none. The caller then owns
    // it, so destroying the result is how a test closes the panel.
    std::unique_ptr<PathPanel> take() {
        if (panels->waiting.empty()) return nullptr;
        auto panel = std::move(panels->waiting.front());
        // Moving the pointer out leaves an empty entry in the queue, which has to be removed
        // separately.
        panels->waiting.pop_front();
        return panel;
    }
};

fc::Request save(std::string name) {
    return {fc::Mode::Save, "Export Preset", {{"Preset", {"preset"}}}, std::move(name), 42};
}

TEST(PathField, ASaveOffersTheHomeFolderAndTheNameWithTheNameSelected) {
    Field f;
    auto pending = f.chooser.start(save("Warm Pad.preset"));
    ASSERT_NE(pending, nullptr);
    auto panel = f.take();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "Export Preset");
    EXPECT_EQ(panel->field.text, "/home/ann/Warm Pad.preset");
    // "/home/ann/" is 10 characters and "Warm Pad.preset" is 15, so the selection runs from 10 to
    // 25. Typing replaces the name, extension included, and keeps the folder.
    EXPECT_EQ(panel->field.selection(), (std::pair<std::size_t, std::size_t>{10, 25}));
    EXPECT_EQ(panel->field.caret, 25u);
    EXPECT_TRUE(panel->takes_text());

    auto open = f.chooser.start({fc::Mode::Open, "Import Presets", {}, "", 0});
    auto import = f.take();
    ASSERT_NE(import, nullptr);
    // With no name to offer, the text ends in a slash and the selection is empty at 10, so typing
    // continues the path.
    EXPECT_EQ(import->field.text, "/home/ann/");
    EXPECT_EQ(import->field.selection(), (std::pair<std::size_t, std::size_t>{10, 10}));
}

TEST(PathField, PathsLongerThanANameFitTheField) {
    Field f;
    // With the folder in front this makes 310 characters, so a field limited to the length of a
    // single file name would cut it.
    const std::string name(300, 'n');
    auto pending = f.chooser.start(save(name));
    auto panel = f.take();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->field.text, "/home/ann/" + name);
}

TEST(PathField, TheAnswerFollowsThePanel) {
    {
        Field f;
        auto pending = f.chooser.start(save("Warm Pad.preset"));
        auto panel = f.take();
        EXPECT_TRUE(std::holds_alternative<fc::answer::NotYet>(pending->poll()));
        panel->field.set_text("~/Banks/Warm.preset");
        // choose records the path and asks to be closed, but does not destroy the panel; that is
        // left to its owner.
        EXPECT_TRUE(std::holds_alternative<velloquine::panel::reply::Close>(panel->choose().kind));
        panel.reset();  // the view pops it: the choice stands
        // Kept in a local because get_if returns a pointer into it.
        const fc::Answer answer = pending->poll();
        const auto* chosen = std::get_if<fc::answer::Chosen>(&answer);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->path, "/home/ann/Banks/Warm.preset");
    }
    {
        Field f;
        auto pending = f.chooser.start(save("Warm Pad.preset"));
        // Destroying the panel without calling choose is what makes the next poll say cancelled.
        f.take().reset();  // popped by Escape or a press outside
        EXPECT_TRUE(std::holds_alternative<fc::answer::Cancelled>(pending->poll()));
    }
    {
        // The window closes with the panel never opened.
        std::unique_ptr<fc::Pending> pending;
        {
            // The panel is still in the queue when this Field is destroyed, and the pending choice
            // outlives both, so polling must not depend on them.
            Field f;
            pending = f.chooser.start(save("Warm Pad.preset"));
        }
        EXPECT_TRUE(std::holds_alternative<fc::answer::Cancelled>(pending->poll()));
    }
    {
        // The pending choice dropped first: the panel closes at its next poll.
        Field f;
        auto pending = f.chooser.start(save("Warm Pad.preset"));
        auto panel = f.take();
        EXPECT_FALSE(panel->abandoned());
        // The panel belongs to the view, so dropping the choice cannot destroy it; the panel can
        // only find out through abandoned().
        pending.reset();
        EXPECT_TRUE(panel->abandoned());
    }
}

}  // namespace
