// A loop's values: offsets into the text they were read from, made into CifValues only on demand.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::io {

namespace {

constexpr bool value_space(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool value_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Lines and columns of values are kept in 32 bits, as the reader reports them.
constexpr std::uint64_t saturated(std::uint64_t v) noexcept {
  return std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

CifValues::CifValues() noexcept = default;

CifValues::CifValues(std::vector<CifValue> values) noexcept : owned_(std::move(values)) {}

CifValues::CifValues(const CifValues& other)
    : owned_(other.owned_),
      viewed_(other.viewed_),
      base_(other.base_),
      text_size_(other.text_size_),
      owner_(other.owner_),
      chunks_(other.chunks_),
      count_(other.count_),
      line_(other.line_),
      line_start_(other.line_start_) {}

CifValues::CifValues(CifValues&& other) noexcept
    : owned_(std::move(other.owned_)),
      viewed_(std::exchange(other.viewed_, false)),
      base_(std::exchange(other.base_, nullptr)),
      text_size_(std::exchange(other.text_size_, 0)),
      owner_(std::move(other.owner_)),
      chunks_(std::move(other.chunks_)),
      count_(std::exchange(other.count_, 0)),
      line_(std::exchange(other.line_, 1)),
      line_start_(std::exchange(other.line_start_, 0)),
      made_(other.made_.exchange(nullptr)) {
  other.owned_.clear();
  other.chunks_.clear();
}

CifValues& CifValues::operator=(const CifValues& other) {
  if (this != &other) *this = CifValues(other);
  return *this;
}

CifValues& CifValues::operator=(CifValues&& other) noexcept {
  if (this == &other) return *this;
  delete made_.exchange(other.made_.exchange(nullptr));
  owned_ = std::move(other.owned_);
  other.owned_.clear();
  viewed_ = std::exchange(other.viewed_, false);
  base_ = std::exchange(other.base_, nullptr);
  text_size_ = std::exchange(other.text_size_, 0);
  owner_ = std::move(other.owner_);
  chunks_ = std::move(other.chunks_);
  other.chunks_.clear();
  count_ = std::exchange(other.count_, 0);
  line_ = std::exchange(other.line_, 1);
  line_start_ = std::exchange(other.line_start_, 0);
  return *this;
}

CifValues::~CifValues() { delete made_.load(std::memory_order_acquire); }

CifValues CifValues::viewing(std::string_view text, std::shared_ptr<const void> owner, std::uint64_t line,
                             std::size_t line_start) {
  CifValues out;
  out.viewed_ = true;
  out.base_ = text.data();
  out.text_size_ = text.size();
  out.owner_ = std::move(owner);
  out.line_ = line;
  out.line_start_ = line_start;
  return out;
}

void CifValues::append_view(std::size_t start, std::size_t size) {
  if (chunks_.empty() || chunks_.back().starts.size() == k_chunk) {
    chunks_.emplace_back();
    // Past the first chunk the loop is known to be large: take whole chunks at once.
    if (chunks_.size() > 1) {
      chunks_.back().starts.reserve(k_chunk);
      chunks_.back().sizes.reserve(k_chunk);
    }
  }
  Chunk& chunk = chunks_.back();
  chunk.starts.push_back(static_cast<std::uint32_t>(start));
  chunk.sizes.push_back(size < k_long ? static_cast<std::uint8_t>(size) : k_long);
  ++count_;
}

// The end of the value at `start` by the reader's own rules: a text field (";" opening a line)
// runs to the next line that opens with ";", a quoted value to its quote followed by a blank or
// "#", any other value to the next blank.
std::size_t CifValues::long_size(std::uint32_t start) const noexcept {
  const std::string_view text(base_, text_size_);
  const char c = text[start];
  if (c == ';' && (start == 0 || text[start - 1] == '\n')) return text.find("\n;", start + 1) + 2 - start;
  std::size_t i = start + 1;
  if (c == '\'' || c == '"') {
    while (!(text[i] == c && (i + 1 == text.size() || value_space(text[i + 1]) || text[i + 1] == '#'))) ++i;
    return i + 1 - start;
  }
  while (i < text.size() && !value_space(text[i])) ++i;
  return i - start;
}

// One pass over the loop's stretch of text gives every value its line and its column (counted in
// characters, so the bytes that continue a UTF-8 sequence are skipped).
std::vector<CifValue> CifValues::made() const {
  std::vector<CifValue> out;
  out.reserve(count_);
  std::uint64_t line = line_;
  std::size_t pos = line_start_, column_pos = line_start_;
  std::uint64_t column = 1;
  for (std::size_t i = 0; i < count_; ++i) {
    const std::string_view value = text(i);
    const auto start = static_cast<std::size_t>(value.data() - base_);
    for (;;) {
      const void* found = pos < start ? std::memchr(base_ + pos, '\n', start - pos) : nullptr;
      if (found == nullptr) break;
      pos = static_cast<std::size_t>(static_cast<const char*>(found) - base_) + 1;
      ++line;
      column_pos = pos;
      column = 1;
    }
    pos = start;
    for (; column_pos < start; ++column_pos)
      if (!value_continuation(base_[column_pos])) ++column;
    out.push_back(CifValue{std::string(value), saturated(line), saturated(column)});
  }
  return out;
}

const std::vector<CifValue>& CifValues::all() const {
  if (!viewed_) return owned_;
  std::vector<CifValue>* values = made_.load(std::memory_order_acquire);
  if (values != nullptr) return *values;
  // Two readers may make the values at once; one keeps its vector, the other frees its own.
  auto* fresh = new std::vector<CifValue>(made());
  if (made_.compare_exchange_strong(values, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;
  return *values;
}

void CifValues::own() {
  if (!viewed_) return;
  std::vector<CifValue>* values = made_.exchange(nullptr);
  owned_ = values != nullptr ? std::move(*values) : made();
  delete values;
  viewed_ = false;
  base_ = nullptr;
  text_size_ = 0;
  owner_.reset();
  chunks_.clear();
  count_ = 0;
  line_ = 1;
  line_start_ = 0;
}

void CifValues::push_back(CifValue value) {
  own();
  owned_.push_back(std::move(value));
}

void CifValues::reserve(std::size_t count) {
  own();
  owned_.reserve(count);
}

void CifValues::clear() noexcept {
  delete made_.exchange(nullptr);
  owned_.clear();
  viewed_ = false;
  base_ = nullptr;
  text_size_ = 0;
  owner_.reset();
  chunks_.clear();
  count_ = 0;
  line_ = 1;
  line_start_ = 0;
}

bool operator==(const CifValues& a, const CifValues& b) {
  if (a.size() != b.size()) return false;
  return a.all() == b.all();
}

}  // namespace quillmere::io
