/*
 * Adapts one C++ plug-in class to the C plug-in interface. create hands the host a C record that
 * sits inside the wrapper object, and the callbacks find their way back to that object through the
 * record's data pointer. From there a call passes a null check, a test that init has succeeded
 * and, for the processing calls, a stage test before the implementation runs. The stage goes from
 * Created to Ready at init and then between Ready and Active; a separate flag marks running
 * processing. Extension tables are static and picked at compile time by the concepts.
 */
#pragma once
// The instance wrapper: the C function tables a host calls, over a C++ implementation.
//
// Every handler runs its implementation call under a guard: the project's
// programming-error exception (and any other exception) is caught there, reported
// through the host's log at error level, and turned into the handler's refusal value
// (false, null, 0, or a process error with silenced outputs). Nothing crosses into the
// host. Calls out of the interface's order are refused before they reach the
// implementation: a second activation is logged at warning level ("activated twice");
// start_processing, stop_processing and reset without an activation fail as a handler
// fails, at error level ("<call>: not active"); init twice and process while inactive
// are logged as host misbehaviour.
//
// The implementation type is built at the instance's init, after the host extensions
// are looked up, and must offer the core operations (`PluginImpl`). The extensions a
// host can get are exactly those the implementation offers (`HasParams`, `HasState`,
// ... below); get_extension answers null for every other id.

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"
#include "clap_glue/host.hpp"
#include "clap_glue/stream.hpp"

namespace clap_glue::instance {

// Return types must match exactly: an int where bool is asked for fails the concept, and Instance
// then does not compile for that type. Operations written without an arrow may return anything, as
// their result is dropped.
template <typename Impl>
concept PluginImpl = std::constructible_from<Impl, host::HostRef&> &&
    requires(Impl& p, const abi::Process& process, double rate, std::uint32_t frames) {
    { p.activate(rate, frames, frames) } -> std::same_as<bool>;
    p.deactivate();
    { p.start_processing() } -> std::same_as<bool>;
    p.stop_processing();
    p.reset();
    { p.process(process) } -> std::same_as<abi::ProcessStatus>;
};

// Optional core operations.
template <typename Impl>
concept HasInit = requires(Impl& p) {
    { p.init() } -> std::same_as<bool>;
};
// Without it the host's main-thread callback does nothing, since on_main_thread_cb then holds no
// more than its null checks.
template <typename Impl>
concept HasOnMainThread = requires(Impl& p) {
    p.on_main_thread();
};

// All six operations have to fit. If one is missing or returns another type, the concept is false
// and the host gets null for params, with no compile error to point at the mismatch.
template <typename Impl>
concept HasParams = requires(Impl& p, std::uint32_t index, abi::ParamInfo& info, abi::Id id, double value, double& out,
                             std::span<char> text, const char* input, const events::InputEventList& in,
                             const events::OutputEventList& out_events) {
    { p.params_count() } -> std::same_as<std::uint32_t>;
    { p.params_info(index, info) } -> std::same_as<bool>;
    { p.params_value(id, out) } -> std::same_as<bool>;
    { p.params_value_to_text(id, value, text) } -> std::same_as<bool>;
    { p.params_text_to_value(id, input, out) } -> std::same_as<bool>;
    p.params_flush(in, out_events);
};

// The implementation deals in whole blobs and never sees a stream; partial reads and writes are
// handled by the state callbacks through stream.hpp. Both operations report failure as a result
// with a message, which is passed on to the host's log.
template <typename Impl>
concept HasState = requires(Impl& p, std::span<const std::uint8_t> blob) {
    { p.state_save() } -> std::same_as<base::result::Result<std::vector<std::uint8_t>>>;
    { p.state_load(blob) } -> std::same_as<base::result::Status>;
};

// The same two operations answer for inputs and outputs, told apart by is_input.
template <typename Impl>
concept HasNotePorts = requires(Impl& p, std::uint32_t index, bool is_input, abi::NotePortInfo& info) {
    { p.note_ports_count(is_input) } -> std::same_as<std::uint32_t>;
    { p.note_port_info(index, is_input, info) } -> std::same_as<bool>;
};

template <typename Impl>
concept HasAudioPorts = requires(Impl& p, std::uint32_t index, bool is_input, abi::AudioPortInfo& info) {
    { p.audio_ports_count(is_input) } -> std::same_as<std::uint32_t>;
    { p.audio_port_info(index, is_input, info) } -> std::same_as<bool>;
};

template <typename Impl>
concept HasLatency = requires(Impl& p) {
    { p.latency() } -> std::same_as<std::uint32_t>;
};

// The gui is offered as a whole: an implementation that cannot be resized, for example, still has
// to define the resize operations and answer false, because one missing operation removes the
// entire extension.
template <typename Impl>
concept HasGui = requires(Impl& p, const char* api, const char*& api_out, bool floating, bool& floating_out,
                          double scale, std::uint32_t& w, std::uint32_t& h, abi::GuiResizeHints& hints,
                          const abi::Window& window) {
    { p.gui_is_api_supported(api, floating) } -> std::same_as<bool>;
    { p.gui_preferred_api(api_out, floating_out) } -> std::same_as<bool>;
    { p.gui_create(api, floating) } -> std::same_as<bool>;
    p.gui_destroy();
    { p.gui_set_scale(scale) } -> std::same_as<bool>;
    { p.gui_size(w, h) } -> std::same_as<bool>;
    { p.gui_can_resize() } -> std::same_as<bool>;
    { p.gui_resize_hints(hints) } -> std::same_as<bool>;
    { p.gui_adjust_size(w, h) } -> std::same_as<bool>;
    { p.gui_set_size(w, h) } -> std::same_as<bool>;
    { p.gui_set_parent(window) } -> std::same_as<bool>;
    { p.gui_set_transient(window) } -> std::same_as<bool>;
    p.gui_suggest_title(api);
    { p.gui_show() } -> std::same_as<bool>;
    { p.gui_hide() } -> std::same_as<bool>;
};

// This side only receives ticks; the timer itself is asked for through HostRef::register_timer.
template <typename Impl>
concept HasTimer = requires(Impl& p, abi::Id id) {
    p.on_timer(id);
};

// Descriptors are registered through HostRef::register_fd; this side only receives their events.
template <typename Impl>
concept HasFdSupport = requires(Impl& p, int fd, std::uint32_t flags) {
    p.on_fd(fd, flags);
};

// What the host is told when its stream fails a state save or load.
inline constexpr const char* STATE_NOT_WRITTEN = "could not write state";
inline constexpr const char* STATE_NOT_READ = "could not read state";

// Writes "<where>: <what>" to the host's log at error level without allocating (a fault
// may happen on the audio thread).
void report_fault(const host::HostRef& host, const char* where, const char* what) noexcept;

// Silences every output channel of a block (after a fault, so no garbage reaches the host).
void silence_outputs(const abi::Process& process) noexcept;

// Keeps the implementation, its view of the host and the C record in one object, so a single
// pointer serves the callbacks. They are static because a C function pointer carries no object
// with it.
template <PluginImpl Impl>
class Instance {
public:
    // The factory's creator: a new instance owned by the host until its destroy.
    static const abi::Plugin* create(const abi::Host* host, const abi::PluginDescriptor* descriptor) {
        // The constructor is private, so create is the one way to get an instance, and the delete
        // in destroy_cb pairs with this new. No implementation exists yet; impl_ stays empty until
        // init_cb fills it.
        auto* instance = new Instance(host, descriptor);
        return &instance->plugin_;
    }

    // A copy would carry a plugin_data pointer to its source, so callbacks made through the copy
    // would act on the other instance.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

private:
    // Created means init has not succeeded, Ready that the implementation exists but is inactive,
    // Active that its activate returned true. A failed init or activate leaves the stage where it
    // was.
    enum class Stage { Created, Ready, Active };
    static constexpr const char* NOT_ACTIVE = "not active";

    // The log prefix is the descriptor's id, or "plugin" when the descriptor or its id is null.
    // The entries of plugin_ are positional; the second is the data pointer that self reads back.
    Instance(const abi::Host* host, const abi::PluginDescriptor* descriptor)
        : host_(host, descriptor != nullptr && descriptor->id != nullptr ? descriptor->id : "plugin"),
          plugin_{descriptor, this,     &init_cb,  &destroy_cb, &activate_cb,      &deactivate_cb,
                  &start_cb,  &stop_cb, &reset_cb, &process_cb, &get_extension_cb, &on_main_thread_cb} {}

    // Turns the host's handle back into the instance through the pointer stored at construction. A
    // null handle gives null, which the callers test before going on.
    static Instance* self(const abi::Plugin* plugin) {
        return plugin == nullptr ? nullptr : static_cast<Instance*>(plugin->plugin_data);
    }

    // Runs f; a thrown exception is logged and gives `fallback`.
    template <typename R, typename F>
    R guard(const char* where, R fallback, F&& f) noexcept {
        // guard is noexcept, so an exception that left it would end the whole host process; that
        // is why the handlers finish with a catch-all.
        try {
            return f();
        } catch (const base::error::ProgramError& e) {
            report_fault(host_, where, e.what());
        } catch (const std::exception& e) {
            report_fault(host_, where, e.what());
        } catch (...) {
            report_fault(host_, where, "unknown failure");
        }
        // Reached only after one of the handlers; a normal result leaves from inside the try.
        return fallback;
    }

    // Gives a void call the bool result guard needs and then drops it, so a fault shows only in
    // the log.
    template <typename F>
    void guard_void(const char* where, F&& f) noexcept {
        guard(where, true, [&] {
            f();
            return true;
        });
    }

    // Only logs a call made out of order; the caller still has to return its own refusal value.
    void refuse(const char* message) const noexcept { host_.log(abi::LOG_HOST_MISBEHAVING, message); }

    // The implementation, or null (logged) when init has not succeeded.
    Impl* ready(const char* where) noexcept {
        // impl_ is set at the end of a successful init, so null covers both an init that never
        // came and one that failed.
        if (impl_ == nullptr) {
            report_fault(host_, where, "called before a successful init");
            return nullptr;
        }
        return impl_.get();
    }

    // ---- core ---------------------------------------------------------------------

    static bool init_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        if (s == nullptr) return false;
        // This tests the stage, not whether init was tried: after a failed init the stage is still
        // Created and another attempt is let through.
        if (s->stage_ != Stage::Created) {
            s->refuse("init called twice");
            return false;
        }
        return s->guard("init", false, [&] {
            // Bound first so that the implementation's constructor and init can already ask the
            // host for timers, descriptors and the like, and see which of them it offers.
            s->host_.bind_extensions();
            auto impl = std::make_unique<Impl>(s->host_);
            if constexpr (HasInit<Impl>) {
                // impl is still a local here, so a false return or an exception destroys it and
                // leaves impl_ null and the stage at Created.
                if (!impl->init()) return false;
            }
            // Both members change together, after everything that can fail, so a stage of Ready or
            // Active implies a non-null impl_.
            s->impl_ = std::move(impl);
            s->stage_ = Stage::Ready;
            return true;
        });
    }

    // Winds down whatever the host left open, in reverse order: stop, deactivate, then the
    // implementation itself. An instance destroyed while processing gets all three; after init
    // alone only the last one runs. Each step has its own guard, so a throw in one does not skip
    // the next.
    static void destroy_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        if (s == nullptr) return;
        if (s->impl_ != nullptr) {
            if (s->processing_) s->guard_void("stop_processing", [&] { s->impl_->stop_processing(); });
            if (s->stage_ == Stage::Active) s->guard_void("deactivate", [&] { s->impl_->deactivate(); });
            s->guard_void("destroy", [&] { s->impl_.reset(); });
        }
        // The C record is a member of the instance, so the host's handle is dead after this.
        delete s;
    }

    static bool activate_cb(const abi::Plugin* plugin, double rate, std::uint32_t min_frames,
                            std::uint32_t max_frames) {
        Instance* s = self(plugin);
        if (s == nullptr) return false;
        Impl* impl = s->ready("activate");
        if (impl == nullptr) return false;
        if (s->stage_ == Stage::Active) {
            // The running processor stays as it is.
            s->host_.log(abi::LOG_WARNING, "activated twice");
            return false;
        }
        const bool ok = s->guard("activate", false, [&] { return impl->activate(rate, min_frames, max_frames); });
        // ok is false both when the implementation declines and when it throws. The stage then
        // stays Ready, so the host may try activate again.
        if (ok) s->stage_ = Stage::Active;
        return ok;
    }

    static void deactivate_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        if (s == nullptr || s->ready("deactivate") == nullptr) return;
        if (s->stage_ != Stage::Active) {
            s->refuse("deactivate called while not active");
            return;
        }
        s->guard_void("deactivate", [&] { s->impl_->deactivate(); });
        // The host gets no result from this call, so the stage goes back to Ready even if the
        // implementation threw, and a later activate is accepted.
        s->stage_ = Stage::Ready;
    }

    static bool start_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        if (s == nullptr || s->ready("start_processing") == nullptr) return false;
        if (s->stage_ != Stage::Active) {
            report_fault(s->host_, "start_processing", NOT_ACTIVE);
            return false;
        }
        // A repeated start succeeds without calling the implementation again.
        if (s->processing_) return true;
        // A refusal or an exception leaves processing_ false, so stop_cb passes on no stop for a
        // start that failed, and the next start tries again.
        s->processing_ = s->guard("start_processing", false, [&] { return s->impl_->start_processing(); });
        return s->processing_;
    }

    static void stop_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        if (s == nullptr || s->ready("stop_processing") == nullptr) return;
        if (s->stage_ != Stage::Active) {
            report_fault(s->host_, "stop_processing", NOT_ACTIVE);
            return;
        }
        // A stop with no processing under way is dropped silently, unlike the inactive case above,
        // which is logged.
        if (!s->processing_) return;
        // Cleared whatever the call below does, so destroy_cb does not issue a second stop after
        // one that threw.
        s->processing_ = false;
        s->guard_void("stop_processing", [&] { s->impl_->stop_processing(); });
    }

    static void reset_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        if (s == nullptr || s->ready("reset") == nullptr) return;
        if (s->stage_ != Stage::Active) {
            report_fault(s->host_, "reset", NOT_ACTIVE);
            return;
        }
        // Neither stage_ nor processing_ changes here, and processing need not have been started.
        s->guard_void("reset", [&] { s->impl_->reset(); });
    }

    static std::int32_t process_cb(const abi::Plugin* plugin, const abi::Process* process) {
        Instance* s = self(plugin);
        if (s == nullptr || process == nullptr || s->ready("process") == nullptr) return abi::PROCESS_ERROR;
        if (s->stage_ != Stage::Active) {
            s->refuse("process called while not active");
            // The call is out of order but its buffers are there, so they are cleared instead of
            // being left with what they held before.
            silence_outputs(*process);
            return abi::PROCESS_ERROR;
        }
        // Stays true unless the implementation returns, which separates an exception from a
        // PROCESS_ERROR the implementation chose to give. The host sees the same status for both,
        // but only the exception silences the outputs; after a returned error the buffers keep
        // what the implementation wrote.
        bool faulted = true;
        const abi::ProcessStatus status = s->guard("process", abi::PROCESS_ERROR, [&] {
            const abi::ProcessStatus st = s->impl_->process(*process);
            faulted = false;
            return st;
        });
        if (faulted) silence_outputs(*process);
        return status;
    }

    static void on_main_thread_cb(const abi::Plugin* plugin) {
        Instance* s = self(plugin);
        // Tests impl_ directly instead of through ready, so a callback that comes before init has
        // succeeded is ignored without a log line.
        if (s == nullptr || s->impl_ == nullptr) return;
        if constexpr (HasOnMainThread<Impl>) {
            s->guard_void("on_main_thread", [&] { s->impl_->on_main_thread(); });
        }
    }

    static const void* get_extension_cb(const abi::Plugin* plugin, const char* id) {
        // The answer depends on the type alone, not on the stage. A table can therefore be fetched
        // before init, and calls made through it are then refused one by one in call.
        if (self(plugin) == nullptr || id == nullptr) return nullptr;
        auto is = [id](const char* ext) { return std::strcmp(id, ext) == 0; };
        // This has to be if constexpr: with a plain if, naming the table would instantiate
        // callbacks that use operations the implementation may not have, and the template would
        // not compile.
        if constexpr (HasParams<Impl>) {
            if (is(abi::EXT_PARAMS)) return &PARAMS;
        }
        if constexpr (HasState<Impl>) {
            if (is(abi::EXT_STATE)) return &STATE;
        }
        if constexpr (HasNotePorts<Impl>) {
            if (is(abi::EXT_NOTE_PORTS)) return &NOTE_PORTS;
        }
        if constexpr (HasAudioPorts<Impl>) {
            if (is(abi::EXT_AUDIO_PORTS)) return &AUDIO_PORTS;
        }
        if constexpr (HasLatency<Impl>) {
            if (is(abi::EXT_LATENCY)) return &LATENCY;
        }
        if constexpr (HasGui<Impl>) {
            if (is(abi::EXT_GUI)) return &GUI;
        }
        if constexpr (HasTimer<Impl>) {
            if (is(abi::EXT_TIMER_SUPPORT)) return &TIMER;
        }
        if constexpr (HasFdSupport<Impl>) {
            if (is(abi::EXT_POSIX_FD_SUPPORT)) return &FDS;
        }
        return nullptr;
    }

    // Runs an extension call on a ready implementation; `fallback` otherwise.
    template <typename R, typename F>
    static R call(const abi::Plugin* plugin, const char* where, R fallback, F&& f) {
        // f gets the instance as well as the implementation because the state callbacks log
        // through it. There is no stage test, so extension calls go through in Ready as well as in
        // Active.
        Instance* s = self(plugin);
        if (s == nullptr) return fallback;
        Impl* impl = s->ready(where);
        if (impl == nullptr) return fallback;
        return s->guard(where, fallback, [&] { return f(*s, *impl); });
    }

    // ---- params -------------------------------------------------------------------

    static std::uint32_t params_count_cb(const abi::Plugin* p) {
        // The fallback fixes the result type of call and guard, so it is written as
        // std::uint32_t{0}; a plain 0 would make it int and convert the count on the way.
        return call(p, "params.count", std::uint32_t{0}, [](Instance&, Impl& i) { return i.params_count(); });
    }
    static bool params_info_cb(const abi::Plugin* p, std::uint32_t index, abi::ParamInfo* info) {
        // The implementation takes references, so out-pointers are tested before they are
        // dereferenced. A null one is refused without a log line, here and in the callbacks below.
        if (info == nullptr) return false;
        return call(p, "params.get_info", false, [&](Instance&, Impl& i) { return i.params_info(index, *info); });
    }
    static bool params_value_cb(const abi::Plugin* p, abi::Id id, double* out) {
        if (out == nullptr) return false;
        return call(p, "params.get_value", false, [&](Instance&, Impl& i) { return i.params_value(id, *out); });
    }
    static bool params_to_text_cb(const abi::Plugin* p, abi::Id id, double value, char* buffer,
                                  std::uint32_t capacity) {
        // The span covers the whole buffer, so a terminating zero has to fit inside it: a capacity
        // of 8 leaves 7 characters of text.
        if (buffer == nullptr || capacity == 0) return false;
        return call(p, "params.value_to_text", false, [&](Instance&, Impl& i) {
            return i.params_value_to_text(id, value, std::span<char>(buffer, capacity));
        });
    }
    static bool params_to_value_cb(const abi::Plugin* p, abi::Id id, const char* text, double* out) {
        if (text == nullptr || out == nullptr) return false;
        return call(p, "params.text_to_value", false,
                    [&](Instance&, Impl& i) { return i.params_text_to_value(id, text, *out); });
    }
    static void params_flush_cb(const abi::Plugin* p, const abi::InputEvents* in, const abi::OutputEvents* out) {
        // Both list wrappers are temporaries that end with the call, so the implementation must
        // not keep references to them. The bool is there only because call has to return
        // something.
        call(p, "params.flush", false, [&](Instance&, Impl& i) {
            i.params_flush(events::InputEventList(in), events::OutputEventList(out));
            return true;
        });
    }

    // ---- state --------------------------------------------------------------------

    // A stream failure reaches the host as a fixed message; what the stream did goes to
    // standard error after the plug-in id.
    void stream_failed(const char* message, const std::string& detail) const {
        // The same fallback as in the constructor, so this line carries the name HostRef was given
        // as its prefix.
        const char* id = plugin_.desc != nullptr && plugin_.desc->id != nullptr ? plugin_.desc->id : "plugin";
        std::fprintf(stderr, "%s: %s\n", id, detail.c_str());
        host_.log(abi::LOG_ERROR, message);
    }

    static bool state_save_cb(const abi::Plugin* p, const abi::OStream* stream) {
        return call(p, "state.save", false, [&](Instance& s, Impl& i) {
            // The blob is complete before the stream is touched, so a save the implementation
            // refuses writes nothing to the host.
            auto blob = i.state_save();
            if (!blob) {
                s.host_.log(abi::LOG_ERROR, blob.message().c_str());
                return false;
            }
            // The stream pointer needs no test here, as write_all answers a null one with a
            // failure. A failure partway can leave the host with the first part of the blob, and
            // false tells it so.
            auto written = stream::write_all(stream, blob.value());
            if (!written) {
                s.stream_failed(STATE_NOT_WRITTEN, written.message());
                return false;
            }
            return true;
        });
    }
    static bool state_load_cb(const abi::Plugin* p, const abi::IStream* stream) {
        return call(p, "state.load", false, [&](Instance& s, Impl& i) {
            // The stream is read to its end before the implementation sees a byte, so one that
            // breaks halfway never reaches state_load.
            auto blob = stream::read_all(stream);
            if (!blob) {
                s.stream_failed(STATE_NOT_READ, blob.message());
                return false;
            }
            auto loaded = i.state_load(blob.value());
            // Nothing is rolled back here: what remains of the earlier state after a refused load
            // is up to the implementation.
            if (!loaded) {
                s.host_.log(abi::LOG_ERROR, loaded.message().c_str());
                return false;
            }
            return true;
        });
    }

    // ---- ports and latency ----------------------------------------------------------

    static std::uint32_t note_ports_count_cb(const abi::Plugin* p, bool is_input) {
        // A fault or a call before init also gives 0, so the host then sees a plug-in without
        // ports.
        return call(p, "note_ports.count", std::uint32_t{0},
                    [&](Instance&, Impl& i) { return i.note_ports_count(is_input); });
    }
    static bool note_port_cb(const abi::Plugin* p, std::uint32_t index, bool is_input, abi::NotePortInfo* info) {
        if (info == nullptr) return false;
        return call(p, "note_ports.get", false,
                    [&](Instance&, Impl& i) { return i.note_port_info(index, is_input, *info); });
    }
    static std::uint32_t audio_ports_count_cb(const abi::Plugin* p, bool is_input) {
        return call(p, "audio_ports.count", std::uint32_t{0},
                    [&](Instance&, Impl& i) { return i.audio_ports_count(is_input); });
    }
    static bool audio_port_cb(const abi::Plugin* p, std::uint32_t index, bool is_input, abi::AudioPortInfo* info) {
        if (info == nullptr) return false;
        return call(p, "audio_ports.get", false,
                    [&](Instance&, Impl& i) { return i.audio_port_info(index, is_input, *info); });
    }
    static std::uint32_t latency_cb(const abi::Plugin* p) {
        // As with the counts, a fault reads as 0, and only the log tells it from a true zero
        // latency.
        return call(p, "latency.get", std::uint32_t{0}, [](Instance&, Impl& i) { return i.latency(); });
    }

    // ---- gui ----------------------------------------------------------------------

    static bool gui_supported_cb(const abi::Plugin* p, const char* api, bool floating) {
        if (api == nullptr) return false;
        return call(p, "gui.is_api_supported", false,
                    [&](Instance&, Impl& i) { return i.gui_is_api_supported(api, floating); });
    }
    static bool gui_preferred_cb(const abi::Plugin* p, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr) return false;
        // *api is the host's own pointer variable. The implementation stores the address of a
        // string in it, so that string has to outlive the call.
        return call(p, "gui.get_preferred_api", false,
                    [&](Instance&, Impl& i) { return i.gui_preferred_api(*api, *floating); });
    }
    static bool gui_create_cb(const abi::Plugin* p, const char* api, bool floating) {
        if (api == nullptr) return false;
        return call(p, "gui.create", false, [&](Instance&, Impl& i) { return i.gui_create(api, floating); });
    }
    static void gui_destroy_cb(const abi::Plugin* p) {
        // No record of an open gui is kept, and destroy_cb does not come through here, so an
        // implementation destroyed with its gui open has to clean up in its destructor.
        call(p, "gui.destroy", false, [](Instance&, Impl& i) {
            i.gui_destroy();
            return true;
        });
    }
    static bool gui_scale_cb(const abi::Plugin* p, double scale) {
        return call(p, "gui.set_scale", false, [&](Instance&, Impl& i) { return i.gui_set_scale(scale); });
    }
    static bool gui_size_cb(const abi::Plugin* p, std::uint32_t* w, std::uint32_t* h) {
        if (w == nullptr || h == nullptr) return false;
        return call(p, "gui.get_size", false, [&](Instance&, Impl& i) { return i.gui_size(*w, *h); });
    }
    static bool gui_can_resize_cb(const abi::Plugin* p) {
        return call(p, "gui.can_resize", false, [](Instance&, Impl& i) { return i.gui_can_resize(); });
    }
    static bool gui_hints_cb(const abi::Plugin* p, abi::GuiResizeHints* hints) {
        if (hints == nullptr) return false;
        return call(p, "gui.get_resize_hints", false, [&](Instance&, Impl& i) { return i.gui_resize_hints(*hints); });
    }
    static bool gui_adjust_cb(const abi::Plugin* p, std::uint32_t* w, std::uint32_t* h) {
        if (w == nullptr || h == nullptr) return false;
        // The two variables work both ways: the host's proposed size goes in and the adjusted one
        // comes back in the same place.
        return call(p, "gui.adjust_size", false, [&](Instance&, Impl& i) { return i.gui_adjust_size(*w, *h); });
    }
    static bool gui_set_size_cb(const abi::Plugin* p, std::uint32_t w, std::uint32_t h) {
        return call(p, "gui.set_size", false, [&](Instance&, Impl& i) { return i.gui_set_size(w, h); });
    }
    static bool gui_parent_cb(const abi::Plugin* p, const abi::Window* window) {
        if (window == nullptr) return false;
        // The reference is to the host's own record, and nothing here keeps that record alive
        // after the call.
        return call(p, "gui.set_parent", false, [&](Instance&, Impl& i) { return i.gui_set_parent(*window); });
    }
    static bool gui_transient_cb(const abi::Plugin* p, const abi::Window* window) {
        if (window == nullptr) return false;
        return call(p, "gui.set_transient", false, [&](Instance&, Impl& i) { return i.gui_set_transient(*window); });
    }
    static void gui_title_cb(const abi::Plugin* p, const char* title) {
        if (title == nullptr) return;
        call(p, "gui.suggest_title", false, [&](Instance&, Impl& i) {
            i.gui_suggest_title(title);
            return true;
        });
    }
    static bool gui_show_cb(const abi::Plugin* p) {
        return call(p, "gui.show", false, [](Instance&, Impl& i) { return i.gui_show(); });
    }
    static bool gui_hide_cb(const abi::Plugin* p) {
        return call(p, "gui.hide", false, [](Instance&, Impl& i) { return i.gui_hide(); });
    }

    // ---- timer --------------------------------------------------------------------

    static void on_timer_cb(const abi::Plugin* p, abi::Id id) {
        // No list of timers is kept here; the id arrives as the host gave it, and telling several
        // timers apart is the implementation's task.
        call(p, "timer_support.on_timer", false, [&](Instance&, Impl& i) {
            i.on_timer(id);
            return true;
        });
    }

    // ---- file descriptors -----------------------------------------------------------

    static void on_fd_cb(const abi::Plugin* p, int fd, std::uint32_t flags) {
        // An event that comes before init has succeeded is logged and dropped by call, and the
        // descriptor is left unread.
        call(p, "posix_fd_support.on_fd", false, [&](Instance&, Impl& i) {
            i.on_fd(fd, flags);
            return true;
        });
    }

    // Table entries are positional and must follow the field order in abi.hpp; two callbacks of
    // one signature, such as gui_show_cb and gui_hide_cb, could change places without a compile
    // error. Being static, the tables are shared by the instances of one Impl and outlive each of
    // them.
    static constexpr abi::PluginParams PARAMS{&params_count_cb,   &params_info_cb,     &params_value_cb,
                                              &params_to_text_cb, &params_to_value_cb, &params_flush_cb};
    static constexpr abi::PluginState STATE{&state_save_cb, &state_load_cb};
    static constexpr abi::PluginNotePorts NOTE_PORTS{&note_ports_count_cb, &note_port_cb};
    static constexpr abi::PluginAudioPorts AUDIO_PORTS{&audio_ports_count_cb, &audio_port_cb};
    static constexpr abi::PluginLatency LATENCY{&latency_cb};
    static constexpr abi::PluginGui GUI{&gui_supported_cb, &gui_preferred_cb, &gui_create_cb,     &gui_destroy_cb,
                                        &gui_scale_cb,     &gui_size_cb,      &gui_can_resize_cb, &gui_hints_cb,
                                        &gui_adjust_cb,    &gui_set_size_cb,  &gui_parent_cb,     &gui_transient_cb,
                                        &gui_title_cb,     &gui_show_cb,      &gui_hide_cb};
    static constexpr abi::PluginTimerSupport TIMER{&on_timer_cb};
    static constexpr abi::PluginPosixFdSupport FDS{&on_fd_cb};

    // Declared before impl_, whose constructor is given a reference to it: members are destroyed
    // in reverse order, so host_ outlives the implementation.
    host::HostRef host_;
    // The host holds a pointer to this member, so it must not move; the instance stays where new
    // put it and cannot be copied.
    abi::Plugin plugin_;
    std::unique_ptr<Impl> impl_;
    // Changed only by init_cb, activate_cb and deactivate_cb; the processing callbacks just read
    // it.
    Stage stage_ = Stage::Created;
    bool processing_ = false;  // touched on the audio thread only
};

}  // namespace clap_glue::instance
