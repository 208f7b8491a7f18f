#pragma once
// A host that embeds a plug-in's editor the way a Linux host does: a top-level X window
// with a 40 px frame around a holder window the editor is parented to, the editor asked
// for its size at the host's scale, and one main loop that polls the X connection and the
// file descriptors the plug-in registered and fires its timers. A resize of the top-level
// (a user dragging its corner) goes through the plug-in's adjust_size and set_size.
// Everything runs on the thread that made it.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"
#include "lumintrope_embed/drag.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"
#include "lumintrope_host/session.hpp"
#include "velloquine_core/draw.hpp"

namespace lumintrope_embed::embed {

// The frame of host window around the editor, on every side.
inline constexpr std::uint32_t FRAME = 40;

struct Options {
    std::string clap_path;
    std::string plugin_id;        // empty: the library's first plug-in
    std::optional<double> scale;  // handed to set_scale before the first get_size
    bool offer_fds = true;        // posix-fd-support offered
    bool offer_timer = true;      // timer-support offered
    bool grant_fds = true;        // register_fd answers true
    bool grant_timer = true;      // register_timer answers true
    std::string display;          // empty: $DISPLAY
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// How a stretch of the main loop ended.
enum class Served {
    Elapsed,  // the time was up
    Input,    // the extra fd became readable
    Closed,   // the user closed the top-level
    XLost,    // the host's X connection broke
};

class Embedder {
public:
    // Loads the library, makes the instance and connects to the X server; the top-level
    // window is made but not shown until `open`.
    static base::result::Result<std::unique_ptr<Embedder>> start(const Options& options);
    // Closes an open editor, then the instance, then the windows.
    ~Embedder();
    Embedder(const Embedder&) = delete;
    Embedder& operator=(const Embedder&) = delete;

    // create("x11", false), set_scale (when the options give one), get_size, set_parent
    // on the holder window (or `parent` when given), show; the top-level is sized around
    // the editor and shown. The failure names the step and the plug-in's error log.
    base::result::Status open(std::optional<std::uint64_t> parent = std::nullopt);
    // The gui's destroy; nothing when no editor is open.
    void close();
    bool is_open() const { return open_; }

    // Serves the loop until `until`, or earlier as `Served` says. `input` (-1: none) is
    // polled too, for a program reading commands.
    Served serve_until(std::chrono::steady_clock::time_point until, int input = -1);
    Served serve_for(std::chrono::milliseconds ms, int input = -1);

    // The user drags the corner so the editor area is proposed `w` × `h`: the top-level is
    // resized by the X server and its notice goes through adjust_size and set_size.
    // Serves the loop until that notice was handled (or a deadline). The editor's size.
    base::result::Result<Size> user_resize(std::uint32_t w, std::uint32_t h);
    // set_scale, then get_size; the windows follow the size.
    base::result::Result<Size> set_scale(double scale);
    bool hide();
    bool show();
    // set_parent again on the holder window, as a host re-parenting its editor would.
    bool set_parent_again();
    // Destroys the holder window (and with it the editor's window) under an open editor.
    void destroy_holder();

    // A parameter value through the params extension, and automation through its flush.
    std::optional<double> param(clap_glue::abi::Id id) const;
    base::result::Status set_param(clap_glue::abi::Id id, double value);

    // Drags `offer` from the host onto the editor's window at (x, y), device pixels of that
    // window, and drops it there, serving the loop until the editor answered the drop (or
    // a deadline). What the editor answered.
    base::result::Result<drag::Outcome> drop(std::int32_t x, std::int32_t y, drag::Offer offer);

    // The pixels of the top-level (editor included) and of the editor's window, read back
    // from the server, opaque.
    base::result::Result<velloquine_core::draw::Pixmap> grab_top();
    base::result::Result<velloquine_core::draw::Pixmap> grab_editor();

    // The editor's window: the holder's one child; 0 when it has none.
    xcb_window_t editor_window();
    std::vector<xcb_window_t> holder_children();
    // The geometry the server gives a window; none when it is gone.
    std::optional<Size> window_size(xcb_window_t window);
    // The size get_size last answered.
    Size editor_size() const { return size_; }

    xcb_window_t top_level() const { return top_; }
    xcb_window_t holder() const { return holder_; }
    xcb_connection_t* connection() const { return conn_; }
    lumintrope_host::host::Host& host() { return *host_; }
    const clap_glue::abi::Plugin* plugin() const { return session_->plugin(); }
    const clap_glue::abi::PluginGui* gui() const { return gui_; }

    // The calls of on_fd by fd, in all and since the host lost its X connection.
    const std::map<int, int>& fd_calls() const { return fd_calls_; }
    const std::map<int, int>& fd_calls_after_loss() const { return fd_calls_after_loss_; }
    bool x_lost() const { return x_lost_; }

    // The keys the host's own window received (the editor's window passed them on), in
    // order: keycode and press or release.
    struct HostKey {
        std::uint8_t keycode = 0;
        bool down = false;
        bool operator==(const HostKey&) const = default;
    };
    const std::vector<HostKey>& host_keys() const { return host_keys_; }

private:
    Embedder() = default;
    // Sizes the holder and the top-level around an editor of `size`.
    void fit(Size size);
    // The events queued on the host's connection; a user resize goes to the plug-in.
    void drain_events();
    void on_user_resize(std::uint32_t top_w, std::uint32_t top_h);
    void run_timers();
    void note_loss();
    base::result::Result<velloquine_core::draw::Pixmap> grab(xcb_window_t window);

    std::unique_ptr<lumintrope_host::library::PluginLibrary> library_;
    std::unique_ptr<lumintrope_host::host::Host> host_;
    std::unique_ptr<lumintrope_host::session::Session> session_;
    const clap_glue::abi::PluginGui* gui_ = nullptr;
    const clap_glue::abi::PluginTimerSupport* timer_ = nullptr;
    const clap_glue::abi::PluginPosixFdSupport* fd_support_ = nullptr;
    Options options_;

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t top_ = 0;
    xcb_window_t holder_ = 0;
    xcb_atom_t wm_protocols_ = 0;
    xcb_atom_t wm_delete_ = 0;
    Size size_;
    // The top-level's size once the server has carried out every request so far (or as
    // the last notice of a resize by someone else gave it).
    Size top_now_;
    // Sizes asked of the top-level whose notices have not come yet: a notice of one of
    // them is the server carrying out our own request, not the user resizing.
    std::deque<Size> asked_;
    bool open_ = false;
    bool created_ = false;
    bool mapped_ = false;
    bool closed_by_user_ = false;
    bool x_lost_ = false;
    int resize_notices_ = 0;
    std::map<int, int> fd_calls_;
    std::map<int, int> fd_calls_after_loss_;
    std::vector<HostKey> host_keys_;
    std::unique_ptr<drag::Source> drag_;
};

}  // namespace lumintrope_embed::embed
