/*
 * Tests the table at compile time, so a duplicate name or an index past the end of its table stops
 * the build.
 */
#include "lumintrope_art/table.hpp"

namespace lumintrope_art::table {

namespace {

constexpr bool consistent() {
    for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
        for (std::size_t j = i + 1; j < CONTROLS.size(); ++j) {
            if (CONTROLS[i].name == CONTROLS[j].name) return false;
        }
        if (CONTROLS[i].skin != NO_SKIN && CONTROLS[i].skin >= SKINS.size()) return false;
        if (CONTROLS[i].page && CONTROLS[i].page->page >= PAGES[CONTROLS[i].page->group].pages) return false;
    }
    return true;
}

static_assert(consistent(), "control names are unique, skins and pages exist");
static_assert(IMAGE_COUNT == 36, "the faceplate, six pages and 29 frames");
// Holds only while the last skin has exactly two frames, as the keys do.
static_assert(frame_image(SKIN_COUNT - 1, 1) == IMAGE_COUNT - 1);

}  // namespace

}  // namespace lumintrope_art::table
