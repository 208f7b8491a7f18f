#pragma once
// A preset I/O service for tests that drop files: it reads no disk, answering each path
// with the text or the failure the test listed for it (the system's "No such file or
// directory" for any other), and records the paths it was asked for.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "velloquine/editor/presets.hpp"

namespace io_fakes {

class ListedFiles final : public velloquine::editor::presets::PresetIo {
public:
    void file(const std::string& path, std::string text) { files_.insert_or_assign(path, std::move(text)); }
    void refused(const std::string& path, std::string why) {
        files_.insert_or_assign(path, base::result::failure(std::move(why)));
    }

    base::result::Result<std::string> read_file(const std::string& path) override {
        asked.push_back(path);
        const auto found = files_.find(path);
        if (found == files_.end()) return base::result::failure("No such file or directory");
        return found->second;
    }

    std::vector<std::string> asked;

private:
    std::map<std::string, base::result::Result<std::string>> files_;
};

}  // namespace io_fakes
