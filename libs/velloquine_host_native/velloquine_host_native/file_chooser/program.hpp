#pragma once
// A file dialog shown by a helper program, zenity or kdialog, found on PATH. The program is
// started with an argument vector (never through a shell: a preset name is the user's
// text) and answers on its standard output, read through a non-blocking pipe.
//
// Exit 0 with a path: chosen; exit 1: cancelled; anything else (not installed, no display,
// killed): unavailable. A host that reaps every child itself leaves the pipe to decide.
// Dropping the pending dialog kills the program.

#include <memory>
#include <string>
#include <vector>

#include "velloquine_host_native/file_chooser.hpp"

namespace velloquine_host_native::file_chooser::program {

enum class Kind : std::uint8_t { Zenity, Kdialog };

// The program's arguments for a request, the program's name first. A save starts in the
// home folder (`home`, when absolute) with the suggested name.
std::vector<std::string> arguments(Kind kind, const Request& request, const std::string& home);

class Program final : public FileChooser {
public:
    // `executable` is looked up on PATH when it holds no '/'.
    Program(Kind kind, std::string executable);
    // Null when the program cannot be started.
    std::unique_ptr<Pending> start(const Request& request) override;

private:
    Kind kind_;
    std::string executable_;
};

std::unique_ptr<FileChooser> zenity();
std::unique_ptr<FileChooser> kdialog();

}  // namespace velloquine_host_native::file_chooser::program
