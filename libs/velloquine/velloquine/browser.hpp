#pragma once
// The preset browser's data side. For now: where a preset lives.

#include <optional>
#include <string>
#include <variant>

namespace velloquine::browser {

// Where a preset lives: a category of the factory table, or a user folder (absent = the
// user store's root). Texts compare exactly, without case folding.
struct Place {
    struct Factory {
        std::string category;
        friend bool operator==(const Factory&, const Factory&) = default;
    };
    struct User {
        std::optional<std::string> folder;
        friend bool operator==(const User&, const User&) = default;
    };

    std::variant<Factory, User> where;

    static Place factory(std::string category);
    static Place user(std::optional<std::string> folder);

    // The category of a factory place; null for a user place.
    const std::string* category() const { return std::get_if<Factory>(&where) ? &std::get<Factory>(where).category : nullptr; }
    // The folder of a user place (absent = the root); null for a factory place.
    const std::optional<std::string>* folder() const {
        return std::get_if<User>(&where) ? &std::get<User>(where).folder : nullptr;
    }

    friend bool operator==(const Place&, const Place&) = default;
};

}  // namespace velloquine::browser
