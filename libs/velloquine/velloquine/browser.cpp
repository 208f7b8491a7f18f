#include "velloquine/browser.hpp"

#include <utility>

namespace velloquine::browser {

Place Place::factory(std::string category) { return Place{Factory{std::move(category)}}; }

Place Place::user(std::optional<std::string> folder) { return Place{User{std::move(folder)}}; }

}  // namespace velloquine::browser
