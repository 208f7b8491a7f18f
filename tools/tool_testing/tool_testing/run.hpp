#pragma once
// Test support for the tools' tests: runs a built program, with its arguments passed as
// they are (no shell in between), and collects its exit status and output; reads and
// writes whole files; gives each test a scratch folder of its own.
//
//   const fs::path dir = tool_testing::run::fresh_folder("lumintrope-render");
//   const auto r = tool_testing::run::run(RENDER_TOOL, {"--seconds", "1", "-o", out}, dir);
//   EXPECT_EQ(r.status, 0) << r.err;

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace tool_testing::run {

namespace fs = std::filesystem;

// A finished program.
struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not exit normally (a signal)
    std::string out;
    std::string err;

    std::vector<std::string> out_lines() const { return lines(out); }
    std::vector<std::string> err_lines() const { return lines(err); }

    // The text's lines without their line feeds.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }
};

struct Options {
    // Environment changes over the test's own: a value sets the variable, none removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Standard input; /dev/null when none.
    std::optional<fs::path> input;
    // The working folder; the test's own when none.
    std::optional<fs::path> cwd;
};

// A program started and not yet waited for.
struct Started {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// "<temp>/<prefix>-<test name>-<pid>", made when missing: a folder of the running test's
// own, since other test programs, possibly of another checkout, run at the same time
// under the same temporary folder.
inline fs::path scratch_folder(const std::string& prefix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test_name = test != nullptr ? test->name() : "test";
    fs::path dir = fs::path(::testing::TempDir()) / (prefix + "-" + test_name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// The same folder, emptied first.
inline fs::path fresh_folder(const std::string& prefix) {
    fs::remove_all(scratch_folder(prefix));
    return scratch_folder(prefix);
}

// Starts the program with its standard output and error going to files in `dir` (new
// names for every start, so that programs can run side by side).
inline Started start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                     const Options& options = {}) {
    static std::atomic<unsigned> counter{0};
    const std::string tag = std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    Started started;
    started.out = dir / ("stdout-" + tag);
    started.err = dir / ("stderr-" + tag);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        const std::string_view name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& change : options.env) changed = changed || change.first == name;
        if (!changed) env.emplace_back(entry);
    }
    for (const auto& [name, value] : options.env) {
        if (value) env.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string input = options.input ? options.input->string() : "/dev/null";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    const int failed = ::posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(failed);
        started.pid = -1;
    }
    return started;
}

// Waits for a started program and collects what it printed.
inline ProgramRun finish(const Started& started) {
    ProgramRun r;
    if (started.pid < 0) return r;
    int raw = 0;
    while (::waitpid(started.pid, &raw, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = read_file(started.out);
    r.err = read_file(started.err);
    std::error_code ec;
    fs::remove(started.out, ec);
    fs::remove(started.err, ec);
    return r;
}

inline ProgramRun run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                      const Options& options = {}) {
    return finish(start(program, args, dir, options));
}

}  // namespace tool_testing::run
