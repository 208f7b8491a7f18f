#pragma once
// The output folder a tool writes its files into. Whether it can be one is checked with
// the other arguments, before anything is made; the folders a run has to make are
// remembered, so that a run that fails takes them away again and leaves no empty or
// half-filled folder behind. A folder that was there already is left as it is.
//
//   tool_cli::out_dir::check("--out", out);            // with the other arguments
//   auto dir = tool_cli::out_dir::OutDir::make(out);   // once all are checked
//   ...
//   if (failed) dir.value().discard();

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tool_cli::out_dir {

// Refuses, naming the argument and the path (args::Refusal), a folder name that is empty
// or where something other than a folder stands: at the path itself, or at the nearest
// existing path above it.
void check(std::string_view arg, const std::filesystem::path& dir);

class OutDir {
public:
    // Makes the folder and the missing folders above it, or gives why it cannot
    // ("cannot make folder \"out\": ...").
    static base::result::Result<OutDir> make(const std::filesystem::path& dir);

    const std::filesystem::path& path() const { return path_; }
    // Whether this run made the folder (and so may take it away).
    bool made() const { return !made_.empty(); }

    // Removes the outermost folder this run made, with everything in it; nothing when the
    // folder was there before.
    void discard() noexcept;
    // Removes the folders this run made that hold nothing, from the folder itself
    // outwards: for a run that may have kept part of its work.
    void discard_empty() noexcept;

private:
    OutDir(std::filesystem::path path, std::vector<std::filesystem::path> made)
        : path_(std::move(path)), made_(std::move(made)) {}

    std::filesystem::path path_;
    std::vector<std::filesystem::path> made_;  // the folder first, then those above it
};

}  // namespace tool_cli::out_dir
