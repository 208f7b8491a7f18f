/*
 * Checks for a null backend once, at construction, because the context's methods dereference it
 * without checking.
 */
#include "velloquine_host_native/layer.hpp"

#include <utility>

#include "base/error.hpp"

namespace velloquine_host_native::layer {

WindowContext::WindowContext(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {
    base::error::check(backend_ != nullptr, "a window context needs its layer");
}

}  // namespace velloquine_host_native::layer
