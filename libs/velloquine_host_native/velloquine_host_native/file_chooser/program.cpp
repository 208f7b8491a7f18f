/*
 * Builds a command line for one of two dialog programs, spawns it with its output on a pipe, and
 * turns what it prints and how it exits into an answer. start() assembles the arguments, makes the
 * pipe and hands the process id and the read end to a Running, which owns both from then on. Each
 * poll() empties the pipe, looks for the exit without waiting, and answers NotYet until the
 * outcome is known.
 */
#include "velloquine_host_native/file_chooser/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

extern char** environ;

namespace velloquine_host_native::file_chooser::program {

namespace {

// Home "/home/a" and name "x" give "/home/a/x", with or without a slash at the end of home. An
// empty or relative home gives "./x", relative to the working directory.
std::string save_start(const Request& request, const std::string& home) {
    if (!home.empty() && home.front() == '/') {
        std::string start = home;
        if (start.back() != '/') start += '/';
        return start + request.suggested_name;
    }
    // kdialog takes the start as a word of its own: a preset named "-x" must not read as
    // an option.
    return "./" + request.suggested_name;
}

// Extensions "a" and "b" give "*.a *.b"; no extensions give an empty string.
std::string globs(const Filter& filter) {
    std::string text;
    for (const auto& extension : filter.extensions) {
        if (!text.empty()) text += ' ';
        text += "*." + extension;
    }
    return text;
}

class Running final : public Pending {
public:
    Running(pid_t pid, int out) : pid_(pid), out_(out) {}
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() override {
        if (out_ >= 0) ::close(out_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this returns at once (ECHILD when the host reaps).
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        }
    }

    Answer poll() override {
        // Emptied before the exit check: a program blocked on a full pipe could never exit.
        drain();
        if (!reaped_) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                reaped_ = true;
                // Death by a signal has no exit code; -1 stands for it and ends as Unavailable
                // below.
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                // The program may have written between the first drain and its exit, so the rest
                // of the path is fetched now.
                drain();
            } else if (got < 0 && errno == ECHILD) {
                // exit_ stays empty here, which sends this and later polls to the pipe-only rule
                // at the end.
                reaped_ = true;
            }
        }
        if (!reaped_) return answer::NotYet{};
        if (exit_) {
            if (*exit_ == 0) return chosen();
            if (*exit_ == 1) return answer::Cancelled{};
            return answer::Unavailable{};
        }
        // Reaped by the host: the program is gone once the pipe has ended.
        if (!ended_) return answer::NotYet{};
        return chosen();
    }

private:
    // Reads what the pipe holds without waiting.
    void drain() {
        while (out_ >= 0) {
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // The cap is tested before the append, so output_ can reach 65535 + 4096 = 69631
            // bytes.
            if (n > 0) {
                // A path is short; a program writing without end is cut off.
                if (output_.size() < 65536) output_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                ended_ = true;
                ::close(out_);
                out_ = -1;
            }
            // An empty pipe that still has a writer fails with EAGAIN and returns with out_ open,
            // so the next poll() reads on.
            return;
        }
    }

    Answer chosen() const {
        std::string path = output_;
        // Only one newline goes, the one printed after the path: "/a/b\n" becomes "/a/b", and a
        // newline belonging to the file name survives.
        if (!path.empty() && path.back() == '\n') path.pop_back();
        if (path.empty()) return answer::Cancelled{};
        return answer::Chosen{path};
    }

    pid_t pid_;
    int out_;
    // Once set, neither poll() nor the destructor uses pid_ again, since the system may have given
    // that id to another process.
    bool reaped_ = false;
    bool ended_ = false;
    std::optional<int> exit_;
    std::string output_;
};

}  // namespace

std::vector<std::string> arguments(Kind kind, const Request& request, const std::string& home) {
    std::vector<std::string> args;
    const bool save = request.mode == Mode::Save;
    if (kind == Kind::Zenity) {
        args = {"zenity", "--file-selection", "--title=" + request.title};
        if (save) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
            args.push_back("--filename=" + save_start(request, home));
        }
        for (const auto& filter : request.filters)
            args.push_back("--file-filter=" + filter.name + " | " + globs(filter));
        if (request.parent != 0) args.push_back("--attach=" + std::to_string(request.parent));
        return args;
    }
    args = {"kdialog", "--title", request.title};
    if (request.parent != 0) {
        args.push_back("--attach");
        args.push_back(std::to_string(request.parent));
    }
    args.push_back(save ? "--getsavefilename" : "--getopenfilename");
    // The start is positional and the filters follow it, so an open without a home passes "." to
    // keep the filters from being taken as the start.
    args.push_back(save ? save_start(request, home) : (home.empty() ? std::string(".") : home));
    std::string filters;
    for (const auto& filter : request.filters) {
        // All filters travel in one argument, a line each, such as "Presets (*.a *.b)".
        if (!filters.empty()) filters += '\n';
        filters += filter.name + " (" + globs(filter) + ")";
    }
    if (!filters.empty()) args.push_back(filters);
    return args;
}

Program::Program(Kind kind, std::string executable) : kind_(kind), executable_(std::move(executable)) {}

std::unique_ptr<Pending> Program::start(const Request& request) {
    const char* home = std::getenv("HOME");
    std::vector<std::string> args = arguments(kind_, request, home != nullptr ? home : "");
    args.front() = executable_;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps both ends out of other children, where a stray write end would hold back
    // the end of the stream. The dup2 copy on standard output lacks the flag and survives the
    // exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return nullptr;
    // Only our end never waits; the program writes to its end as to any output.
    ::fcntl(pipe_fds[0], F_SETFL, ::fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A host that blocks signals must not pass the mask on to the dialog.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across an exec, so the host's choice for these three is reset
    // to the default.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, executable_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return nullptr;
    }
    return std::make_unique<Running>(pid, pipe_fds[0]);
}

std::unique_ptr<FileChooser> zenity() { return std::make_unique<Program>(Kind::Zenity, "zenity"); }

std::unique_ptr<FileChooser> kdialog() { return std::make_unique<Program>(Kind::Kdialog, "kdialog"); }

}  // namespace velloquine_host_native::file_chooser::program
