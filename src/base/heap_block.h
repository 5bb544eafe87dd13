#pragma once
// Heap blocks whose size comes from a movie file or from the user's settings. Every such block
// goes through AllocateBlock, which refuses sizes no real movie needs, reports an allocation
// failure instead of throwing, and always hands out zeroed memory, so that no path ever shows
// or plays bytes that nothing wrote. Tests make the n-th allocation fail to reach the
// out-of-memory paths.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelmora {

// Larger requests are refused as if memory had run out: no movie of these kinds needs more.
inline constexpr int64_t kMaxBlockBytes = int64_t{1} << 30;

template <typename T>
class HeapArray {
  public:
    HeapArray() = default;
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    explicit operator bool() const { return m_data != nullptr; }
    void reset() {
        m_data.reset();
        m_count = 0;
    }

  private:
    template <typename U>
    friend bool AllocateBlock(HeapArray<U>& block, int64_t count);
    std::unique_ptr<T[]> m_data;
    size_t m_count = 0;
};

using ByteBlock = HeapArray<uint8_t>;

namespace detail {
[[nodiscard]] bool ConsumeInjectedFailure();
}  // namespace detail

// Replaces `block` with `count` zeroed elements. False (and `block` empty) when the request is
// negative, larger than kMaxBlockBytes, or memory cannot be had. A count of 0 succeeds with
// an empty block.
template <typename T>
[[nodiscard]] bool AllocateBlock(HeapArray<T>& block, int64_t count) {
    block.reset();
    if (count < 0 || count > kMaxBlockBytes / static_cast<int64_t>(sizeof(T))) {
        // A refused request still counts as an allocation for FailNthAllocation.
        (void)detail::ConsumeInjectedFailure();
        return false;
    }
    if (detail::ConsumeInjectedFailure()) return false;
    block.m_data =
        std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count ? count : 1)]());
    if (!block.m_data) return false;
    block.m_count = static_cast<size_t>(count);
    return true;
}

// Test hook: the `n`-th AllocateBlock call from now on fails (1 = the next one); 0 disarms.
void FailNthAllocation(int n);

}  // namespace pelmora
