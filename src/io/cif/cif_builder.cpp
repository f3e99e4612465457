// Filling a CIF block for writing: pairs, category loops and their rows. Values arrive as final text.
#include <cstddef>
#include <string>

#include "quillmere/io/cif/cif_document.hpp"
#include "quillmere/io/cif/cif_value_text.hpp"

namespace quillmere::io {

namespace {

// Edits a block's item list in place, so that a new pair or loop lands where its category already
// stands. Membership in a category is decided by tag prefix without regard to case, and a loop is
// judged by its first tag. Rows go in through the loop pointer that init_loop hands out, as
// write_category_loop does with add_row. Values stored here carry line and column 0.
CifReadError loop_error(std::uint64_t line, std::uint64_t column, std::string message) {
  return CifReadError{CifErrorKind::InvalidLoop, "cif", line, column, std::move(message)};
}

// The category prefix with its final ".".
std::string category_prefix(std::string_view category) {
  QM_ASSERT(category.starts_with('_'));  // callers pass constant categories
  std::string prefix(category);
  if (!prefix.ends_with('.')) prefix += '.';
  return prefix;
}

// Letters compared without case; the prefix must end on a character boundary of the tag.
bool tag_starts_with(std::string_view tag, std::string_view prefix) noexcept {
  if (tag.size() < prefix.size()) return false;
  if (tag.size() > prefix.size() && (static_cast<unsigned char>(tag[prefix.size()]) & 0xC0) == 0x80) return false;
  return cif_tag_eq(tag.substr(0, prefix.size()), prefix);
}

bool item_in_category(std::string_view prefix, const CifItem& item) noexcept {
  if (const CifPair* pair = item.pair()) return tag_starts_with(pair->tag, prefix);
  if (const CifLoop* loop = item.loop()) return !loop->tags.empty() && tag_starts_with(loop->tags[0], prefix);
  return false;
}

std::vector<CifValue> as_values(std::vector<std::string>&& texts) {
  std::vector<CifValue> values;
  values.reserve(texts.size());
  for (std::string& text : texts) values.push_back(CifValue{std::move(text), 0, 0});
  return values;
}

}  // namespace

void CifBlock::set_pair(std::string_view tag, std::string value, std::string_view category) {
  QM_ASSERT(tag.starts_with('_'));  // callers pass constant tags
  std::size_t first = 0, last = items.size(), insert_at = items.size();
  // Category items at 3 and 6 give first = 3 and last = 7, so foreign items between them are
  // searched too and a new pair goes in at 7. With no such item the range is empty and the pair is
  // appended. Without a category the whole block is searched.
  if (!category.empty()) {
    const std::string prefix = category_prefix(category);
    first = items.size();
    last = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!item_in_category(prefix, items[i])) continue;
      if (first == items.size()) first = i;
      last = i + 1;
    }
    if (first == items.size()) last = first;
    insert_at = first == last ? items.size() : last;
  }
  CifPair pair{std::string(tag), CifValue{std::move(value), 0, 0}, 0};
  for (std::size_t i = first; i < last; ++i) {
    if (const CifPair* existing = items[i].pair(); existing != nullptr && cif_tag_eq(existing->tag, tag)) {
      items[i].value = std::move(pair);
      return;
    }
    if (const CifLoop* loop = items[i].loop()) {
      for (const std::string& loop_tag : loop->tags) {
        if (cif_tag_eq(loop_tag, tag)) {
          // The pair replaces the whole loop, its other columns included. Returning at once is
          // needed, since the assignment destroys what loop and loop_tag refer to.
          items[i].value = std::move(pair);
          return;
        }
      }
    }
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(insert_at), CifItem{std::move(pair)});
}

// Reuses the first loop of the category, or else puts a new one where the category's first pair
// stood, or at the end. The returned pointer refers into items, so adding or removing items
// invalidates it.
Result<CifLoop*, CifReadError> CifBlock::init_loop(std::string_view category, std::span<const std::string_view> names) {
  const std::string prefix = category_prefix(category);
  std::vector<std::string> tags;
  tags.reserve(names.size());
  for (std::string_view column : names) tags.push_back(prefix + std::string(column));
  std::optional<std::size_t> first_pair;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const CifPair* pair = items[i].pair()) {
      if (!first_pair && tag_starts_with(pair->tag, prefix)) first_pair = i;
      continue;
    }
    CifLoop* loop = items[i].loop();
    if (loop == nullptr || loop->tags.empty() || !tag_starts_with(loop->tags[0], prefix)) continue;
    // Every tag is checked before the loop is changed, so a refusal leaves the block as it was.
    for (const std::string& tag : loop->tags) {
      if (tag_starts_with(tag, prefix)) continue;
      std::string lowered = prefix;
      for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
      return fail(loop_error(loop->line, 1, "Tag " + tag + " in loop with " + lowered));
    }
    loop->tags = std::move(tags);
    loop->values.clear();
    return loop;
  }
  std::size_t insert_at = items.size();
  if (first_pair) {
    // The index stays right after the erase, because the pairs removed stand at or after it.
    insert_at = *first_pair;
    std::erase_if(items, [&](const CifItem& item) {
      const CifPair* pair = item.pair();
      return pair != nullptr && tag_starts_with(pair->tag, prefix);
    });
  }
  const auto at =
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(insert_at), CifItem{CifLoop{std::move(tags), {}, 0}});
  return at->loop();
}

// Removes the first matching loop; pairs are looked at only when there is no such loop.
void CifBlock::remove_atom_site_anisotrop() {
  constexpr std::string_view k_prefix = "_atom_site_anisotrop.";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CifLoop* loop = items[i].loop();
    if (loop != nullptr && !loop->tags.empty() && tag_starts_with(loop->tags[0], k_prefix)) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  std::erase_if(items, [&](const CifItem& item) {
    const CifPair* pair = item.pair();
    return pair != nullptr && tag_starts_with(pair->tag, k_prefix);
  });
}

Result<void, CifReadError> CifLoop::add_row(std::vector<std::string> row) {
  // Checked before anything is moved, so that values keeps holding whole rows.
  if (row.size() != tags.size()) return fail(loop_error(0, 0, "add_row(): wrong row length."));
  for (std::string& text : row) values.push_back(CifValue{std::move(text), 0, 0});
  return {};
}

Result<void, CifReadError> CifLoop::set_string_values(std::vector<std::string> texts) {
  // Must precede the modulo, which would divide by zero without tags. With 3 tags, 6 texts make
  // two rows and 7 are refused; an empty list clears the values.
  if (tags.empty()) return fail(loop_error(0, 0, "set_string_values(): loop without tags."));
  if (texts.size() % tags.size() != 0)
    return fail(loop_error(0, 0, "set_string_values(): value count not a multiple of the tag count."));
  values = as_values(std::move(texts));
  return {};
}

Result<void, CifReadError> write_category_loop(CifBlock& block, std::string_view category,
                                               std::span<const std::string_view> names,
                                               std::vector<std::vector<std::string>> rows) {
  QM_TRY(CifLoop * loop, block.init_loop(category, names));
  for (std::vector<std::string>& row : rows) QM_TRY_VOID(loop->add_row(std::move(row)));
  return {};
}

std::string cif_quoted(std::string_view text) { return cif_quote_value(std::string(text)); }
// An empty text becomes the bare mark without passing through the quoting.
std::string cif_value_or_dot(std::string_view text) { return text.empty() ? "." : cif_quoted(text); }
std::string cif_value_or_question(std::string_view text) { return text.empty() ? "?" : cif_quoted(text); }

std::string optional_char_text(std::optional<std::uint8_t> code) {
  if (!code) return "?";
  if (*code < 0x80) return std::string(1, static_cast<char>(*code));
  // Codes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
  return {static_cast<char>(0xC0 | (*code >> 6)), static_cast<char>(0x80 | (*code & 0x3F))};
}

}  // namespace quillmere::io
