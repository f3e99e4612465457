// CX extension block reader: the driver loop and one procedure per record kind.
#include "quillmere/cx/parse.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "scan.hpp"

namespace quillmere::cx {
namespace {

using detail::RecordKind;
using detail::ScanFailure;

// Reported when the text runs out where the closing "|" or another record should stand, so its
// offset is the length of the text.
constexpr std::string_view k_failure = "failure parsing CXSMILES extensions";

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The messages are literals, so a view of one stays valid after the call. Only ':' and '.' have
// wording of their own; another character gets the general text.
constexpr std::string_view expected_message(char c) noexcept {
  switch (c) {
    case ':':
      return "expected ':', found CX syntax mismatch";
    case '.':
      return "expected '.', found CX syntax mismatch";
    default:
      return "expected CX syntax, found CX syntax mismatch";
  }
}

// An exact, case-sensitive match against the whole type: "n" passes, while "N" and the empty
// string do not.
constexpr bool accepted_polymer_type(std::string_view t) noexcept {
  for (std::string_view a :
       {"n", "c", "f", "co", "xl", "alt", "any", "blk", "gen", "grf", "mer", "mix", "mod", "mon", "ran"})
    if (t == a) return true;
  return false;
}

// One pass over a block. Every procedure returns false after recording the failure; the driver then
// stops with what was read so far.
class Reader {
 public:
  // The reader keeps a view of the text and a reference to the result, so both must outlive it.
  // Results go straight into `out`, which is how records read before a failure survive it.
  Reader(std::string_view text, std::optional<CxAtomWindow> window, CxExtensions& out)
      : s_(text), n_(text.size()), window_(window), out_(out) {}

  // Steps from record to record until the closing bar or a failure. Each turn checks the end of
  // the text before it looks at a byte. "||" is a complete block without records: the cursor
  // starts at 1, finds the bar there, and `consumed` becomes 2.
  void run() {
    if (n_ == 0 || s_[0] != '|') return finish_error("CXSMILES extension does not start with |", 0);
    if (n_ == 1) return finish_error(k_failure, 1);
    c_ = 1;
    for (;;) {
      if (c_ >= n_) return finish_error(k_failure, n_);
      if (s_[c_] == '|') {
        out_.consumed = c_ + 1;
        out_.complete = true;
        return;
      }
      if (!record()) {
        // The offset comes from the recorded failure and `consumed` from the cursor. They are kept
        // apart because the scan helpers fill in `failure_` themselves.
        out_.error = errors::CxParseError{.offset = failure_.position, .message_ = std::string(failure_.message)};
        out_.consumed = c_;
        return;
      }
    }
  }

 private:
  void finish_error(std::string_view message, std::size_t position) {
    out_.error = errors::CxParseError{.offset = position, .message_ = std::string(message)};
    out_.consumed = position;
  }

  // Returns false so that a caller can record the failure and leave in one statement. The message
  // reaches the result only when run() sees that false.
  bool fail_at(std::string_view message, std::size_t position) {
    failure_ = {message, position};
    return false;
  }
  bool fail_here(std::string_view message) { return fail_at(message, c_); }

  bool at(char c) const noexcept { return c_ < n_ && s_[c_] == c; }
  bool digit_here() const noexcept { return c_ < n_ && is_digit(s_[c_]); }
  // Needs c_ <= n_: substr throws beyond the end, and this function is noexcept. At c_ == n_ the
  // view is empty and no keyword matches.
  bool keyword(std::string_view k) const noexcept { return s_.substr(c_).starts_with(k); }

  bool expect(char c) {
    if (!at(c)) return fail_here(expected_message(c));
    ++c_;
    return true;
  }

  bool number(std::uint32_t& v) { return detail::parse_cx_unsigned(s_, c_, v, failure_); }
  // Indices are stored in 64 bits but read through the 32-bit overload, so they have its range and
  // its failures. `v` is left as it was when reading fails.
  bool number(std::uint64_t& v) {
    std::uint32_t x = 0;
    if (!number(x)) return false;
    v = x;
    return true;
  }
  bool text(std::string_view stops, std::string& out) { return detail::scan_cx_text(s_, c_, stops, out, failure_); }

  // Appends the record and, unless its items are applied one by one with nothing to open, its
  // phase-0 checkpoint; the returned reference stays valid while this record is the last one.
  template <class R>
  R& begin_record(bool opens = true) {
    // Taken before the append, so it is the index of the new record. Unrecognized runs also take
    // up places in `records`, and later indices count them.
    record_ = out_.records.size();
    // Restarting the count here is what makes items count within their record. A procedure that
    // reads several lists without opening a new record continues one numbering.
    item_ = 0;
    out_.records.emplace_back(R{});
    if (opens) out_.checkpoints.push_back({.level = 0, .item = 0, .record = record_, .position = c_, .phase = 0});
    return std::get<R>(out_.records.back());
  }
  void item_read() {
    out_.checkpoints.push_back({.level = 1, .item = item_++, .record = record_, .position = c_, .phase = 1});
  }
  // An item named by its own position (an atom slot) rather than by the running count.
  void item_at(std::uint64_t index) {
    // Leaves the running count alone, so a record should name its items either this way or through
    // item_read(), not both.
    out_.checkpoints.push_back({.level = 1, .item = index, .record = record_, .position = c_, .phase = 1});
  }
  // A hierarchy row: phase 0 at item level, carrying the row number.
  void row_begun(std::uint64_t row) {
    out_.checkpoints.push_back({.level = 1, .item = row, .record = record_, .position = c_, .phase = 0});
  }
  bool end_record() {
    out_.checkpoints.push_back({.level = 0, .item = 0, .record = record_, .position = c_, .phase = 2});
    return true;
  }

  // The list rule: elements while a digit starts one, each followed by an optional "," that is
  // consumed (so a "," before a non-digit is consumed and ends the list).
  template <class F>
  bool list(F&& element) {
    // An empty list succeeds with no items. The checkpoint is taken before the comma is consumed:
    // for "3,5" starting at offset 10, the positions are 11 and 13.
    while (digit_here()) {
      if (!element()) return false;
      item_read();
      if (!at(',')) break;
      ++c_;
    }
    return true;
  }

  // A number is appended only once it has been read, so a failing element leaves no placeholder in
  // `out`.
  bool numbers(std::vector<std::uint64_t>& out) {
    return list([&] {
      std::uint64_t v = 0;
      if (!number(v)) return false;
      out.push_back(v);
      return true;
    });
  }

  // "4.7" gives atom 4 and bond 7. The steps stop at the first failure, so the atom may be filled
  // while the bond is still 0.
  bool index_pair(CxIndexPair& p) { return number(p.atom) && expect('.') && number(p.bond); }

  // Chooses the procedure from the text at the cursor, which still stands on the first byte of the
  // record; each procedure skips its own prefix. There is no default case, so a compiler can warn
  // about a kind left out, and the return below the switch takes values that match no case.
  bool record() {
    switch (detail::classify_cx_record(s_, c_)) {
      case RecordKind::Coordinates:
        return coordinates();
      case RecordKind::AtomTexts:
        return atom_texts();
      case RecordKind::AtomProperties:
        return atom_properties();
      case RecordKind::BondPairs:
        return bond_pairs();
      case RecordKind::ZeroBonds:
        return zero_bonds();
      case RecordKind::Unsaturation:
        return unsaturation();
      case RecordKind::Radicals:
        return radicals();
      case RecordKind::StereoGroup:
        return stereo_group();
      case RecordKind::RingBondCounts:
        return ring_bond_counts();
      case RecordKind::SubstitutionCounts:
        return substitution_counts();
      case RecordKind::LinkNodes:
        return link_nodes();
      case RecordKind::SGroupHierarchy:
        return sgroup_hierarchy();
      case RecordKind::PolymerSGroup:
        return polymer_sgroup();
      case RecordKind::DataSGroup:
        return data_sgroup();
      case RecordKind::VariableAttachments:
        return variable_attachments();
      case RecordKind::Wedges:
        return wedges();
      case RecordKind::DoubleBondEither:
        return double_bond_stereo(0);
      case RecordKind::DoubleBondCis:
        return double_bond_stereo(1);
      case RecordKind::DoubleBondTrans:
        return double_bond_stereo(2);
      case RecordKind::Unrecognized:
        return unrecognized();
    }
    return unrecognized();
  }

  // The window is half open: {2, 5} admits atoms 2, 3 and 4. Without a window each atom is
  // admitted.
  bool in_window(std::size_t atom) const noexcept {
    return !window_ || (atom >= window_->start && atom < window_->end);
  }

  bool coordinates() {
    ++c_;  // "("
    auto& r = begin_record<CxCoordinates>();
    // Blocks number from 0. The counter moves on at the end of this procedure, after the whole
    // block has been read.
    r.ordinal = blocks_;
    bool third_component = false, raised = false;
    // "()" is a block with no points at all, whereas "(;)" holds two empty points, one on each
    // side of the separator.
    if (at(')')) {
      ++c_;
    } else {
      std::string item;
      // Counts slots, including empty ones and those outside the window, so a point's place in
      // `points` remains its atom number.
      for (std::size_t atom = 0;; ++atom) {
        item.clear();
        if (!text(";)", item)) return false;
        CxPoint p;
        // Set before the window test, so a caller can tell a point that was passed over from one
        // the text leaves empty.
        p.written = !item.empty();
        if (in_window(atom) && !item.empty()) {
          p.present = true;
          double* axes[3] = {&p.x, &p.y, &p.z};
          std::string_view rest = item;
          // Empty components keep their axis at 0: "1.5,,2" gives x 1.5, y 0, z 2. Text after a
          // third comma is not looked at.
          for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t comma = rest.find(',');
            const std::string_view component = rest.substr(0, comma);
            if (!component.empty()) {
              auto v = model::extract_numeric_property(component);
              // "nan" and "inf" read as numbers, but no coordinate may be either.
              if (!v || !std::isfinite(*v)) return fail_here("invalid CX coordinate");
              // A finite number can still be too large, so the range is tested separately, after
              // the test for finite values.
              if (!model::coordinate_in_range(*v))
                return fail_here("CX coordinate beyond the coordinate limit of 1e15");
              *axes[k] = *v;
              // Records that a z was written, even if it is zero; whether it is large enough to
              // matter is decided by `raised`.
              if (k == 2) third_component = true;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
          }
          raised = raised || std::fabs(p.z) > 0.001;
        }
        // Points outside the window are stored absent: the caller has no atom for them.
        r.points.push_back(p);
        // One item per slot, present or not, so the item number equals the atom number. The
        // position is that of the separator.
        item_read();
        if (at(';')) {
          ++c_;
          continue;
        }
        if (at(')')) {
          ++c_;
          break;
        }
        return fail_here("unterminated CX coordinate record");
      }
    }
    // Written z values alone do not make the block three-dimensional: "(0,0,0.0005;1,0,0)" stays
    // flat, while "(0,0,1.2)" does not. Points outside the window have no say, since their z stays
    // 0.
    r.three_d = third_component && raised;
    ++blocks_;
    return end_record();
  }

  bool atom_texts() {
    // The longer prefix must be tested first, because labels and values both start with "$". The
    // cursor then moves 5 bytes for "$_AV:" or 1 for "$".
    const bool values = keyword("$_AV:");
    c_ += values ? 5 : 1;
    // Lets one loop fill either record type. The pointer stays valid because no other record is
    // appended before the loop ends.
    std::vector<std::optional<std::string>>* texts = nullptr;
    if (values) {
      texts = &begin_record<CxAtomValues>(false).values;
    } else {
      texts = &begin_record<CxAtomLabels>(false).labels;
    }
    // Only filled slots are items, each named by its atom.
    for (;;) {
      std::string item;
      if (!text(";$", item)) return false;
      // Guards the read of s_[c_] below, which takes the byte at the cursor to be a ";" or the
      // closing "$".
      if (c_ >= n_) return fail_here("unterminated CX atom record");
      const bool filled = !item.empty();
      texts->push_back(filled ? std::optional<std::string>(std::move(item)) : std::nullopt);
      // For "$A;;B$" the list holds A, nothing, B, and the item checkpoints carry 0 and 2. Empty
      // slots still take a place in the list, which keeps places and atom numbers aligned.
      if (filled) item_at(texts->size() - 1);
      const bool last = s_[c_] == '$';
      ++c_;
      if (last) break;
    }
    return end_record();
  }

  bool atom_properties() {
    c_ += 9;  // "atomProp:"
    auto& r = begin_record<CxAtomProperties>(false);
    for (;;) {
      if (c_ >= n_) return fail_here("unterminated CX atomProp record");
      // A comma ends the record and belongs to it, while a bar ends it but is left in place for
      // run() to find.
      if (at(',')) {
        ++c_;
        break;
      }
      if (at('|')) break;
      // An entry starts with its atom number. A sign or a letter passed over would let the digits
      // after it name another atom ("-1" atom 1), so it is refused as no number.
      CxAtomProperty e;
      if (!number(e.atom) || !expect('.')) return false;
      // In "0.p.v:1.q.w" the name stops at the second ".", the value "v" at ":", and that ":" is
      // skipped below, so the next turn starts at atom 1.
      if (!text(".", e.name)) return false;
      // An entry without a name is dropped with its value, which would otherwise be read as bytes
      // between entries.
      if (!e.name.empty() || at('.')) {
        if (!expect('.') || !text(":|,", e.value)) return false;
        // An empty value drops the entry without failing the block, and it takes no item number.
        if (!e.name.empty() && !e.value.empty()) {
          r.entries.push_back(std::move(e));
          item_read();  // only kept entries are items
        }
      }
      if (c_ < n_ && !at(',') && !at('|')) ++c_;  // normally the ":" before the next entry
    }
    return end_record();
  }

  bool bond_pairs() {
    // The letter must be read before the cursor passes it; it is the only thing that separates the
    // two kinds.
    const std::uint8_t kind = s_[c_] == 'C' ? 0 : 1;
    ++c_;
    auto& r = begin_record<CxBondPairs>(false);
    r.kind = kind;
    if (!expect(':')) return false;
    // The pair is added before it is read, so a pair that fails stays in the record as far as it
    // was filled.
    if (!list([&] { return index_pair(r.pairs.emplace_back()); })) return false;
    return end_record();
  }

  bool zero_bonds() {
    ++c_;
    auto& r = begin_record<CxZeroBonds>(false);
    if (!expect(':') || !numbers(r.bonds)) return false;
    return end_record();
  }

  bool unsaturation() {
    ++c_;
    auto& r = begin_record<CxUnsaturation>();
    // Running out of text right after the letter gets a message of its own instead of the one for
    // a missing ':'.
    if (c_ >= n_) return fail_here("unterminated CX index list");
    if (!expect(':') || !numbers(r.atoms)) return false;
    return end_record();
  }

  bool radicals() {
    auto& r = begin_record<CxRadicals>(false);
    // The list rule consumes the comma before the next "^", which is how "^1:0,^5:2" stays one
    // record: atom 0 with 1 electron, atom 2 with 3. Item numbers run on across the groups.
    while (at('^')) {
      ++c_;
      if (c_ >= n_ || s_[c_] < '1' || s_[c_] > '7') return fail_here("invalid CX radical marker");
      const char marker = s_[c_++];
      // Marker 1 means one electron, 2 to 4 mean two, and 5 to 7 mean three; the check above has
      // ruled out the rest.
      const std::uint8_t electrons = marker == '1' ? 1 : marker <= '4' ? 2 : 3;
      if (!expect(':')) return false;
      if (!list([&] {
            CxRadical e{.atom = 0, .electrons = electrons};
            if (!number(e.atom)) return false;
            r.entries.push_back(e);
            return true;
          }))
        return false;
      if (c_ >= n_) return fail_here("unterminated CX radical record");
    }
    return end_record();
  }

  bool stereo_group() {
    const char k = s_[c_++];
    auto& r = begin_record<CxStereoGroup>();
    r.kind = k == 'a' ? 0 : k == 'o' ? 1 : 2;
    // The number is optional, so "o:" keeps number 0. After "a" no digit is accepted: "a1:" fails
    // at the "1", where ':' is expected.
    if (k != 'a' && digit_here() && !number(r.number)) return false;
    if (!expect(':') || !numbers(r.atoms)) return false;
    return end_record();
  }

  // An atom number, ":" and "*" or a number: the entries of ring-bond and substitution counts.
  bool query_count(CxQueryCount& e, std::string_view missing_colon) {
    if (!number(e.atom)) return false;
    // Tested ahead of expect() so that the end of the text is reported in the caller's own words.
    if (c_ >= n_) return fail_here(missing_colon);
    if (!expect(':')) return false;
    if (at('*')) {
      ++c_;
      e.kind = 2;
      return true;
    }
    return number(e.value);
  }

  bool ring_bond_counts() {
    if (!keyword("rb:")) return fail_here("invalid CX ring-bond record");
    c_ += 3;
    auto& r = begin_record<CxRingBondCounts>();
    return list([&] {
             // Added before reading, so a refused entry remains the last one in the record. The
             // reference holds because nothing else is appended during this element.
             CxQueryCount& e = r.entries.emplace_back();
             if (!query_count(e, "expected ':' before CX ring-bond count")) return false;
             if (e.kind == 2) return true;
             // "rb:0:2,1:4,2:*" gives kind 0 with value 2, kind 1 with value 4, and kind 2 with
             // value 0. A count such as 1 or 5 ends the pass and also leaves a diagnostic line.
             if (e.value == 4) {
               e.kind = 1;
             } else if (e.value != 0 && e.value != 2 && e.value != 3) {
               out_.diagnostic = "unrecognized rb value: " + std::to_string(e.value) + "\n";
               return fail_here("unrecognized CX ring-bond count");
             }
             return true;
           }) &&
           end_record();
  }

  bool substitution_counts() {
    if (!keyword("s:")) return fail_here("invalid CX substitution record");
    c_ += 2;
    auto& r = begin_record<CxSubstitutionCounts>();
    // Unlike ring-bond counts, values are not restricted here, and a 4 keeps kind 0.
    return list([&] { return query_count(r.entries.emplace_back(), "expected ':' before CX substitution count"); }) &&
           end_record();
  }

  bool link_nodes() {
    if (!keyword("LN:")) return fail_here("invalid CX link-node record");
    c_ += 3;
    auto& r = begin_record<CxLinkNodes>();
    return list([&] {
             CxLinkNode& e = r.entries.emplace_back();
             if (!number(e.atom)) return false;
             if (!at(':')) return fail_here("expected ':' in CX link node");
             ++c_;
             if (!number(e.minimum)) return false;
             if (!at('.')) return fail_here("expected '.' in CX link node");
             ++c_;
             if (!number(e.maximum)) return false;
             if (at('.')) {
               ++c_;
               std::uint64_t first = 0, second = 0;
               if (!number(first)) return false;
               if (c_ < n_) ++c_;  // the separator, written "."
               if (!number(second)) return false;
               e.outer_atoms = std::pair{first, second};
             }
             return true;
           }) &&
           end_record();
  }

  bool sgroup_hierarchy() {
    if (!keyword("SgH:")) return fail_here("invalid CX SGroup hierarchy record");
    c_ += 4;
    auto& r = begin_record<CxSGroupHierarchy>();
    // A row opens with its parent (a row checkpoint) and commits each child as an item, the items
    // counted across the record.
    while (digit_here()) {
      CxHierarchyEntry& e = r.entries.emplace_back();
      if (!number(e.parent) || !expect(':')) return false;
      // Comes after the parent and its ':' are read, so the checkpoint points at the first child.
      // In "1:0.2,3:4" the rows are 0 and 1 and the children are items 0, 1 and 2.
      row_begun(r.entries.size() - 1);
      for (;;) {
        // Runs at least once, so a row without a child is a failure and not an empty row.
        if (!number(e.children.emplace_back())) return false;
        item_read();
        if (!at('.')) break;
        ++c_;
      }
      if (!at(',')) break;
      ++c_;
    }
    return end_record();
  }

  bool polymer_sgroup() {
    if (!keyword("Sg:")) return fail_here("invalid CX polymer SGroup record");
    c_ += 3;
    auto& r = begin_record<CxPolymerSGroup>();
    if (!text(":", r.type)) return false;
    if (c_ < n_) ++c_;
    if (!accepted_polymer_type(r.type)) return fail_here("unknown CX polymer SGroup type");
    if (!numbers(r.atoms)) return false;
    // The fields nest because each can appear only after the ones before it. An empty field still
    // needs its colon: in "Sg:n:1,2::ht" the subscript is empty and "ht" is the superscript, which
    // becomes item 2 after the two atoms.
    if (at(':')) {
      ++c_;
      if (!text(":|", r.subscript)) return false;
      if (!r.subscript.empty()) item_read();
      if (at(':')) {
        ++c_;
        // A comma ends the superscript but not the subscript, which may contain one.
        if (!text(":|,", r.superscript)) return false;
        if (!r.superscript.empty()) item_read();
        if (at(':')) {
          ++c_;
          if (!numbers(r.head_bonds)) return false;
          if (at(':')) {
            ++c_;
            if (!numbers(r.tail_bonds)) return false;
          }
        }
      }
    }
    return end_record();
  }

  bool data_sgroup() {
    if (!keyword("SgD:")) return fail_here("invalid CX data SGroup record");
    c_ += 4;
    auto& r = begin_record<CxDataSGroup>();
    // The atoms are not items here: the five fields are items 0 to 4 and the coordinates item 5.
    while (digit_here()) {
      if (!number(r.atoms.emplace_back())) return false;
      if (!at(',')) break;
      ++c_;
    }
    // The ":" after the atoms is skipped as one byte, whatever it is; the byte of a multi-byte
    // character would leave the rest of it to start the field name, which is then no text.
    if (c_ < n_ && static_cast<unsigned char>(s_[c_]) >= 0x80) return fail_here("invalid CX data SGroup record");
    if (c_ < n_) ++c_;
    // The pointers are in text order, and that order sets the item numbers.
    for (std::string* field : {&r.field_name, &r.data_fields, &r.query_op, &r.field_info, &r.field_tag}) {
      if (c_ >= n_) return fail_here("parse_data_sgroup_attr: first >= last");
      // A bar at the start of a field is not consumed, so this field and those after it stay
      // empty. They are still counted, which keeps the coordinates at item 5.
      if (!at('|')) {
        if (!text(":", *field)) return false;
        if (c_ < n_) ++c_;
      }
      item_read();
    }
    if (at('(')) {
      ++c_;
      std::string coords;
      if (!text(")", coords)) return false;
      if (c_ < n_) ++c_;
      // Kept as text without the parentheses; the numbers in it are not read here.
      r.coordinates = std::move(coords);
      item_read();
    }
    return end_record();
  }

  bool variable_attachments() {
    if (!keyword("m:")) return fail_here("invalid CX variable-attachment record");
    c_ += 2;
    auto& r = begin_record<CxVariableAttachments>();
    // Two items per row: its attachment atom, then its endpoints.
    while (digit_here()) {
      // "m:5:1.2,6:3" gives centre 5 with 1 and 2, then centre 6 with 3, and items 0 to 3.
      CxAttachmentGroup& g = r.groups.emplace_back();
      if (!number(g.centre)) return false;
      if (!at(':')) return fail_here("improperly formatted m: block");
      ++c_;
      item_read();
      for (;;) {
        if (!number(g.attachments.emplace_back())) return false;
        if (!at('.')) break;
        ++c_;
      }
      item_read();
      if (!at(',')) break;
      ++c_;
    }
    return end_record();
  }

  // Searches from the byte after the cursor and falls back to the end of the text, so the result
  // can serve as a bound either way.
  std::size_t next_bar() const noexcept {
    const std::size_t bar = s_.find('|', c_ + 1);
    return bar == std::string_view::npos ? n_ : bar;
  }

  bool wedges() {
    // The text may run on past the block, so the marker and its colon are looked for only before
    // the next bar.
    const std::size_t bar = next_bar();
    if (c_ + 1 >= bar) return fail_here("invalid CX wedge record");
    const char marker = s_[c_ + 1];
    std::uint8_t mark = 0, direction = 0;
    std::size_t after = 0;
    switch (marker) {
      case ':':
        mark = 2, direction = 0, after = c_ + 2;
        break;
      case 'U':
        mark = 1, direction = 1, after = c_ + 3;
        break;
      case 'D':
        mark = 3, direction = 2, after = c_ + 3;
        break;
      default:
        return fail_here("invalid CX wedge marker");
    }
    if (marker != ':' && (c_ + 2 >= bar || s_[c_ + 2] != ':')) return fail_here("invalid CX wedge record");
    // The cursor moves only after the prefix has been checked, so the failures above report the
    // start of the record.
    c_ = after;
    auto& r = begin_record<CxWedges>();
    // Pairs cannot run past the bar: it is neither a digit nor a separator.
    return list([&] {
             CxIndexPair p;
             if (!index_pair(p)) return false;
             // The entry is added only once its pair is complete, with the mark and direction
             // taken from the shared prefix.
             r.entries.push_back({.atom = p.atom, .bond = p.bond, .mark = mark, .direction = direction});
             return true;
           }) &&
           end_record();
  }

  bool double_bond_stereo(std::uint8_t mode) {
    const std::size_t bar = next_bar();
    // The cut view starts at offset 0 of the text, so `colon` is an offset into the whole text.
    // Going to the colon skips "ctu:", "c:" and "t:" alike, as `mode` already tells them apart.
    const std::size_t colon = s_.substr(0, bar).find(':', c_);
    if (colon == std::string_view::npos) return fail_here("invalid CX double-bond stereo record");
    c_ = colon + 1;
    auto& r = begin_record<CxDoubleBondStereo>();
    r.mode = mode;
    return numbers(r.bonds) && end_record();
  }

  bool unrecognized() {
    const std::size_t start = c_;
    // Takes at least one byte before testing, so run() moves forward even where no record starts.
    // The run then grows until a bar or the start of a known record.
    do {
      ++c_;
    } while (c_ < n_ && s_[c_] != '|' && detail::classify_cx_record(s_, c_) == RecordKind::Unrecognized);
    // Added without begin_record(), so the run leaves no checkpoints and does not change the
    // current record or item count.
    out_.records.emplace_back(CxUnrecognized{std::string(s_.substr(start, c_ - start))});
    return true;
  }

  std::string_view s_;
  std::size_t n_;
  std::optional<CxAtomWindow> window_;
  CxExtensions& out_;
  // The cursor, shared by all procedures and moved by the scan helpers too. It is a byte offset
  // into the text.
  std::size_t c_ = 0;
  std::uint32_t blocks_ = 0;
  std::uint64_t record_ = 0;
  std::uint64_t item_ = 0;
  // Meaningful only after a procedure has returned false.
  ScanFailure failure_{};
};

}  // namespace

CxExtensions parse_cx_extensions(std::string_view text, std::optional<CxAtomWindow> window) {
  CxExtensions out;
  // The reader lasts for this statement only; the texts it kept are copies owned by `out`.
  Reader(text, window, out).run();
  return out;
}

}  // namespace quillmere::cx
