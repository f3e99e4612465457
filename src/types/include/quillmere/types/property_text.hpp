// Property text: the owned byte string of property keys, text values and the texts in error payloads.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere::types {

/// Owned bytes of a property key or text value. Normally UTF-8, but nothing here checks that: readers
/// keep the bytes they were given and the Python layer decodes them strictly.
///
/// Ordering is by unsigned bytes, and a text sorts before every longer text that begins with it.
/// `std::char_traits<char>` compares `char` as `unsigned char`, so comparing the views gives exactly
/// that order whatever the signedness of `char`.
class PropertyText {
 public:
  PropertyText() = default;
  explicit PropertyText(std::string bytes) noexcept : bytes_(std::move(bytes)) {}
  explicit PropertyText(std::string_view bytes) : bytes_(bytes) {}
  explicit PropertyText(const char* bytes) : bytes_(bytes) {}

  [[nodiscard]] std::string_view view() const noexcept { return bytes_; }
  [[nodiscard]] const std::string& str() const& noexcept { return bytes_; }
  [[nodiscard]] std::string take() && noexcept { return std::move(bytes_); }
  [[nodiscard]] const char* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  [[nodiscard]] std::uint8_t byte(std::size_t i) const noexcept { return static_cast<std::uint8_t>(bytes_[i]); }

  friend bool operator==(const PropertyText& a, const PropertyText& b) noexcept { return a.bytes_ == b.bytes_; }
  friend std::strong_ordering operator<=>(const PropertyText& a, const PropertyText& b) noexcept {
    return a.view() <=> b.view();
  }
  // Lookups by a borrowed key (ordered containers with std::less<>) compare against a plain view.
  friend bool operator==(const PropertyText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const PropertyText& a, std::string_view b) noexcept { return a.view() <=> b; }

  /// Appends the debug form used inside messages: PropertyText([67, 79]); an empty text gives
  /// PropertyText([]). A text is never quoted, so any bytes print unambiguously.
  void append_debug(std::string& out) const {
    out += "PropertyText([";
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (i != 0) out += ", ";
      unsigned v = byte(i);
      if (v >= 100) out += static_cast<char>('0' + v / 100);
      if (v >= 10) out += static_cast<char>('0' + v / 10 % 10);
      out += static_cast<char>('0' + v % 10);
    }
    out += "])";
  }
  [[nodiscard]] std::string debug() const {
    std::string out;
    out.reserve(16 + 5 * bytes_.size());
    append_debug(out);
    return out;
  }

 private:
  std::string bytes_;
};

}  // namespace quillmere::types
