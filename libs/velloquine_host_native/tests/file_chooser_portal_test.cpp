/*
 * Runs the portal file chooser, through the preset import and export service, against a fake
 * portal on a private session bus. The fixture starts the bus daemon and points the session
 * address at it before the fake or the service connects. Everything happens on the test's thread:
 * take_event() moves the service along and process() moves the fake, so a test has to alternate
 * the two for a call to cross. The fake records each call, and the test then plays the user by
 * sending the Response signal. A second chooser behind the portal records the requests that are
 * handed on.
 */
#include "velloquine_host_native/file_chooser/portal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velloquine_host_native/preset_io.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace answer = velloquine_host_native::file_chooser::answer;
namespace portal = velloquine_host_native::file_chooser::portal;
using velloquine::editor::presets::IoEvent;
using velloquine_host_native::file_chooser::Answer;
using velloquine_host_native::file_chooser::FileChooser;
using velloquine_host_native::file_chooser::Filter;
using velloquine_host_native::file_chooser::Pending;
using velloquine_host_native::file_chooser::Request;
using velloquine_host_native::preset_io::NativePresetIo;

// The window id the service is given as its dialogs' parent. The portal receives it as hexadecimal
// text without a prefix, "x11:2a00007".
constexpr std::uint64_t PARENT = 0x2a00007;

TEST(FileChooserPortal, FileUrisBecomeLocalPaths) {
    struct Case {
        const char* uri;
        // No value means the URI is refused: another host, another scheme, no path, or an encoded
        // zero byte, which would cut the path short. A percent sign without two digits stays as it
        // is, so "100%25%2" gives "100%%2".
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"file:///tmp/Warm%20Pad.preset", "/tmp/Warm Pad.preset"},
        {"file:///tmp/%E2%82%AC%2f.preset", "/tmp/\xE2\x82\xAC/.preset"},
        {"file://localhost/tmp/a.preset", "/tmp/a.preset"},
        {"file:///tmp/100%25%2", "/tmp/100%%2"},
        {"file://elsewhere/tmp/a.preset", std::nullopt},
        {"file:///tmp/a.preset%00.txt", std::nullopt},
        {"https://example.org/a.preset", std::nullopt},
        {"file:", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(portal::file_path(c.uri), c.expected);
    }
    // The bus name loses its colon and its dots become underscores, so ":1.42" turns into "1_42"
    // in the path.
    EXPECT_EQ(portal::request_path(":1.42", "t7"), "/org/freedesktop/portal/desktop/request/1_42/t7");
    EXPECT_EQ(portal::parent_window(PARENT), "x11:2a00007");
    EXPECT_EQ(portal::parent_window(0), "");
}

// What one call to the fake portal carried.
struct Call {
    std::string method;
    std::string parent;
    std::string title;
    std::vector<Filter> filters;
    std::optional<Filter> current_filter;
    std::optional<std::string> current_name;
    bool modal = false;
    std::string request;                // the request object's path
    sd_bus_message* message = nullptr;  // kept for a late reply
};

// Reads one filter, a name with a list of kind and pattern pairs. The result is positive for a
// filter read, 0 at the end of the surrounding array and negative on an error, so callers can loop
// on it. Patterns are appended, so the filter must come in empty.
int read_filter(sd_bus_message* m, Filter& filter) {
    const char* name = nullptr;
    int rc = sd_bus_message_enter_container(m, 'r', "sa(us)");
    if (rc <= 0) return rc;
    if ((rc = sd_bus_message_read(m, "s", &name)) < 0) return rc;
    filter.name = name;
    if ((rc = sd_bus_message_enter_container(m, 'a', "(us)")) < 0) return rc;
    std::uint32_t kind = 0;
    const char* glob = nullptr;
    while ((rc = sd_bus_message_read(m, "(us)", &kind, &glob)) > 0) {
        // Kind 0 is a glob. "*.preset" of that kind is stored as "preset", while anything else is
        // stored with a question mark in front.
        const std::string text = glob;
        // Stored back as extensions so a whole filter compares at once; a glob of another
        // shape would not survive this and fails the comparison.
        filter.extensions.push_back(kind == 0 && text.rfind("*.", 0) == 0 ? text.substr(2) : "?" + text);
    }
    // Leaves the pattern array and then the filter's structure, so the reader stands at the next
    // filter.
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    return 1;
}

// A portal on the private bus, pumped by the test on its own thread. It answers each call
// with the request path and leaves the Response to the test, or does not answer at all.
class FakePortal {
public:
    // Set to false, a call is still recorded but its method reply is held back, as with a portal
    // that hangs.
    bool reply = true;
    // Grows inside process(), so a reference to an element holds only until the next call arrives.
    std::vector<Call> calls;

    FakePortal() {
        // Connects to the address in the environment, which the fixture must have set by then. On
        // failure bus_ is null and ok() reports it.
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            return;
        }
        // Static because sd-bus keeps using the table for as long as the object is registered.
        static const sd_bus_vtable VTABLE[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", &FakePortal::on_call, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", &FakePortal::on_call, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        // The object is registered before the name is claimed, so a client that finds the name
        // finds the object behind it as well.
        if (sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.FileChooser", VTABLE, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) < 0) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
    }
    ~FakePortal() {
        // Gives back the references on_call() took, while the bus is still there.
        for (auto& call : calls) sd_bus_message_unref(call.message);
        sd_bus_slot_unref(slot_);
        if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ok() const { return bus_ != nullptr; }

    void process() {
        // Handles whatever has arrived and returns without waiting. on_call() runs from inside
        // this loop, which is why calls needs no lock.
        while (sd_bus_process(bus_, nullptr) > 0) {}
    }

    // Answers a call kept without a reply.
    void reply_to(Call& call) {
        sd_bus_reply_method_return(call.message, "o", call.request.c_str());
        sd_bus_flush(bus_);
    }

    // The user's answer: 0 with the URIs, 1 cancelled, 2 otherwise ended.
    void respond(const Call& call, std::uint32_t response, const std::vector<std::string>& uris) {
        // The signal carries the response code and a dictionary of results. It is sent from the
        // request path worked out for that call, which is how the chooser can tell whose answer it
        // is.
        sd_bus_message* m = nullptr;
        sd_bus_message_new_signal(bus_, &m, call.request.c_str(), "org.freedesktop.portal.Request", "Response");
        sd_bus_message_append(m, "u", response);
        sd_bus_message_open_container(m, 'a', "{sv}");
        // An entry ahead of the URIs, which the chooser has to step over to find them.
        sd_bus_message_append(m, "{sv}", "choices", "s", "ignored");
        // Built container by container, entry, variant and array, because the number of URIs
        // varies. The four closing calls below undo these three and the dictionary, innermost
        // first.
        sd_bus_message_open_container(m, 'e', "sv");
        sd_bus_message_append(m, "s", "uris");
        sd_bus_message_open_container(m, 'v', "as");
        sd_bus_message_open_container(m, 'a', "s");
        for (const auto& uri : uris) sd_bus_message_append(m, "s", uri.c_str());
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        sd_bus_send(bus_, m, nullptr);
        sd_bus_message_unref(m);
        // Written out at once, since a test may go on to wait for the service without pumping the
        // fake first.
        sd_bus_flush(bus_);
    }

private:
    // Serves both methods, which share one signature; the message's member name tells them apart.
    // The data pointer is the object given when the table was registered.
    static int on_call(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<FakePortal*>(data);
        Call call;
        call.method = sd_bus_message_get_member(m);
        const char* parent = nullptr;
        const char* title = nullptr;
        sd_bus_message_read(m, "ss", &parent, &title);
        // The strings read belong to the message, so they are copied into the call.
        call.parent = parent;
        call.title = title;
        std::string token;
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const std::string k = key;
            // The name is created only when its key is present, so a call without current_name
            // keeps an empty optional and a test can check that none was sent.
            if (k == "handle_token" || k == "current_name") {
                const char* text = nullptr;
                sd_bus_message_read(m, "v", "s", &text);
                (k == "handle_token" ? token : call.current_name.emplace()) = text;
            } else if (k == "modal") {
                // sd-bus writes a boolean as an int, so reading into a C++ bool would overrun it.
                int modal = 0;
                sd_bus_message_read(m, "v", "b", &modal);
                call.modal = modal != 0;
            } else if (k == "filters") {
                sd_bus_message_enter_container(m, 'v', "a(sa(us))");
                sd_bus_message_enter_container(m, 'a', "(sa(us))");
                // The filter is emptied after each pass because read_filter() appends; otherwise
                // the second filter would also hold the first one's extensions.
                for (Filter filter; read_filter(m, filter) > 0; filter = {}) call.filters.push_back(filter);
                sd_bus_message_exit_container(m);
                sd_bus_message_exit_container(m);
            } else if (k == "current_filter") {
                sd_bus_message_enter_container(m, 'v', "(sa(us))");
                Filter filter;
                if (read_filter(m, filter) > 0) call.current_filter = filter;
                sd_bus_message_exit_container(m);
            } else {
                // The value of an unknown key still has to be consumed, or the entry could not be
                // left and the later options would be misread.
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        // Formed from the caller's bus name and its token, as the portal interface lays down, so
        // both sides arrive at the same path without exchanging it.
        call.request = portal::request_path(sd_bus_message_get_sender(m), token);
        // sd-bus drops its own reference after the callback, so one is kept for a reply made
        // later.
        call.message = sd_bus_message_ref(m);
        self->calls.push_back(call);
        if (self->reply) self->reply_to(self->calls.back());
        // Tells sd-bus that the call is dealt with even if no reply was sent, so the caller is
        // left waiting and does not get an error.
        return 1;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
};

// The next chooser in line, to see a request handed on.
struct Fallback final : FileChooser {
    std::vector<Request>* started;
    explicit Fallback(std::vector<Request>* list) : started(list) {}
    std::unique_ptr<Pending> start(const Request& request) override {
        started->push_back(request);
        // A dialog that never finishes, so a request handed on stays pending and the test can see
        // that it does.
        struct Never final : Pending {
            Answer poll() override { return answer::NotYet{}; }
        };
        return std::make_unique<Never>();
    }
};

// A file that cannot be opened reads as an empty string, so a missing export shows up as a
// mismatch.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns an event into one line, so that a single comparison checks both its kind and its content,
// and a failure shows what came instead.
std::string describe(const std::optional<IoEvent>& event) {
    if (!event) return "none";
    if (const auto* imported = std::get_if<IoEvent::Imported>(&event->event)) return "imported: " + imported->text;
    if (const auto* exported = std::get_if<IoEvent::Exported>(&event->event)) return "exported: " + exported->file_name;
    return "message: " + std::get<IoEvent::Message>(event->event).text;
}

// A private session bus (its own dbus-daemon, its own socket) with the fake portal on it.
class PortalBus : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "portal-bus-XXXXXX").string();
        // mkdtemp writes the final name into the string's own buffer, so the pattern holds the
        // real directory afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        const fs::path socket = root_ / "bus";
        // The temporary stream closes at the end of this statement, so the configuration is
        // complete on disk before the daemon reads it. The rule about owning names is what lets
        // the fake claim the portal's name.
        std::ofstream(root_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << socket.string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        const std::string config = "--config-file=" + (root_ / "bus.conf").string();
        // Without forking, the spawned pid stays the daemon itself, which TearDown() later stops
        // and reaps.
        std::vector<std::string> args = {"dbus-daemon", config, "--nofork", "--nopidfile"};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Its complaints about limits it may not raise would only clutter the test's output.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // The pid is not meaningful after a failed spawn; zero keeps TearDown() from
            // signalling anything.
            daemon_ = 0;
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // Waits up to about 5 seconds, 2500 times 2 ms, for the daemon to create its socket.
        for (int i = 0; i < 2500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(fs::exists(socket)) << "the private bus did not start";
        // Read before the variable is replaced, so that TearDown() can put the old address back.
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (old != nullptr) saved_address_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
        // The socket's file appears when the daemon binds it, a moment before it listens and
        // can take a connection: on a busy machine the first tries may be refused.
        for (int i = 0; i < 500; ++i) {
            fake_ = std::make_unique<FakePortal>();
            if (fake_->ok()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(fake_->ok()) << "the fake portal could not join the private bus";
    }
    void TearDown() override {
        // Leaves the bus while the daemon still runs, so the closing flush has someone to talk to.
        fake_.reset();
        if (saved_address_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        // A pid of zero must not reach kill, which would then signal the test's whole process
        // group.
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The order is the order of trying: the portal comes first, and the recording chooser sees a
    // request only if the portal gives it up. The timeout limits the wait for the portal's method
    // reply, not for the user.
    std::unique_ptr<NativePresetIo> service(std::chrono::milliseconds timeout = portal::REPLY_TIMEOUT) {
        std::vector<std::unique_ptr<FileChooser>> choosers;
        choosers.push_back(std::make_unique<portal::Portal>(timeout));
        choosers.push_back(std::make_unique<Fallback>(&fallback_));
        return std::make_unique<NativePresetIo>(std::move(choosers), PARENT);
    }

    // Ticks the editor and the portal until the portal has seen `count` calls.
    void until_calls(NativePresetIo& io, std::size_t count) {
        // The count is the total since the fake was made, not the number of new calls. Taking
        // events here also drives the service, and none may come before the user has answered.
        for (int i = 0; i < 5000 && fake_->calls.size() < count; ++i) {
            EXPECT_EQ(describe(io.take_event()), "none");
            fake_->process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(fake_->calls.size(), count);
    }

    // Ticks until an event comes or the dialog is gone.
    std::optional<IoEvent> next_event(NativePresetIo& io) {
        for (int i = 0; i < 5000 && io.pending(); ++i) {
            fake_->process();
            if (auto event = io.take_event()) return event;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last look, for an event that became ready as the dialog ended. After a cancel this
        // gives nothing.
        return io.take_event();
    }

    fs::path root_;
    pid_t daemon_ = 0;
    std::optional<std::string> saved_address_;
    std::unique_ptr<FakePortal> fake_;
    std::vector<Request> fallback_;
};

TEST_F(PortalBus, ASaveCarriesTheRequestAndWritesTheChosenFile) {
    auto io = service();
    io->export_file("Warm Pad.preset", "name = Warm Pad\n");
    until_calls(*io, 1);
    const Call& call = fake_->calls[0];
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.parent, "x11:2a00007");
    EXPECT_EQ(call.title, "Export Preset");
    EXPECT_EQ(call.filters, (std::vector<Filter>{{"Preset", {"preset"}}}));
    EXPECT_EQ(call.current_filter, (Filter{"Preset", {"preset"}}));
    EXPECT_EQ(call.current_name, "Warm Pad.preset");
    EXPECT_TRUE(call.modal);

    // The space is encoded in the URI, while the file and the reported name have a plain one.
    fake_->respond(call, 0, {"file://" + root_.string() + "/Warm%20Pad.preset"});
    EXPECT_EQ(describe(next_event(*io)), "exported: Warm Pad.preset");
    EXPECT_EQ(slurp(root_ / "Warm Pad.preset"), "name = Warm Pad\n");
    EXPECT_TRUE(fallback_.empty());
}

TEST_F(PortalBus, AnOpenReadsTheChosenFile) {
    std::ofstream(root_ / "My Pad.preset") << "name = My Pad\n";
    auto io = service();
    io->import_file();
    until_calls(*io, 1);
    const Call& call = fake_->calls[0];
    EXPECT_EQ(call.method, "OpenFile");
    EXPECT_EQ(call.title, "Import Presets");
    EXPECT_EQ(call.filters, (std::vector<Filter>{{"Preset or library", {"preset", "presetbank"}}}));
    EXPECT_EQ(call.current_name, std::nullopt);
    // Only the first URI counts for an import; the second names a file the test never creates.
    fake_->respond(call, 0, {"file://" + root_.string() + "/My%20Pad.preset", "file:///elsewhere"});
    EXPECT_EQ(describe(next_event(*io)), "imported: name = My Pad\n");
}

TEST_F(PortalBus, ACancelDoesNothingAndTheNextRequestOpensAgain) {
    auto io = service();
    // The number serves twice: as the response code, 1 for a cancel and 2 for a dialog ended
    // otherwise, and as the total of calls expected by that pass.
    for (std::uint32_t response : {1u, 2u}) {
        SCOPED_TRACE(response);
        io->import_file();
        until_calls(*io, response);
        fake_->respond(fake_->calls.back(), response, {});
        EXPECT_EQ(describe(next_event(*io)), "none");
        EXPECT_FALSE(io->pending());
    }
    // A cancel is an answer, so the request must not open again in the next chooser.
    EXPECT_TRUE(fallback_.empty());
}

TEST_F(PortalBus, APortalThatNeverRepliesIsLeftForTheNextChooser) {
    fake_->reply = false;
    // Shortened to 200 ms so the test does not sit through the usual reply timeout.
    auto io = service(std::chrono::milliseconds(200));
    io->export_file("Warm Pad.preset", "text");
    until_calls(*io, 1);
    // The editor keeps ticking (take_event never waits) until the reply is overdue.
    for (int i = 0; i < 5000 && fallback_.empty(); ++i) {
        EXPECT_EQ(describe(io->take_event()), "none");
        fake_->process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(fallback_.size(), 1u);
    // The next chooser gets the request with its title and suggested name unchanged.
    EXPECT_EQ(fallback_[0].title, "Export Preset");
    EXPECT_EQ(fallback_[0].suggested_name, "Warm Pad.preset");
    EXPECT_TRUE(io->pending());
}

TEST_F(PortalBus, AUserWhoTakesLongerThanTheReplyTimeoutIsWaitedFor) {
    std::ofstream(root_ / "slow.preset") << "name = Slow\n";
    auto io = service(std::chrono::milliseconds(100));
    io->import_file();
    until_calls(*io, 1);
    // Five times the reply timeout. The fake has answered the method call by now, so only the
    // user's Response is outstanding, and that has no such limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(describe(io->take_event()), "none");
        fake_->process();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Still open and not handed on, although the 100 ms have long passed.
    EXPECT_TRUE(io->pending());
    EXPECT_TRUE(fallback_.empty());
    fake_->respond(fake_->calls[0], 0, {"file://" + root_.string() + "/slow.preset"});
    EXPECT_EQ(describe(next_event(*io)), "imported: name = Slow\n");
}

}  // namespace
