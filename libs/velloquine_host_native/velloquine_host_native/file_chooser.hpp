#pragma once
// File dialogs as the preset export and import see them: a chooser starts one dialog and
// hands back a pending choice that is polled, never waited on. The desktop's own dialog,
// a helper program and a path field inside the editor are all choosers; the one that
// turns out to be unavailable is skipped and the next one tried with the same request.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velloquine_host_native::file_chooser {

enum class Mode : std::uint8_t { Open, Save };

// A named group of file name extensions, written without the dot ("preset").
struct Filter {
    std::string name;
    std::vector<std::string> extensions;

    friend bool operator==(const Filter&, const Filter&) = default;
};

struct Request {
    Mode mode = Mode::Open;
    std::string title;
    std::vector<Filter> filters;
    std::string suggested_name;  // a save's offered file name; empty for an open
    std::uint64_t parent = 0;    // the host's top-level X11 window; 0 for none

    friend bool operator==(const Request&, const Request&) = default;
};

namespace answer {
struct NotYet {};
struct Cancelled {};
struct Chosen {
    std::string path;
};
// The dialog could not be shown (or stopped answering): the next chooser gets the request.
struct Unavailable {};
}  // namespace answer

using Answer = std::variant<answer::NotYet, answer::Cancelled, answer::Chosen, answer::Unavailable>;

// One open dialog. Dropping it abandons the dialog (a helper program is killed, a panel
// closed) without an answer.
class Pending {
public:
    virtual ~Pending() = default;
    // Asks once, without waiting. After Cancelled, Chosen or Unavailable it is not asked again.
    virtual Answer poll() = 0;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Starts a dialog; null when this chooser cannot show one here.
    virtual std::unique_ptr<Pending> start(const Request& request) = 0;
};

}  // namespace velloquine_host_native::file_chooser
