#pragma once
// The tools' refusal tables: each wrong invocation runs in an empty scratch folder (made
// ready by the case's own set-up, if any) and must exit with the expected status, name
// what was wrong on the first line of standard error (the usage may follow, nothing
// else), print nothing on standard output, and leave the folder as it found it.
//
//   const tool_testing::refusals::Case cases[] = {
//       {{"--rate", "48000xyz"}, "--rate: not a number: \"48000xyz\""},
//       {{"--bogus"}, "\"--bogus\": unknown option"},
//   };
//   tool_testing::refusals::expect_refused(TOOL, "lumintrope-random", cases);

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tool_testing/run.hpp"

namespace tool_testing::refusals {

namespace fs = std::filesystem;

struct Case {
    std::vector<std::string> args;  // run in the scratch folder, so relative paths land there
    std::string names;              // what the first line of standard error must hold
    int status = 2;
    std::function<void(const fs::path&)> prepare = {};  // files the case needs, made first
};

// Every entry under `dir`: its relative path, with the size of regular files and the
// target of links, so a file written, grown, emptied or removed shows.
inline std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) {
            all[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            all[name] = std::to_string(e.file_size()) + " bytes";
        } else {
            all[name] = e.is_directory() ? "folder" : "other";
        }
    }
    return all;
}

inline void expect_refused(const std::string& program, const std::string& prefix, std::span<const Case> cases) {
    const fs::path root = run::fresh_folder(prefix);
    const fs::path output = root / "output";  // the run's captured streams, kept apart
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += " " + a;
        SCOPED_TRACE(prefix + shown);
        const fs::path scratch = root / "scratch";
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        fs::create_directories(output);
        if (c.prepare) c.prepare(scratch);
        const auto before = contents(scratch);

        run::Options options;
        options.cwd = scratch;
        const run::ProgramRun r = run::run(program, c.args, output, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto lines = r.err_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.names), std::string::npos) << "standard error:\n" << r.err;
        if (lines.size() > 1) {
            EXPECT_TRUE(lines[1].starts_with("usage:")) << "more than one line, and no usage:\n" << r.err;
        }
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(contents(scratch), before) << "the folder changed";
    }
}

}  // namespace tool_testing::refusals
