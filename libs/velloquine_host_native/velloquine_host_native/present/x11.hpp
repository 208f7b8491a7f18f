#pragma once
// Shows frames in an X11 window. The visual the window layer picks keeps a pixel as
// B, G, R and an ignored byte, least significant first, which is how cairo keeps the back
// buffer's rows, so rows go out unconverted. Through MIT-SHM when the server can attach a
// shared segment (a local server), else through PutImage in bands under the server's
// request limit. Only the damaged rectangles go out, unless the window lost its pixels.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_host_native/present.hpp"

namespace velloquine_host_native::present::x11 {

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// What a window's presenter shares with its layer. The layer owns the connection and
// clears `sending` once nothing may go to the window any more (the window was destroyed
// under it, the connection failed, or it closed).
struct Target {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    std::uint8_t depth = 24;
    bool sending = true;
    // Events read while the presenter waited for the server; the layer handles them first.
    std::deque<Event> held;
};

// PutImage bands of at most this many bytes: a server takes a whole frame in one huge
// request far more slowly (about 60 ms against 5 ms for 2240 x 1140 on Xvfb).
inline constexpr std::size_t BAND_BYTES = std::size_t{256} * 1024;

struct Options {
    bool shm = true;  // try MIT-SHM first
    // The largest PutImage request, in bytes, never above the server's own limit.
    std::size_t max_request_bytes = BAND_BYTES;
};

class Presenter final : public present::Presenter {
public:
    static base::result::Result<std::unique_ptr<Presenter>> make(std::shared_ptr<Target> target,
                                                                 const Options& options);
    ~Presenter() override;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    base::result::Status present(const velloquine_core::draw::Pixmap& buffer,
                                 std::span<const velloquine_core::geom::PixelRect> damage, bool full,
                                 bool partial) override;
    base::result::Status resize(std::uint32_t width, std::uint32_t height) override;

    // Whether frames go through a shared segment.
    bool uses_shm() const { return segment_ != nullptr; }
    // The PutImage requests of the last frame (tests see the bands).
    std::size_t last_requests() const { return last_requests_; }

private:
    Presenter(std::shared_ptr<Target> target, const Options& options, xcb_gcontext_t gc);
    void release_segment();
    bool attach_segment(std::size_t bytes);
    base::result::Status put_shm(const velloquine_core::draw::Pixmap& buffer,
                                 std::span<const velloquine_core::geom::PixelRect> rects);
    base::result::Status put_bands(const velloquine_core::draw::Pixmap& buffer,
                                   std::span<const velloquine_core::geom::PixelRect> rects);
    base::result::Status wait_completion();

    std::shared_ptr<Target> target_;
    Options options_;
    xcb_gcontext_t gc_;
    bool shm_possible_ = false;
    std::uint8_t shm_event_ = 0;  // the first event code of MIT-SHM
    xcb_shm_seg_t seg_ = 0;
    std::uint8_t* segment_ = nullptr;
    std::size_t segment_bytes_ = 0;
    std::vector<std::uint8_t> band_;
    std::size_t last_requests_ = 0;
};

// "could not present the frame (X error {code})"
std::string present_error(int code);

}  // namespace velloquine_host_native::present::x11
