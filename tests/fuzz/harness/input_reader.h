#pragma once
// Takes the leading bytes of a fuzz input as the numbers a target needs (little-endian); past
// the end every number is 0. What is left is the target's payload.

#include <cstddef>
#include <cstdint>

namespace pelmora::fuzz {

class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t U8() { return m_next < m_size ? m_data[m_next++] : 0; }
    uint16_t U16() {
        const uint16_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() {
        const uint32_t low = U16();
        return static_cast<int32_t>(low | (uint32_t{U16()} << 16));
    }

    const uint8_t* Rest() const { return m_data + m_next; }
    size_t RestSize() const { return m_size - m_next; }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0;
};

}  // namespace pelmora::fuzz
