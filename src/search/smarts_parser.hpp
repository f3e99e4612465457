// SMARTS parser internals: the parse events made from scanner tokens, the cursor the grammar walks
// them with, and the entry points of the grammar and the atom parser. Private to the search library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_scan.hpp"

namespace quillmere::search::detail {

enum class EventKind : std::uint8_t {
  ElementSymbol,
  AromaticSymbol,
  SimpleAtom,
  BadByte,
  BracketAtom,
  BondSymbol,
  BranchOpen,
  BranchClose,
  RingDigit,
  RingNumber,
  AndOperator,
  SemicolonOperator,
  OrOperator,
  NotOperator,
  ComponentSeparator,
  EndOfText,
};

enum class BondForm : std::uint8_t { Symbol, DativeRight, DativeLeft };

/// A scanner token kept inside a bracket atom (aromatic symbols and "*", "A", "a"), its offset
/// relative to the start of the bracket text.
struct BracketSubToken {
  SmartsTokenKind kind = SmartsTokenKind::AromaticElement;
  std::uint8_t payload = 0;
  std::uint64_t offset = 0;
  std::string_view text{};

  friend bool operator==(const BracketSubToken&, const BracketSubToken&) = default;
};

struct Event {
  EventKind kind = EventKind::EndOfText;
  std::uint8_t byte = 0;  // SimpleAtom and BondSymbol symbol, BadByte byte, RingDigit value
  BondForm form = BondForm::Symbol;
  std::uint32_t ring = 0;       // RingNumber
  std::uint64_t offset = 0;     // first token's byte offset in the source (for the byte in errors)
  std::uint64_t position = 0;   // first token's position (what errors report)
  std::string_view text{};      // element symbol, or the bracket text between "[" and "]"
  std::uint32_t sub_begin = 0;  // BracketAtom: its sub-tokens in EventList::sub_tokens
  std::uint32_t sub_count = 0;
  std::uint8_t atomic_number = 0;  // ElementSymbol and AromaticSymbol: `simple_atom_number` of the text

  friend bool operator==(const Event&, const Event&) = default;
};

struct EventList {
  std::vector<Event> events;
  std::vector<BracketSubToken> sub_tokens;
  std::size_t atom_events = 0;  // element, aromatic and simple symbols and bracket atoms
  std::size_t ring_events = 0;  // ring digits and ring numbers

  friend bool operator==(const EventList&, const EventList&) = default;
};

/// The events of one recursive SMARTS, read with the text around it: those `read_smarts_events_direct`
/// makes of the part between "$(" and its ")" on its own. `offset` is where the "$" stands in the
/// enclosing text, `length` the part's.
struct RecursivePartEvents {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  EventList events;
};

/// The recursive SMARTS read with one text, in text order; the first `count` are this text's (the
/// lists after them keep their room for the next).
struct RecursiveParts {
  std::vector<RecursivePartEvents> parts;
  std::size_t count = 0;
};

/// The atomic number an atom written outside brackets stands for: an organic-subset symbol for
/// `ElementSymbol`, a one-letter aromatic symbol for `AromaticSymbol`; 0 for any other text.
[[nodiscard]] std::uint8_t simple_atom_number(EventKind kind, std::string_view text) noexcept;

/// Reads the usual texts straight into events, without the token list: exactly the events that
/// `scan_smarts_tokens_into` and `parse_smarts_token_stream` would make, recursive SMARTS inside
/// brackets included. False, with `events` in no particular state, for a text the two stages would
/// fail on or need their context stack for (a bracket or parenthesis directly inside a bracket, a
/// line feed, a byte or token that cannot stand at top level, a malformed ring number, an unclosed
/// bracket or recursive SMARTS); those take the two stages, which report what is wrong.
/// The recursive SMARTS directly inside its brackets are read once, with the text: their events go
/// to `parts` when it is given (emptied first), for the grammar to take rather than read them again.
[[nodiscard]] bool read_smarts_events_direct(std::string_view text, SmartsScanRange range, EventList& events,
                                             RecursiveParts* parts = nullptr);

/// Rewrites a token list (beginning with `Start`) into parse events: one event per bracket atom and
/// per ring number, top-level bond symbols unified. Tokens that cannot stand at top level fail with
/// `UnexpectedCharacter`. `events` is emptied first; its capacity is kept.
[[nodiscard]] Result<void, errors::SmartsParseError> parse_smarts_token_stream(std::string_view source,
                                                                               std::span<const SmartsToken> tokens,
                                                                               EventList& events);

/// `scan_smarts_tokens` into a caller's buffers, which keep their capacity between texts.
[[nodiscard]] Result<void, errors::SmartsParseError> scan_smarts_tokens_into(std::string_view text,
                                                                             SmartsScanRange range,
                                                                             std::vector<SmartsToken>& tokens,
                                                                             std::vector<std::uint8_t>& stack);

/// One end of a ring bond, recorded where its number was written.
struct RingEnd {
  // User-provided, so a new end in the list gets its members set rather than the whole row zeroed
  // first (a block fill that costs more than the members).
  RingEnd() noexcept {}  // NOLINT(modernize-use-equals-default)

  std::uint32_t ring = 0;
  types::BondDirection direction = types::BondDirection::None;
  std::optional<model::BondPredicateTree> predicate{};  // none for an unwritten bond
  types::BondOrder order = types::BondOrder::Unspecified;
  bool unspecified = true;
  std::size_t depth = 1;  // of the predicate tree
  bool has_cx_index = false;
  std::uint32_t cx_index = 0;
  std::uint64_t atom = 0;
  std::size_t closure = 0;  // its entry in the state's ring-closure list
};

/// Whether each ring number has had an odd number of ends so far: bits for the numbers below 128,
/// which is every digit and every "%nn", and a set of the odd ones for the rest.
class RingEndParity {
 public:
  /// Counts one more end of `ring`; true when it had an odd number before.
  bool flip(std::uint32_t ring) {
    if (ring < 128) {
      std::uint64_t& word = small_[ring >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (ring & 63);
      const bool odd = (word & bit) != 0;
      word ^= bit;
      return odd;
    }
    if (large_.erase(ring) != 0) return true;
    large_.insert(ring);
    return false;
  }

 private:
  std::array<std::uint64_t, 2> small_{};
  std::set<std::uint32_t> large_;
};

/// The grammar's position in one event list. Nested parses of recursive SMARTS share the bond
/// counter (so their bonds take CX numbers of the enclosing text) and add to `depth`.
struct ParseCursor {
  const EventList* list = nullptr;
  std::size_t index = 0;
  std::string_view source{};
  std::uint32_t* bond_counter = nullptr;
  std::vector<RingEnd> ring_ends{};  // in the order their numbers were written
  RingEndParity ring_end_parity{};
  std::vector<std::uint64_t> ring_order{};  // working lists of the ring resolution
  std::vector<std::uint64_t> pair_slots{};
  std::size_t depth = 0;            // nesting already used by the enclosing text
  std::uint64_t origin = 0;         // where this text's positions start in the outermost text
  RecursiveParts* parts = nullptr;  // the recursive SMARTS read with the text, if any
  std::size_t next_part = 0;        // the first of them not yet taken

  [[nodiscard]] const Event& event() const noexcept;  // EndOfText past the end
  [[nodiscard]] const Event& event_at(std::size_t i) const noexcept;
};

/// Converts to a row default-initialised where it is made: `rows.emplace_back(DefaultInitialized{})`
/// builds the row in place with only its members' initialisers, where `emplace_back()` would
/// value-initialise it, which g++ does by clearing the whole row (120 or 184 bytes) with `rep stos`
/// before the members are set.
struct DefaultInitialized {
  template <class Row>
  operator Row() const noexcept(std::is_nothrow_default_constructible_v<Row>) {  // NOLINT: converts to any row
    Row row;
    return row;
  }
};

/// Parses the whole event list into `state`, which is emptied first (its lists keep their capacity).
[[nodiscard]] Result<void, errors::SmartsParseError> parse_smarts_graph(ParseCursor& cursor, SmartsParseState& state);

/// The working lists of reading one text: tokens, events, the parse state and the ring resolution's
/// lists, kept between texts so reading many small patterns does not allocate them each time.
struct TextScratch {
  std::vector<SmartsToken> tokens;
  std::vector<std::uint8_t> stack;
  EventList events;
  SmartsParseState state;
  std::vector<RingEnd> ring_ends;
  std::vector<std::uint64_t> ring_order;
  std::vector<std::uint64_t> pair_slots;
  RecursiveParts parts;
};

/// This thread's scratch of one nesting level (a recursive SMARTS is read while the enclosing
/// text's events and state are still in use), emptied when the lease ends.
class ScratchLease {
 public:
  explicit ScratchLease(std::size_t depth);
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease();
  TextScratch& operator*() const noexcept { return *scratch_; }

 private:
  TextScratch* scratch_;
};

/// Scans `range` of one text and parses it into `scratch.state`. `origin` is where the text's
/// positions start in the outermost text.
/// `read`, when given, holds the events of the text already (read with the enclosing text); they are
/// taken into the scratch rather than read again.
[[nodiscard]] Result<void, errors::SmartsParseError> parse_smarts_text_into(
    std::string_view text, SmartsScanRange range, std::uint32_t& bond_counter, std::size_t depth, std::uint64_t origin,
    TextScratch& scratch, EventList* read = nullptr);

/// `parse_smarts_text_into` with a state of its own.
[[nodiscard]] Result<SmartsParseState, errors::SmartsParseError> parse_smarts_text(
    std::string_view text, SmartsScanRange range, std::uint32_t& bond_counter, std::size_t depth, std::uint64_t origin);

/// Consumes one atom event and appends its row to `rows` (its id is the caller's; a failure may leave
/// a row begun); returns the depth of its predicate tree.
[[nodiscard]] Result<std::size_t, errors::SmartsParseError> parse_smarts_atom(ParseCursor& cursor,
                                                                              std::vector<model::QueryAtom>& rows);

/// Makes a new row the atom of element `z`, aromatic or not: an atom type for an aromatic or
/// organic-subset element, else the atomic number.
void set_element(model::QueryAtom& atom, std::uint8_t z, bool aromatic);

/// The error for a place where `context` was expected: `UnexpectedEnd` at the end of the events,
/// else `UnexpectedCharacter` at the current event.
[[nodiscard]] errors::SmartsParseError expected_token_error(const ParseCursor& cursor, std::string_view context);

/// The one error of input nested deeper than `k_smarts_nesting_limit`.
[[nodiscard]] errors::SmartsParseError nesting_error(std::optional<std::uint64_t> position);
[[nodiscard]] bool is_nesting_error(const errors::SmartsParseError& e);

/// Joins two trees under And (`any` false) or Or; `Any` counts as true and Not(Any) as false, and a
/// constant side decides or drops out as the logic says. Otherwise a node of two children.
[[nodiscard]] model::AtomPredicateTree combine_atom_predicates(model::AtomPredicateTree left,
                                                               model::AtomPredicateTree right, bool any);
[[nodiscard]] model::BondPredicateTree combine_bond_predicates(model::BondPredicateTree left,
                                                               model::BondPredicateTree right, bool any);
/// The depth of `combine_atom_predicates`' result from its operands' depths: a constant side adds no
/// level, so "[0*]" counts as deep as "[0]", the text the writer gives for it.
[[nodiscard]] std::size_t combined_atom_depth(const model::AtomPredicateTree& left, std::size_t left_depth,
                                              const model::AtomPredicateTree& right, std::size_t right_depth,
                                              bool any) noexcept;
/// Whether `combine_atom_predicates` gives the right tree alone (a constant decided the join).
[[nodiscard]] bool atom_join_keeps_right_alone(const model::AtomPredicateTree& left,
                                               const model::AtomPredicateTree& right, bool any) noexcept;

/// How far an assembled graph is checked: a caller's state in full, the grammar's own state (whose
/// rows, ids and neighbour lists are consistent by construction) only as far as the assembly needs.
enum class StateOrigin : std::uint8_t { Caller, Grammar };

/// Builds the graph of a state in `g` (a new graph), with the working properties written onto the rows
/// only when asked for (the driver leaves them out when its clean-up would remove them again). Takes
/// the atoms and the bond predicates; the rest of the state stays.
[[nodiscard]] Result<void, errors::SmartsParseError> assemble_query_graph(SmartsParseState& state,
                                                                          bool working_properties, StateOrigin origin,
                                                                          model::QueryGraph& g);
[[nodiscard]] Result<void, errors::SmartsParseError> adjust_chirality(SmartsParseState& state, bool working_properties,
                                                                      StateOrigin origin, model::QueryGraph& g);

/// Rows removed from a query graph, with the old-to-new tables of the rows that stay.
struct QueryRowEdit {
  std::vector<std::uint64_t> removed_atoms;  // sorted, unique
  std::vector<std::uint8_t> atom_removed;
  std::vector<std::uint8_t> bond_removed;
  model::IndexRemap remap;
  std::vector<std::uint64_t> retained_bonds;
};

/// Fills the remap, the removed bonds (those with a removed end) and the retained bonds from
/// `atom_removed`, and checks the remap.
[[nodiscard]] Result<void, errors::RowMappingError> complete_row_edit(const model::QueryGraph& graph,
                                                                      QueryRowEdit& edit);

/// The substance groups that keep every member, renumbered; a group that loses one is dropped with
/// its descendants.
[[nodiscard]] Result<std::vector<model::SubstanceGroup>, errors::SmartsParseError> prune_query_substance_groups(
    const model::QueryGraph& graph, const QueryRowEdit& edit);
/// The stereo groups without their removed members, renumbered; groups left empty are dropped.
[[nodiscard]] Result<std::vector<model::StereoGroup>, errors::SmartsParseError> prune_query_stereo_groups(
    const model::QueryGraph& graph, const QueryRowEdit& edit);

/// The query-hydrogen merge at a nesting depth (recursive SMARTS are merged one level deeper).
[[nodiscard]] Result<void, errors::SmartsParseError> merge_hydrogens_at(model::QueryGraph& graph, std::size_t depth);

}  // namespace quillmere::search::detail
