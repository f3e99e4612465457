// CX replay: the reader's checkpoint log walked against a parsed SMARTS, each record or item handed
// to its lowering exactly when the log says it was committed.
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "cx_lowering.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/search/cx_query.hpp"

namespace quillmere::search {
namespace {

using detail::CxSGroupParent;
using errors::CxLoweringError;
using errors::SmartsParseError;
using model::QueryGraph;
using types::PropertyText;

// Replays a log of checkpoints against a query graph, so that the graph receives what the reader
// had committed, even when the block broke off midway. Each checkpoint names a record, whose type
// decides its route: kinds with begin, item and completion steps go through a per-kind track,
// coordinates and group hierarchies through staging of their own, and the rest item by item.
// Checkpoints out of sequence are errors, and the caller's cursor follows the position being
// replayed. Once the log ends, staged work still open is committed; a complete block then gets the
// label pass, while an incomplete one has its diagnostic sent out as a warning.
SmartsParseError cx_error(std::string_view text) { return SmartsParseError::CxSmiles{std::string(text)}; }
SmartsParseError lowering(CxLoweringError e) { return SmartsParseError::CxLowering{std::move(e)}; }

// The record kinds whose items are counted between a begin and a completion.
enum class Discipline : std::uint8_t {
  // The enumerators serve as indices into `k_texts` and the replay's tracks, so their order must
  // match the rows of that table.
  DataSGroup,
  EnhancedStereo,
  LinkNode,
  PolymerSGroup,
  VariableAttachment,
  Wedge,
  DoubleBondStereo,
  QueryConstraint,
};
// Sizes both the text table and the track array, so it has to grow along with the enumeration.
constexpr std::size_t k_disciplines = 8;

struct DisciplineText {
  // The rows of `k_texts` are filled by position, so changing the order of these fields would
  // silently swap messages.
  std::string_view invalid_begin, no_index, before_begin, out_of_order, beyond, completion_before_begin, count_differs;
};

// One row per discipline; an empty `beyond` means an item past the record reads as out of order.
constexpr std::array<DisciplineText, k_disciplines> k_texts{{
    {"CX data SGroup progress has an invalid begin checkpoint", "CX data SGroup item checkpoint has no field index",
     "CX data SGroup item has no begin checkpoint", "CX data SGroup field checkpoints are out of order", "",
     "CX data SGroup completion has no begin checkpoint", "CX data SGroup completion does not match parsed fields"},
    {"CX enhanced-stereo progress has an invalid begin checkpoint",
     "CX enhanced-stereo item checkpoint has no item index", "CX enhanced-stereo item has no begin checkpoint",
     "CX enhanced-stereo item checkpoints are out of order", "",
     "CX enhanced-stereo completion has no begin checkpoint",
     "CX enhanced-stereo completion does not match committed indices"},
    {"CX link-node progress has an invalid begin checkpoint", "CX link-node item checkpoint has no item index",
     "CX link-node item has no begin checkpoint", "CX link-node item checkpoints are out of order", "",
     "CX link-node completion has no begin checkpoint", "CX link-node completion does not match committed items"},
    {"CX polymer SGroup progress has an invalid begin checkpoint",
     "CX polymer SGroup item checkpoint has no field index", "CX polymer SGroup item has no begin checkpoint",
     "CX polymer SGroup field checkpoints are out of order", "", "CX polymer SGroup completion has no begin checkpoint",
     "CX polymer SGroup completion does not match parsed fields"},
    {"CX variable-attachment progress has an invalid begin checkpoint",
     "CX variable-attachment item checkpoint has no field index", "CX variable-attachment item has no begin checkpoint",
     "CX variable-attachment item checkpoints are out of order", "CX variable-attachment item references a missing row",
     "CX variable-attachment completion has no begin checkpoint",
     "CX variable-attachment completion does not match parsed rows"},
    {"CX wedge progress has an invalid begin checkpoint", "CX wedge item checkpoint has no pair index",
     "CX wedge item has no begin checkpoint", "CX wedge item checkpoints are out of order",
     "CX wedge item references a missing pair", "CX wedge completion has no begin checkpoint",
     "CX wedge completion does not match parsed pairs"},
    {"CX double-bond stereo progress has an invalid begin checkpoint",
     "CX double-bond stereo item checkpoint has no bond index", "CX double-bond stereo item has no begin checkpoint",
     "CX double-bond stereo item checkpoints are out of order", "CX double-bond stereo item references a missing bond",
     "CX double-bond stereo completion has no begin checkpoint",
     "CX double-bond stereo completion does not match parsed bonds"},
    {"CX query-constraint progress has an invalid begin checkpoint",
     "CX query-constraint item checkpoint has no item index", "CX query-constraint item has no begin checkpoint",
     "CX query-constraint item checkpoints are out of order", "",
     "CX query-constraint completion has no begin checkpoint",
     "CX query-constraint completion does not match committed items"},
}};

// An empty result sends the record to the coordinate, hierarchy or per-item path in `step`.
std::optional<Discipline> discipline_of(const cx::CxRecord& r) {
  if (std::holds_alternative<cx::CxDataSGroup>(r)) return Discipline::DataSGroup;
  if (std::holds_alternative<cx::CxStereoGroup>(r)) return Discipline::EnhancedStereo;
  if (std::holds_alternative<cx::CxLinkNodes>(r)) return Discipline::LinkNode;
  if (std::holds_alternative<cx::CxPolymerSGroup>(r)) return Discipline::PolymerSGroup;
  if (std::holds_alternative<cx::CxVariableAttachments>(r)) return Discipline::VariableAttachment;
  if (std::holds_alternative<cx::CxWedges>(r)) return Discipline::Wedge;
  if (std::holds_alternative<cx::CxDoubleBondStereo>(r)) return Discipline::DoubleBondStereo;
  // These three kinds share one discipline, and so one track: while a record of one of them is
  // open, another cannot begin.
  if (std::holds_alternative<cx::CxUnsaturation>(r) || std::holds_alternative<cx::CxRingBondCounts>(r) ||
      std::holds_alternative<cx::CxSubstitutionCounts>(r))
    return Discipline::QueryConstraint;
  return std::nullopt;
}

// The items a completed record of a tracked kind has committed.
std::uint64_t expected_items(const cx::CxRecord& r) {
  // A completion is accepted just when the items counted since the begin equal this number.
  return std::visit(
      []<class R>(const R& rec) -> std::uint64_t {
        // Items 0 to 4 are present in any data group; stored coordinates add a sixth.
        if constexpr (std::is_same_v<R, cx::CxDataSGroup>) return rec.coordinates ? 6 : 5;
        if constexpr (std::is_same_v<R, cx::CxStereoGroup>) return rec.atoms.size();
        if constexpr (std::is_same_v<R, cx::CxLinkNodes>) return rec.entries.size();
        // Subscript and superscript count as one item apiece if not empty. Three atoms, one head
        // bond, two tail bonds and a subscript make 3 + 1 + 2 + 1 = 7.
        if constexpr (std::is_same_v<R, cx::CxPolymerSGroup>)
          return rec.atoms.size() + rec.head_bonds.size() + rec.tail_bonds.size() + (rec.subscript.empty() ? 0 : 1) +
                 (rec.superscript.empty() ? 0 : 1);
        // A row takes two items: one checks its attachment atom, the next lowers it.
        if constexpr (std::is_same_v<R, cx::CxVariableAttachments>) return 2 * rec.groups.size();
        if constexpr (std::is_same_v<R, cx::CxWedges>) return rec.entries.size();
        if constexpr (std::is_same_v<R, cx::CxDoubleBondStereo>) return rec.bonds.size();
        if constexpr (std::is_same_v<R, cx::CxUnsaturation>) return rec.atoms.size();
        if constexpr (std::is_same_v<R, cx::CxRingBondCounts> || std::is_same_v<R, cx::CxSubstitutionCounts>)
          return rec.entries.size();
        return 0;
      },
      r);
}

struct Checkpoint {
  // Empty when the checkpoint speaks of the record as a whole. It tells a hierarchy's begin from
  // the start of one of its parent rows, both of which have kind 0.
  std::optional<std::uint64_t> item;
  std::uint64_t record = 0;
  std::uint8_t kind = 0;  // 0 begin (a hierarchy row when it has an item), 1 item, 2 completion
};

Checkpoint read_checkpoint(const cx::CxCheckpoint& c) {
  Checkpoint out;
  out.record = c.record;
  out.kind = c.phase;
  // The raw item is taken over at level 1 alone; at other levels its value is ignored.
  if (c.level == 1) out.item = c.item;
  return out;
}

// Progress of one discipline: `current` is the index of the record last begun, and `counter` is
// both the number of items done and the next item index expected.
struct Track {
  bool open = false;
  std::uint64_t current = 0;
  std::uint64_t counter = 0;
};

// Rows wait here until their record completes or the log ends, so that the conformer is added in
// one piece.
struct CoordinateStaging {
  std::uint64_t record = 0;
  std::vector<cx::CxPoint> rows;
  std::uint32_t ordinal = 0;
};

// A hierarchy record changes the graph's groups in place, each changed group saved first: an open
// record is committed by keeping the changes and taken back by restoring what was saved.
struct HierarchyStaging {
  std::uint64_t record = 0;
  std::size_t groups = 0;  // the groups the graph held at the record's begin, which its entries see
  // Copies in the order the changes were made; undoing them has to run backwards.
  std::vector<detail::SavedSGroup> saved;
  // Stays empty if the look-up finds no group with the parent's number; the child step receives it
  // in that state.
  std::optional<CxSGroupParent> parent;
  std::uint64_t parent_row = 0;
  // The single row index the next parent checkpoint may carry, so rows can be neither skipped nor
  // repeated.
  std::uint64_t next_parent_row = 0;
  std::uint64_t children = 0;  // under the current parent
  std::uint64_t items = 0;     // in the whole record
  bool parent_open = false;
};

// Keeps references to the graph, the block and the caller's cursor, which must outlive it. Tracks,
// ordinals and group keys build up over a run, so an instance serves one replay.
class Replay {
 public:
  Replay(QueryGraph& graph, const cx::CxExtensions& block, std::uint64_t& cursor)
      : graph_(graph), block_(block), cursor_(cursor), numbered_(detail::cx_bond_numbers_end(graph)) {}

  // Wraps `replay` so that an early return from any step passes through the roll-back below.
  Result<void, SmartsParseError> run() {
    auto r = replay();
    // A failure that left a hierarchy record open drops its changes.
    if (hierarchy_) {
      // Newest copy first: if a group was changed twice, the copy from before the first change is
      // restored last and wins. Saved positions stay valid because lowerings append groups and do
      // not remove them.
      for (auto it = hierarchy_->saved.rbegin(); it != hierarchy_->saved.rend(); ++it)
        graph_.substance_groups[it->position] = std::move(it->group);
      hierarchy_.reset();
    }
    return r;
  }

 private:
  Result<void, SmartsParseError> replay() {
    for (const cx::CxCheckpoint& raw : block_.checkpoints) {
      // Set before the checkpoint is examined, so after a failure the caller's cursor stands at
      // the checkpoint that caused it.
      cursor_ = raw.position;
      const Checkpoint c = read_checkpoint(raw);
      if (c.record >= block_.records.size())
        return fail(cx_error("CX progress checkpoint references a missing record"));
      QM_TRY_VOID(step(c, block_.records[c.record]));
    }
    // The log may end without a completion for the coordinates. The rows still become a conformer,
    // provided there are as many as the record holds.
    if (coordinates_) {
      const CoordinateStaging staged = std::move(*coordinates_);
      coordinates_.reset();
      const cx::CxCoordinates* rec = staged.record < block_.records.size()
                                         ? std::get_if<cx::CxCoordinates>(&block_.records[staged.record])
                                         : nullptr;
      if (rec == nullptr) return fail(cx_error("CX coordinate progress references a missing record"));
      if (staged.rows.size() != rec->points.size())
        return fail(cx_error("CX coordinate progress lost a committed row"));
      QM_TRY_VOID(add_conformer(staged.rows, staged.ordinal, rec->three_d));
    }
    // Reaching the end of the log without an error counts as a commit, so `run` finds nothing to
    // take back.
    if (hierarchy_) commit_hierarchy();
    // The label pass has to come last, since it reads the label properties that earlier
    // checkpoints stored on the atoms. An incomplete block does not get it.
    if (block_.complete) {
      cursor_ = block_.consumed;
      if (auto r = detail::lower_cx_atom_labels(graph_); !r) return fail(lowering(std::move(r).error()));
    } else if (block_.diagnostic) {
      std::string_view line = *block_.diagnostic;
      // One trailing newline is cut from the text before it is handed to the warning.
      if (line.ends_with('\n')) line.remove_suffix(1);
      platform::warn(line);
    }
    return {};
  }

  // The order of tests matters for the last line: `per_item` expects that tracked kinds,
  // coordinates, hierarchies and unrecognized records have been dealt with.
  Result<void, SmartsParseError> step(const Checkpoint& c, const cx::CxRecord& record) {
    if (const auto d = discipline_of(record)) return tracked(*d, c, record);
    if (const auto* coords = std::get_if<cx::CxCoordinates>(&record)) return coordinate(c, *coords);
    if (const auto* h = std::get_if<cx::CxSGroupHierarchy>(&record)) return hierarchy(c, *h);
    if (std::holds_alternative<cx::CxUnrecognized>(record)) return {};
    return per_item(c, record);
  }

  // ---- tracked disciplines ----

  Result<void, SmartsParseError> tracked(Discipline d, const Checkpoint& c, const cx::CxRecord& record) {
    Track& t = tracks_[static_cast<std::size_t>(d)];
    const DisciplineText& text = k_texts[static_cast<std::size_t>(d)];
    if (c.kind == 0) {
      // One record per discipline may be open at a time, but records of different disciplines may
      // overlap, since each has its own track.
      if (c.item || t.open) return fail(cx_error(text.invalid_begin));
      t = Track{true, c.record, 0};
      return {};
    }
    if (c.kind == 1) {
      if (!c.item) return fail(cx_error(text.no_index));
      if (!t.open) return fail(cx_error(text.before_begin));
      // Items must arrive without gaps or repeats. After items 0 and 1 the counter is 2, so a
      // second 1 and an early 3 are both refused.
      if (c.record != t.current || *c.item != t.counter) return fail(cx_error(text.out_of_order));
      // The counter moves on after the item has succeeded, so it counts committed items and not
      // attempted ones.
      QM_TRY_VOID(item(d, *c.item, record, text));
      ++t.counter;
      return {};
    }
    if (!t.open) return fail(cx_error(text.completion_before_begin));
    // The completion must name the record that was begun, carry no item and find the full item
    // count; from here on `counter` equals the record's expected number.
    if (c.record != t.current || c.item || t.counter != expected_items(record))
      return fail(cx_error(text.count_differs));
    QM_TRY_VOID(complete(d, record, t.counter));
    t.open = false;
    return {};
  }

  // Stereo, data, polymer and link-node items are at most checked here, as their lowering needs
  // the whole record and waits for `complete`. Attachment, wedge, double-bond and constraint items
  // change the graph at once.
  Result<void, SmartsParseError> item(Discipline d, std::uint64_t i, const cx::CxRecord& record,
                                      const DisciplineText& text) {
    // Turns a lowering failure into the parser's error type.
    const auto lowered = [](detail::LoweringResult r) -> Result<void, SmartsParseError> {
      if (!r) return fail(lowering(std::move(r).error()));
      return {};
    };
    switch (d) {
      case Discipline::DataSGroup: {
        const auto& r = std::get<cx::CxDataSGroup>(record);
        if (i > 5 || (i == 5 && !r.coordinates)) return fail(cx_error(text.out_of_order));
        return {};
      }
      case Discipline::EnhancedStereo:
        if (i >= std::get<cx::CxStereoGroup>(record).atoms.size()) return fail(cx_error(text.out_of_order));
        return {};
      case Discipline::LinkNode: {
        const auto& r = std::get<cx::CxLinkNodes>(record);
        if (i >= r.entries.size()) return fail(cx_error(text.out_of_order));
        // Resolved now so that a malformed node fails at its own checkpoint. The pair is not kept;
        // the completion works it out afresh.
        auto outer = detail::link_node_outer_atoms(graph_, r.entries[i]);
        if (!outer) return fail(lowering(std::move(outer).error()));
        return {};
      }
      case Discipline::PolymerSGroup:
        // No range test at this point: surplus items show up at the completion, where the count
        // has to match.
        return {};
      case Discipline::VariableAttachment: {
        const auto& r = std::get<cx::CxVariableAttachments>(record);
        // Two items share a row: item 4 checks the attachment atom of row 2, and item 5 lowers
        // that row.
        const std::uint64_t row = i / 2;
        if (row >= r.groups.size()) return fail(cx_error(text.beyond));
        if (i % 2 == 0) return lowered(detail::check_cx_attachment_atom(graph_, r.groups[row].centre));
        return lowered(detail::lower_cx_variable_attachment(graph_, r.groups[row]));
      }
      case Discipline::Wedge: {
        const auto& r = std::get<cx::CxWedges>(record);
        if (i >= r.entries.size()) return fail(cx_error(text.beyond));
        const cx::CxWedge& w = r.entries[i];
        return lowered(detail::lower_cx_wedge(graph_, numbered_, w.atom, w.bond, w.direction));
      }
      case Discipline::DoubleBondStereo: {
        const auto& r = std::get<cx::CxDoubleBondStereo>(record);
        if (i >= r.bonds.size()) return fail(cx_error(text.beyond));
        return lowered(detail::lower_cx_double_bond_stereo(graph_, numbered_, r.bonds[i], r.mode));
      }
      case Discipline::QueryConstraint:
        // The item index is tested inside the lowering, which knows which of the three record
        // kinds it has been given.
        return lowered(detail::lower_cx_query_constraint(graph_, record, i));
    }
    return {};
  }

  Result<void, SmartsParseError> complete(Discipline d, const cx::CxRecord& record, std::uint64_t counter) {
    detail::LoweringResult r{};
    switch (d) {
      case Discipline::DataSGroup:
        r = detail::lower_cx_data_sgroup(graph_, std::get<cx::CxDataSGroup>(record), ordinal_);
        // Data and polymer groups draw from the same ordinal, so they are numbered in one sequence
        // in the order they complete. A failed lowering uses up no number.
        if (r) ++ordinal_;
        break;
      case Discipline::EnhancedStereo:
        // The key list is passed by reference and grows with the graph's groups, which lets a
        // later record extend a group made by an earlier one.
        r = detail::lower_cx_enhanced_stereo(graph_, group_keys_, std::get<cx::CxStereoGroup>(record));
        break;
      case Discipline::LinkNode:
        r = detail::lower_cx_link_nodes(graph_, std::get<cx::CxLinkNodes>(record).entries, counter);
        break;
      case Discipline::PolymerSGroup:
        r = detail::lower_cx_polymer_sgroup(graph_, std::get<cx::CxPolymerSGroup>(record), ordinal_);
        if (r) ++ordinal_;
        break;
      // The other disciplines have already changed the graph item by item and have nothing left to
      // do.
      default:
        break;
    }
    if (!r) return fail(lowering(std::move(r).error()));
    return {};
  }

  // ---- per-item kinds without a discipline ----

  Result<void, SmartsParseError> per_item(const Checkpoint& c, const cx::CxRecord& record) {
    // The four families differ in their messages; whatever is not a slot, property or bond record
    // is reported as, and later read as, a radical record.
    const bool slots =
        std::holds_alternative<cx::CxAtomLabels>(record) || std::holds_alternative<cx::CxAtomValues>(record);
    const bool props = std::holds_alternative<cx::CxAtomProperties>(record);
    const bool bonds =
        std::holds_alternative<cx::CxBondPairs>(record) || std::holds_alternative<cx::CxZeroBonds>(record);
    const std::string_view invalid = slots   ? "CX atom slot progress has an invalid checkpoint"
                                     : props ? "CX atomProp progress has an invalid checkpoint"
                                     : bonds ? "CX bond progress has an invalid checkpoint"
                                             : "CX radical progress has an invalid checkpoint";
    const std::string_view no_index = slots   ? "CX atom slot checkpoint has no atom index"
                                      : props ? "CX atomProp item checkpoint has no item index"
                                      : bonds ? "CX bond item checkpoint has no item index"
                                              : "CX radical item checkpoint has no item index";
    // No state is kept for these kinds: a completion without an item is accepted as it stands, a
    // begin is refused, and items may come in any order.
    if (c.kind == 2) {
      if (c.item) return fail(cx_error(invalid));
      return {};
    }
    if (c.kind == 0) return fail(cx_error(invalid));
    if (!c.item) return fail(cx_error(no_index));
    const std::uint64_t i = *c.item;
    const std::uint64_t n = graph_.atoms.size();
    if (slots) {
      const bool labels = std::holds_alternative<cx::CxAtomLabels>(record);
      const auto& texts =
          labels ? std::get<cx::CxAtomLabels>(record).labels : std::get<cx::CxAtomValues>(record).values;
      // Slots are optional texts, so an index within the list may still name an atom without one.
      // This is tested before the atom range, and so fails even for an atom outside the graph.
      if (i >= texts.size() || !texts[i]) return fail(cx_error("CX atom slot checkpoint references an empty slot"));
      // A slot past the last atom is valid input with nowhere to go, so it is passed over.
      if (i >= n) return {};
      const std::string_view key = labels ? model::keys::k_atom_label : model::keys::k_mol_file_value;
      if (auto r = graph_.atoms[i].properties.props.insert(PropertyText(key),
                                                           model::PropertyValue::of_string(PropertyText(*texts[i])));
          !r)
        return fail(SmartsParseError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
      return {};
    }
    if (props) {
      const auto& entries = std::get<cx::CxAtomProperties>(record).entries;
      if (i >= entries.size()) return fail(cx_error("CX atomProp checkpoint references a missing property"));
      const cx::CxAtomProperty& e = entries[i];
      if (e.atom >= n) return {};
      if (auto r = graph_.atoms[e.atom].properties.props.insert(PropertyText(e.name),
                                                                model::PropertyValue::of_string(PropertyText(e.value)));
          !r)
        return fail(SmartsParseError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
      return {};
    }
    if (const auto* pairs = std::get_if<cx::CxBondPairs>(&record)) {
      if (i >= pairs->pairs.size()) return fail(cx_error("CX coordinate bond checkpoint references a missing item"));
      const cx::CxIndexPair& p = pairs->pairs[i];
      if (auto r = detail::lower_cx_coordinate_bond(graph_, numbered_, p.atom, p.bond, pairs->kind); !r)
        return fail(lowering(std::move(r).error()));
      return {};
    }
    if (const auto* zero = std::get_if<cx::CxZeroBonds>(&record)) {
      if (i >= zero->bonds.size()) return fail(cx_error("CX zero-bond checkpoint references a missing item"));
      if (auto r = detail::lower_cx_zero_bond(graph_, numbered_, zero->bonds[i]); !r)
        return fail(lowering(std::move(r).error()));
      return {};
    }
    // By elimination the record holds radicals here; `std::get` would throw if a new record kind
    // reached this point without a branch of its own.
    const auto& radicals = std::get<cx::CxRadicals>(record).entries;
    if (i >= radicals.size()) return fail(cx_error("CX radical checkpoint references a missing item"));
    // Overwrites the count, so the last entry for an atom wins. Atoms outside the graph are
    // ignored.
    if (radicals[i].atom < n) graph_.atoms[radicals[i].atom].properties.radical_electrons = radicals[i].electrons;
    return {};
  }

  // ---- coordinates ----

  Result<void, SmartsParseError> coordinate(const Checkpoint& c, const cx::CxCoordinates& record) {
    if (c.kind == 0) {
      // Coordinate records cannot overlap: the open one must complete before another begins.
      if (coordinates_) return fail(cx_error("nested CX coordinate progress record"));
      coordinates_ = CoordinateStaging{c.record, {}, record.ordinal};
      return {};
    }
    if (c.kind == 1) {
      if (!c.item) return fail(cx_error("CX coordinate item checkpoint has no item index"));
      if (!coordinates_) return fail(cx_error("CX coordinate item has no begin checkpoint"));
      // The number of staged rows doubles as the next expected item index, so no separate counter
      // is needed.
      if (c.record != coordinates_->record || *c.item != coordinates_->rows.size())
        return fail(cx_error("CX coordinate item checkpoints are out of order"));
      if (*c.item >= record.points.size())
        return fail(cx_error("CX coordinate item checkpoint references a missing row"));
      coordinates_->rows.push_back(record.points[*c.item]);
      return {};
    }
    if (!coordinates_) return fail(cx_error("CX coordinate completion has no begin checkpoint"));
    const CoordinateStaging staged = std::move(*coordinates_);
    // Cleared before the checks, so a completion that fails leaves no rows staged.
    coordinates_.reset();
    if (c.record != staged.record || staged.rows.size() != record.points.size())
      return fail(cx_error("CX coordinate completion does not match committed rows"));
    return add_conformer(staged.rows, staged.ordinal, record.three_d);
  }

  Result<void, SmartsParseError> add_conformer(const std::vector<cx::CxPoint>& rows, std::uint32_t ordinal,
                                               bool three_d) {
    const std::uint64_t n = graph_.atoms.size();
    if (n > std::numeric_limits<std::uint32_t>::max())
      return fail(cx_error("CX atom count exceeds source unsigned32 domain"));
    model::Conformer3D conformer;
    conformer.id = ordinal;
    // A conformer needs one point per atom, so atoms that get no row keep a default point. With 3
    // rows and 5 atoms, atoms 3 and 4 do.
    conformer.coords.assign(n, model::Point3D{});
    // Rows beyond the last atom are dropped, and a row marked as not present leaves its atom at
    // the default point.
    for (std::size_t i = 0; i < rows.size() && i < n; ++i)
      if (rows[i].present) conformer.coords[i] = model::Point3D{rows[i].x, rows[i].y, rows[i].z};
    conformer.is_3d = three_d;
    if (auto r = graph_.add_conformer_3d(std::move(conformer)); !r)
      return fail(
          SmartsParseError::QueryGraph{errors::ModelValidationError::CoordinateValidation{std::move(r).error()}});
    return {};
  }

  // ---- SGroup hierarchy ----

  void commit_hierarchy() { hierarchy_.reset(); }

  // For failures that keep the entries applied so far: with the staging gone, `run` restores
  // nothing. A plain `fail` while a record is open has the opposite effect, so choosing between
  // the two decides what the graph looks like afterwards.
  Result<void, SmartsParseError> commit_then(SmartsParseError e) {
    commit_hierarchy();
    return fail(std::move(e));
  }

  // A failure reported as the lowering text of an invalid graph, after the staging is committed.
  Result<void, SmartsParseError> commit_wrapped(CxLoweringError e) {
    commit_hierarchy();
    return fail(cx_error(e.message()));
  }

  // Limits the view to the groups present at the record's begin, so entries cannot reach ones
  // added later. Needs an open hierarchy record.
  std::span<model::SubstanceGroup> hierarchy_groups() {
    return std::span(graph_.substance_groups).first(hierarchy_->groups);
  }

  Result<void, SmartsParseError> hierarchy(const Checkpoint& c, const cx::CxSGroupHierarchy& record) {
    if (c.kind == 0 && !c.item) {
      if (hierarchy_) return commit_then(cx_error("CX SGroup hierarchy progress has an invalid begin checkpoint"));
      // Brings the number index up to date before the group count is taken, so that it covers the
      // groups this record may refer to.
      numbers_.extend(graph_.substance_groups);
      hierarchy_ = HierarchyStaging{};
      hierarchy_->record = c.record;
      hierarchy_->groups = graph_.substance_groups.size();
      return {};
    }
    if (c.kind == 0) {
      const std::uint64_t p = *c.item;
      if (!hierarchy_) return fail(cx_error("CX SGroup hierarchy parent has no record begin"));
      if (p >= record.entries.size()) return fail(cx_error("CX SGroup hierarchy parent references a missing row"));
      HierarchyStaging& h = *hierarchy_;
      // A new parent must be the next row, and the one before it must have received all its
      // children. If row 0 lists two children and one has arrived, row 1 is refused. `parent_open`
      // is false for the first parent, which has no predecessor to test.
      if (c.record != h.record || p != h.next_parent_row ||
          (h.parent_open && h.children != record.entries[h.parent_row].children.size()))
        return commit_then(cx_error("CX SGroup hierarchy parent checkpoints are out of order"));
      auto parent = detail::find_cx_sgroup_parent(hierarchy_groups(), numbers_, record.entries[p].parent);
      if (!parent) return commit_wrapped(std::move(parent).error());
      h.parent = *parent;
      h.parent_row = p;
      h.next_parent_row = p + 1;
      // The child count restarts with the parent, while `items` runs on through the record.
      h.children = 0;
      h.parent_open = true;
      return {};
    }
    if (c.kind == 1) {
      if (!c.item) return fail(cx_error("CX SGroup hierarchy item checkpoint has no child index"));
      if (!hierarchy_) return fail(cx_error("CX SGroup hierarchy item has no begin checkpoint"));
      HierarchyStaging& h = *hierarchy_;
      if (c.record != h.record) return commit_then(cx_error("CX SGroup hierarchy item references another record"));
      // Item indices run over the whole record: if the first parent has two children, the second
      // parent's first child is item 2.
      if (*c.item != h.items)
        return commit_wrapped(detail::invalid_graph("CX SGroup hierarchy item checkpoints are out of order"));
      if (h.parent_row >= record.entries.size())
        return commit_wrapped(detail::invalid_graph("CX SGroup hierarchy item checkpoint references a missing parent"));
      const auto& children = record.entries[h.parent_row].children;
      // Refuses a child that comes before any parent, or after the current parent has received its
      // full list.
      if (!h.parent_open || h.children >= children.size())
        return commit_wrapped(detail::invalid_graph("CX SGroup hierarchy child has no matching parent checkpoint"));
      // Passing the save list makes the group's earlier state available to the roll-back in `run`.
      auto set = detail::set_cx_sgroup_child(hierarchy_groups(), numbers_, h.parent, children[h.children], &h.saved);
      if (!set) return commit_wrapped(std::move(set).error());
      ++h.items;
      ++h.children;
      return {};
    }
    if (!hierarchy_) return fail(cx_error("CX SGroup hierarchy completion has no begin checkpoint"));
    std::uint64_t total = 0;
    for (const cx::CxHierarchyEntry& row : record.entries) total += row.children.size();
    const HierarchyStaging& h = *hierarchy_;
    // Needs all children and all parent rows, so a trailing parent without children must still
    // have had its checkpoint. A record without entries completes at once, with both counts at 0.
    if (c.record == h.record && !c.item && h.items == total && h.next_parent_row == record.entries.size()) {
      commit_hierarchy();
      return {};
    }
    // A completion that does not match is an error, yet the children set so far stay in the graph.
    return commit_then(cx_error("CX SGroup hierarchy completion does not match parsed children"));
  }

  QueryGraph& graph_;
  const cx::CxExtensions& block_;
  // Belongs to the caller, who can read from it how far the replay got, even after a failure.
  std::uint64_t& cursor_;
  std::uint64_t numbered_;  // one past the largest bond number, fixed while the block is replayed
  std::array<Track, k_disciplines> tracks_{};
  std::optional<CoordinateStaging> coordinates_;
  std::optional<HierarchyStaging> hierarchy_;
  detail::CxGroupNumbers numbers_;  // of the graph's groups, read as each hierarchy record begins
  // The number handed to the next data or polymer group; it starts at 0 for a block.
  std::uint32_t ordinal_ = 0;
  // One key per stereo group, in the same order as the graph's groups; the stereo lowering refuses
  // lists of unequal length.
  std::vector<std::int32_t> group_keys_;
};

}  // namespace

// On failure the graph is not restored as a whole: what earlier checkpoints changed stays, apart
// from the changes of a hierarchy record that was still open.
Result<void, SmartsParseError> apply_cx_extensions_to_query(QueryGraph& graph, const cx::CxExtensions& block,
                                                            std::uint64_t& cursor) {
  return Replay(graph, block, cursor).run();
}

}  // namespace quillmere::search
