#pragma once
// Bytes in the order a file holds them, for the writers of modules: fields of fixed
// width, little- or big-endian, and fields whose value (an offset, a length) is only
// known later and patched in then.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace trelkin::testing {

class ByteWriter {
 public:
  void U8(unsigned v) { bytes_.push_back(static_cast<unsigned char>(v & 0xFF)); }
  void Le16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void Le32(unsigned long v) {
    Le16(static_cast<unsigned>(v & 0xFFFF));
    Le16(static_cast<unsigned>((v >> 16) & 0xFFFF));
  }
  void Be16(unsigned v) {
    U8(v >> 8);
    U8(v);
  }
  // Text cut to width bytes, or padded to it with NULs.
  void Text(const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      U8(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  }
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void AlignTo(std::size_t boundary) {
    while (bytes_.size() % boundary != 0) U8(0);
  }
  void Append(const ByteWriter& other) { bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end()); }
  // Back-patches a field whose value (an offset, a length) is only known later.
  void SetU8(std::size_t at, unsigned v) { bytes_[at] = static_cast<unsigned char>(v & 0xFF); }
  void SetLe16(std::size_t at, unsigned v) {
    SetU8(at, v);
    SetU8(at + 1, v >> 8);
  }
  void SetLe32(std::size_t at, unsigned long v) {
    SetLe16(at, static_cast<unsigned>(v & 0xFFFF));
    SetLe16(at + 2, static_cast<unsigned>((v >> 16) & 0xFFFF));
  }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<unsigned char> Take() { return std::move(bytes_); }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace trelkin::testing
