// ShortText: the counted string every text value of the door uses. It holds at most 255
// code page 437 bytes; anything longer is cut at 255, whichever way it is built.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Stores text inline as a one-byte length and a 255-byte array, so copying a value never
// allocates. The constructors go through assign or append, which clip to the space left, and the
// length therefore always fits its byte. Bytes at or past the length are unspecified and no
// terminator is kept, so readers must go by view() or by data() with size().
class ShortText {
 public:
  static constexpr std::size_t kMax = 255;

  ShortText() = default;
  ShortText(const char* s) { assign(std::string_view(s)); }  // NOLINT: texts read as literals
  ShortText(std::string_view s) { assign(s); }               // NOLINT
  ShortText(const std::string& s) { assign(std::string_view(s)); }  // NOLINT
  ShortText(std::size_t count, char ch) { append(count, ch); }

  void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() > kMax ? kMax : s.size());
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (len_) std::memcpy(data_, s.data(), len_);
  }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == kMax; }
  const char* data() const { return data_; }
  char* data() { return data_; }
  std::string_view view() const { return std::string_view(data_, len_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(data_, len_); }

  // Byte access as an unsigned code page 437 character.
  std::uint8_t at(std::size_t i) const { return static_cast<std::uint8_t>(data_[i]); }
  char operator[](std::size_t i) const { return data_[i]; }
  char& operator[](std::size_t i) { return data_[i]; }
  // Needs a non-empty text, as the index is the length minus one.
  char back() const { return data_[len_ - 1]; }

  // Appending past 255 characters drops what does not fit.
  void push_back(char ch) {
    if (len_ < kMax) data_[len_++] = ch;
  }
  ShortText& append(std::string_view s) {
    // With 250 bytes held and 10 offered, room is 5, so 5 are copied and the length ends at 255
    // instead of wrapping.
    std::size_t room = kMax - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(data_ + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  ShortText& append(std::size_t count, char ch) {
    while (count-- && len_ < kMax) data_[len_++] = ch;
    return *this;
  }
  ShortText& operator+=(std::string_view s) { return append(s); }
  ShortText& operator+=(char ch) {
    push_back(ch);
    return *this;
  }
  void clear() { len_ = 0; }
  void resize(std::size_t n) {
    if (n > kMax) n = kMax;
    // Growing pads with spaces, since the bytes past the old length are uninitialized or left over
    // from earlier text.
    if (n > len_) std::memset(data_ + len_, ' ', n - len_);
    len_ = static_cast<std::uint8_t>(n);
  }
  ShortText substr(std::size_t pos, std::size_t count = kMax) const {
    // string_view::substr throws when the start lies past the end; this test yields an empty text
    // instead.
    if (pos >= len_) return ShortText();
    return ShortText(view().substr(pos, count));
  }
  // A miss gives std::string_view::npos, not size().
  std::size_t find(char ch, std::size_t from = 0) const { return view().find(ch, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.view() == b; }
  // The left operand is taken by value, so the caller's text stays unchanged.
  friend ShortText operator+(ShortText a, std::string_view b) { return a.append(b); }
  friend ShortText operator+(ShortText a, char b) {
    a.push_back(b);
    return a;
  }

 private:
  std::uint8_t len_ = 0;
  char data_[kMax];
};
