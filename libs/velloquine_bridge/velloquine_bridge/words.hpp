#pragma once
// Arrays of 32-bit atomic words shared between the audio thread and the editor. Every
// operation names its memory order: plain words are stored with release and loaded with
// acquire, so a reader that sees a word also sees everything the writer stored before
// it; read-modify-writes are sequentially consistent. An index at or past the end is a
// programming error in every operation.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velloquine_bridge::words {

struct CompareExchange {
    bool success = false;
    std::uint32_t found = 0;  // the word found (equal to the expected word on success)
};

class SharedWords {
public:
    virtual ~SharedWords() = default;

    virtual std::size_t len() const = 0;
    // acquire
    virtual std::uint32_t load(std::size_t index) const = 0;
    // release
    virtual void store(std::size_t index, std::uint32_t word) = 0;
    // sequentially consistent; returns the previous word
    virtual std::uint32_t swap(std::size_t index, std::uint32_t word) = 0;
    // sequentially consistent; returns the previous word
    virtual std::uint32_t fetch_or(std::size_t index, std::uint32_t bits) = 0;
    // sequentially consistent, wrapping; returns the previous word
    virtual std::uint32_t fetch_add(std::size_t index, std::uint32_t amount) = 0;
    // sequentially consistent
    virtual CompareExchange compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) = 0;
    virtual bool is_empty() const { return len() == 0; }
    // sequentially consistent; the word becomes the unsigned maximum of both, and the
    // previous word is returned
    virtual std::uint32_t fetch_max(std::size_t index, std::uint32_t word) = 0;
    // acquire, word by word; fills `destination` with the words from `start` on
    virtual void load_range(std::size_t start, std::span<std::uint32_t> destination) const = 0;
};

// A reference-counted array of atomic words, all 0 when made. Copies are further
// handles on the same words; the words live until the last handle is gone.
class WordArray final : public SharedWords {
public:
    explicit WordArray(std::size_t len);

    std::size_t len() const override { return len_; }
    std::uint32_t load(std::size_t index) const override;
    void store(std::size_t index, std::uint32_t word) override;
    std::uint32_t swap(std::size_t index, std::uint32_t word) override;
    std::uint32_t fetch_or(std::size_t index, std::uint32_t bits) override;
    std::uint32_t fetch_add(std::size_t index, std::uint32_t amount) override;
    CompareExchange compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) override;
    std::uint32_t fetch_max(std::size_t index, std::uint32_t word) override;
    void load_range(std::size_t start, std::span<std::uint32_t> destination) const override;

private:
    std::atomic<std::uint32_t>& at(std::size_t index) const;

    std::shared_ptr<std::atomic<std::uint32_t>[]> words_;
    std::size_t len_;
};

}  // namespace velloquine_bridge::words
