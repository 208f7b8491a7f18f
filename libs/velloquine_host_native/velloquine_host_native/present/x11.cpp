/*
 * Sends rendered frames to an X11 window, either by copying changed rows into a shared memory
 * segment the server reads or by cutting them into PutImage requests. `make` creates the graphics
 * context, `resize` tries to attach a segment for the new buffer size, and `present` clips the
 * damage and picks the path for that frame. Until `resize` has attached a segment of the buffer's
 * exact byte size, frames go out as PutImage bands. The shared Target carries the connection, the
 * flag that stops sending, and the queue that keeps events met while waiting for the window layer.
 */
#include "velloquine_host_native/present/x11.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace velloquine_host_native::present::x11 {

namespace {

using base::result::failure;
using base::result::Status;
using velloquine_core::geom::PixelRect;

constexpr std::size_t BYTES_PER_PIXEL = 4;
// A PutImage request's own fields, with room for the big-request length word.
constexpr std::size_t PUT_IMAGE_HEADER = 32;

// The part of `rect` inside a width × height buffer; empty when none is.
PixelRect clip(const PixelRect& rect, std::uint32_t width, std::uint32_t height) {
    // Edges are summed in 64 bits, since x + w can exceed a 32-bit integer. A rect with x = -5 and
    // w = 20 in a buffer 10 wide gives x0 = 0 and x1 = min(15, 10) = 10, so 10 columns remain.
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.w, width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.h, height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
            static_cast<std::uint32_t>(y1 - y0)};
}

// Blocks until the outcome of this request is known. xcb hands the error over as malloc memory, so
// the code is copied out before the free.
Status checked(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        const int code = error->error_code;
        std::free(error);
        return failure(present_error(code));
    }
    return base::result::ok();
}

}  // namespace

// The code is an X protocol error code when it comes from `checked`, and the number from
// xcb_connection_has_error when the connection itself failed.
std::string present_error(int code) { return "could not present the frame (X error " + std::to_string(code) + ")"; }

base::result::Result<std::unique_ptr<Presenter>> Presenter::make(std::shared_ptr<Target> target,
                                                                 const Options& options) {
    xcb_connection_t* connection = target->connection;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    // PutImage makes no exposure events; the value only keeps the server from tracking them.
    const std::uint32_t values[] = {0};
    if (Status made = checked(connection,
                              xcb_create_gc_checked(connection, gc, target->window, XCB_GC_GRAPHICS_EXPOSURES, values));
        !made) {
        return failure(made.message());
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<Presenter>(new Presenter(std::move(target), options, gc));
}

Presenter::Presenter(std::shared_ptr<Target> target, const Options& options, xcb_gcontext_t gc)
    : target_(std::move(target)), options_(options), gc_(gc) {
    if (!options_.shm) return;
    // xcb caches this reply and owns it, so it is not freed here. The extension being present is
    // just a precondition; `attach_segment` finds out whether the server can map our memory.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(target_->connection, &xcb_shm_id);
    if (shm != nullptr && shm->present != 0) {
        shm_possible_ = true;
        shm_event_ = shm->first_event;
    }
}

Presenter::~Presenter() {
    release_segment();
    // The detach and the free wait in xcb's output buffer until the flush. Once `sending` is
    // cleared the connection is left alone and just the local mapping is dropped.
    if (target_->sending) {
        xcb_free_gc(target_->connection, gc_);
        xcb_flush(target_->connection);
    }
}

void Presenter::release_segment() {
    if (segment_ == nullptr) return;
    // Every frame waited for the server, so it no longer reads the segment.
    if (target_->sending) xcb_shm_detach(target_->connection, seg_);
    ::shmdt(segment_);
    segment_ = nullptr;
    segment_bytes_ = 0;
}

// Expects that no segment is held, because the fields are overwritten. They are set after the last
// step that can fail, so a failure leaves them as `release_segment` left them.
bool Presenter::attach_segment(std::size_t bytes) {
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* at = ::shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (at == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(target_->connection);
    // The checked form waits for the server's verdict. The final 1 asks for a read-only
    // attachment, as the server just reads pixels from it.
    const bool attached = checked(target_->connection,
                                  xcb_shm_attach_checked(target_->connection, seg, static_cast<std::uint32_t>(id), 1))
                              .ok();
    // Once the server holds it (or cannot), nothing else needs the id: the segment goes
    // when the last of us detaches, even if the host dies.
    ::shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        ::shmdt(at);
        return false;
    }
    seg_ = seg;
    segment_ = static_cast<std::uint8_t*>(at);
    segment_bytes_ = bytes;
    return true;
}

// A failed attach still answers ok, since `put_bands` can show frames without a segment.
Status Presenter::resize(std::uint32_t width, std::uint32_t height) {
    if (!target_->sending || !shm_possible_) return base::result::ok();
    release_segment();
    // Must equal the back buffer's byte count, which `present` compares: 2240 x 1140 gives
    // 10,214,400 bytes. Widening first keeps the product out of 32-bit arithmetic.
    const std::size_t bytes = std::size_t{width} * height * BYTES_PER_PIXEL;
    // A server that cannot attach our memory (a remote one) is not asked again.
    if (!attach_segment(bytes)) shm_possible_ = false;
    return base::result::ok();
}

Status Presenter::present(const velloquine_core::draw::Pixmap& buffer, std::span<const PixelRect> damage, bool full,
                          bool partial) {
    // Cleared before the early returns, so a frame that sends nothing reports 0.
    last_requests_ = 0;
    if (!target_->sending) return base::result::ok();
    if (const int broken = xcb_connection_has_error(target_->connection); broken != 0) {
        return failure(present_error(broken));
    }
    std::vector<PixelRect> rects;
    // Damage lists what was drawn, not what the window lost, so a partial loss also sends the
    // whole buffer.
    if (full || partial) {
        rects.push_back({0, 0, buffer.width(), buffer.height()});
    } else {
        for (const PixelRect& r : damage) {
            const PixelRect c = clip(r, buffer.width(), buffer.height());
            if (!c.empty()) rects.push_back(c);
        }
    }
    if (rects.empty()) return base::result::ok();
    // A segment of another size would be overrun by the copy or hold a different layout, so such a
    // frame goes out in bands.
    const bool shm = segment_ != nullptr && segment_bytes_ == buffer.bytes().size();
    Status sent = shm ? put_shm(buffer, rects) : put_bands(buffer, rects);
    xcb_flush(target_->connection);
    return sent;
}

Status Presenter::put_shm(const velloquine_core::draw::Pixmap& buffer, std::span<const PixelRect> rects) {
    const std::size_t stride = std::size_t{buffer.width()} * BYTES_PER_PIXEL;
    const std::uint8_t* from = buffer.bytes().data();
    for (const PixelRect& r : rects) {
        const std::size_t row_bytes = std::size_t{r.w} * BYTES_PER_PIXEL;
        for (std::uint32_t row = 0; row < r.h; ++row) {
            // The segment mirrors the buffer's layout, so one offset serves both. With a width of
            // 100 (stride 400), row 1 of a rect at (10, 2) starts at 3 * 400 + 40 = 1240.
            const std::size_t at = (std::size_t(r.y) + row) * stride + std::size_t(r.x) * BYTES_PER_PIXEL;
            std::memcpy(segment_ + at, from + at, row_bytes);
        }
    }
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const PixelRect& r = rects[i];
        // The server handles one connection's requests in order, so a completion event for the
        // last rect also covers those before it.
        const bool last = i + 1 == rects.size();
        cookies.push_back(xcb_shm_put_image_checked(
            target_->connection, target_->window, gc_, static_cast<std::uint16_t>(buffer.width()),
            static_cast<std::uint16_t>(buffer.height()), static_cast<std::uint16_t>(r.x),
            static_cast<std::uint16_t>(r.y), static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h),
            static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y), target_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
            last ? 1 : 0, seg_, 0));
        ++last_requests_;
    }
    Status result = base::result::ok();
    // Sending all requests before checking any avoids a round trip per rect. The first failure is
    // the one reported.
    for (const xcb_void_cookie_t cookie : cookies) {
        Status one = checked(target_->connection, cookie);
        if (result.ok() && !one.ok()) result = std::move(one);
    }
    // A put that failed sends no completion event, so waiting after an error could block.
    if (!result.ok()) return result;
    // The next frame writes the segment again: the server must be done reading it.
    return wait_completion();
}

Status Presenter::wait_completion() {
    const std::uint8_t completion = static_cast<std::uint8_t>(shm_event_ + XCB_SHM_COMPLETION);
    while (true) {
        // A null event means the connection failed, hence the error code is read from the
        // connection.
        Event event(xcb_wait_for_event(target_->connection));
        if (!event) return failure(present_error(xcb_connection_has_error(target_->connection)));
        // The top bit marks events sent by another client and is masked off before comparing.
        if ((event->response_type & 0x7f) == completion) return base::result::ok();
        // Input, expose and other events read here would be lost otherwise; appending keeps their
        // order of arrival.
        target_->held.push_back(std::move(event));
    }
}

Status Presenter::put_bands(const velloquine_core::draw::Pixmap& buffer, std::span<const PixelRect> rects) {
    // xcb gives the server's maximum in units of four bytes.
    const std::size_t limit =
        std::min(std::size_t{xcb_get_maximum_request_length(target_->connection)} * 4, options_.max_request_bytes);
    // The default 262,144-byte limit leaves 262,112 for pixels. A limit too small for the header
    // and a pixel still yields one pixel per request.
    const std::size_t payload = limit > PUT_IMAGE_HEADER + BYTES_PER_PIXEL ? limit - PUT_IMAGE_HEADER : BYTES_PER_PIXEL;
    const std::size_t stride = std::size_t{buffer.width()} * BYTES_PER_PIXEL;
    const std::uint8_t* from = buffer.bytes().data();
    std::vector<xcb_void_cookie_t> cookies;
    for (const PixelRect& r : rects) {
        // Whole rows when a row fits a request, as many of them as fit.
        const std::uint32_t chunk_w =
            static_cast<std::uint32_t>(std::min<std::size_t>(r.w, std::max<std::size_t>(1, payload / BYTES_PER_PIXEL)));
        // A full row of 2240 pixels takes 8960 bytes, so 262,112 / 8960 gives bands of 29 rows,
        // and 1140 rows need 40 requests, the last with 9 rows.
        const std::uint32_t band_h = static_cast<std::uint32_t>(
            std::min<std::size_t>(r.h, std::max<std::size_t>(1, payload / (std::size_t{chunk_w} * BYTES_PER_PIXEL))));
        for (std::uint32_t y = 0; y < r.h; y += band_h) {
            const std::uint32_t h = std::min(band_h, r.h - y);
            for (std::uint32_t x = 0; x < r.w; x += chunk_w) {
                const std::uint32_t w = std::min(chunk_w, r.w - x);
                const std::size_t row_bytes = std::size_t{w} * BYTES_PER_PIXEL;
                const std::uint8_t* first =
                    from + (std::size_t(r.y) + y) * stride + (std::size_t(r.x) + x) * BYTES_PER_PIXEL;
                const std::uint8_t* data = first;
                // PutImage data has its rows back to back. Buffer rows lie that way just when the
                // chunk spans the full width; narrower chunks are packed into `band_` first.
                if (row_bytes != stride) {
                    band_.resize(row_bytes * h);
                    for (std::uint32_t row = 0; row < h; ++row) {
                        std::memcpy(band_.data() + row * row_bytes, first + row * stride, row_bytes);
                    }
                    data = band_.data();
                }
                cookies.push_back(xcb_put_image_checked(
                    target_->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target_->window, gc_, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), static_cast<std::int16_t>(std::int64_t{r.x} + x),
                    static_cast<std::int16_t>(std::int64_t{r.y} + y), 0, target_->depth,
                    static_cast<std::uint32_t>(row_bytes * h), data));
                ++last_requests_;
            }
        }
    }
    // xcb has written each request out before returning, so the band buffer is free again;
    // the checks are one round trip for the whole frame.
    Status result = base::result::ok();
    for (const xcb_void_cookie_t cookie : cookies) {
        Status one = checked(target_->connection, cookie);
        if (result.ok() && !one.ok()) result = std::move(one);
    }
    return result;
}

}  // namespace velloquine_host_native::present::x11
