// Readers of the version-2 archive records: every field tag, form and enumeration range. Model
// rules (ids, counts, keys) are the assembly's business.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using types::PropertyText;

// Stores one field's value and reports the tag as known.
template <class T, class U>
SResult<bool> set_field(T& dst, SResult<U> value) {
  // On failure `dst` keeps its old value and the error is passed on unchanged. `T` and `U` may
  // differ, so a plain value can be stored straight into an optional field.
  if (!value) return fail(std::move(value).error());
  dst = *std::move(value);
  return true;
}

// Mask with bits 0 to n - 1 set, used to tell the reader which tags a record must contain: 3 gives
// binary 111. `n` must stay below 64, because a shift by the full width is undefined.
constexpr std::uint64_t tags_below(unsigned n) noexcept { return (std::uint64_t{1} << n) - 1; }

// Names and labels are stored in the form `text_list` reads. String property values use
// `text_block`, and attachment and metadata texts use `text`; the three calls cannot be exchanged
// without changing the format.
SResult<PropertyText> read_text_bytes(StorageReader& r) {
  QM_TRY(std::string s, r.text_list());
  return PropertyText(std::move(s));
}

// Wraps stored numbers as typed ids without looking at their range; an id past the last atom or
// bond passes here.
template <class Id>
SResult<std::vector<Id>> read_ids(StorageReader& r) {
  return r.list([&]() -> SResult<Id> {
    QM_TRY(std::uint64_t v, r.u64());
    return Id{v};
  });
}

// Pairs stay in stored order and repeated names are kept, since the result is a vector and not a
// map.
SResult<std::vector<TextPair>> read_text_pairs(StorageReader& r) {
  return r.list([&] { return r.pair([&] { return r.text_list(); }, [&] { return r.text_list(); }); });
}

// An absent text and an empty one stay distinct.
SResult<std::optional<PropertyText>> read_optional_text(StorageReader& r) {
  return r.optional([&] { return read_text_bytes(r); });
}

// The stored byte is the number of dimensions itself, 2 or 3, and not a code counted from 0.
// Another byte fails and is named in the error.
SResult<types::CoordinateDimension> read_dimension(StorageReader& r) {
  QM_TRY(std::uint8_t b, r.byte());
  if (b == 2) return types::CoordinateDimension::TwoD;
  if (b == 3) return types::CoordinateDimension::ThreeD;
  return fail(StorageError::InvalidVariant{"DimensionRecord", b});
}

SResult<PropertyRecord> read_property(StorageReader& r) {
  // The `false` value is only a placeholder, needed because the record is built before its fields
  // are known. All three tags are required, so a successful read has replaced it.
  PropertyRecord p{std::string(), PropertyValue::of_bool(false), false};
  // The pattern used by the records below: the reader calls back with a tag, the callback stores
  // that field and returns `true`, or returns `false` for a tag it does not know. Fields are
  // matched by tag and not by position, so a tag number must not be given a new meaning.
  QM_TRY_VOID(r.record("Property", tags_below(3), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(p.name, r.text_list());
      case 1:
        return set_field(p.value, read_property_value(r));
      case 2:
        return set_field(p.computed, r.boolean());
      default:
        return false;
    }
  }));
  return p;
}

SResult<PropertyListRecord> read_sdf_property_list(StorageReader& r) {
  PropertyListRecord p;
  QM_TRY_VOID(r.record("PropertyList", tags_below(3), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0: {
        QM_TRY(std::uint8_t code, r.code("PropertyTargetRecord", 2));
        p.target = code == 0 ? types::SdfPropertyListTarget::Atom : types::SdfPropertyListTarget::Bond;
        return true;
      }
      case 1:
        return set_field(p.name, r.text_list());
      case 2:
        // The optional is inside the list, so an atom or bond without a value still takes up its
        // place and later values keep their index.
        return set_field(p.values, r.list([&] { return r.optional([&] { return read_property_value(r); }); }));
      default:
        return false;
    }
  }));
  return p;
}

// Tags 0 to 12 follow the order in which `read_pdb_residue_info` reads the same fields by
// position, but the two formats are otherwise separate: here each field has a tag.
SResult<model::AtomPdbResidueInfo> read_pdb_info(StorageReader& r) {
  model::AtomPdbResidueInfo p;
  QM_TRY_VOID(r.record("PdbInfo", tags_below(13), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(p.atom_name, read_text_bytes(r));
      case 1:
        return set_field(p.serial_number, r.i32());
      case 2:
        return set_field(p.alt_loc, read_text_bytes(r));
      case 3:
        return set_field(p.residue_name, read_text_bytes(r));
      case 4:
        return set_field(p.residue_number, r.i32());
      case 5:
        return set_field(p.chain_id, read_text_bytes(r));
      case 6:
        return set_field(p.insertion_code, read_text_bytes(r));
      case 7:
        return set_field(p.occupancy, r.f64());
      case 8:
        return set_field(p.temp_factor, r.f64());
      case 9:
        return set_field(p.is_hetero_atom, r.boolean());
      case 10:
        return set_field(p.secondary_structure, r.u32());
      case 11:
        return set_field(p.segment_number, r.u32());
      case 12:
        return set_field(p.monomer_class, read_text_bytes(r));
      default:
        return false;
    }
  }));
  return p;
}

// A number and a text under two tags; both must be present.
SResult<std::pair<std::uint64_t, std::string>> read_attachment(StorageReader& r) {
  std::pair<std::uint64_t, std::string> a;
  QM_TRY_VOID(r.record("Attachment", tags_below(2), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(a.first, r.u64());
      case 1:
        return set_field(a.second, r.text());
      default:
        return false;
    }
  }));
  return a;
}

SResult<BondRecord> read_bond_record(StorageReader& r) {
  BondRecord b;
  // The mask covers tags 0 to 10 only. Tag 11 has a case below but is not required, so a bond
  // without it is accepted.
  QM_TRY_VOID(r.record("BondRecord", tags_below(11), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(b.begin, r.u64());
      case 1:
        return set_field(b.end, r.u64());
      case 2:
        // Order, stereo and direction stay archive codes in the record. `bond_order_from_archive`
        // and `bond_direction_from_archive` turn the first and the last into model values.
        return set_field(b.order, r.code("BondOrderRecord", 22));
      case 3:
        return set_field(b.stereo, r.code("BondStereoRecord", 8));
      case 4:
        return set_field(b.direction, r.code("BondDirectionRecord", 7));
      case 5:
        return set_field(b.is_aromatic, r.boolean());
      case 6:
        return set_field(b.is_conjugated, r.boolean());
      case 7:
        // Holds exactly two atom numbers or nothing; the list under tag 11 can hold any number of
        // them.
        return set_field(b.stereo_pair, r.optional([&] { return r.array<2>([&] { return r.u64(); }); }));
      case 8:
        return set_field(b.unknown_stereo, r.boolean());
      case 9:
        return set_field(b.props, read_property_list(r));
      case 10:
        return set_field(b.temporary_flags, r.u64());
      case 11:
        return set_field(b.stereo_list, r.optional([&] { return r.list([&] { return r.u64(); }); }));
      default:
        return false;
    }
  }));
  return b;
}

SResult<Conformer2Record> read_conformer2(StorageReader& r) {
  Conformer2Record c;
  QM_TRY_VOID(r.record("Conformer2", tags_below(3), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(c.id, r.u64());
      case 1:
        // A point is stored as a fixed array of two numbers and is given names only after both
        // were read.
        return set_field(c.coords, r.list([&]() -> SResult<model::Point2D> {
          QM_TRY(auto xy, r.array<2>([&] { return r.f64(); }));
          return model::Point2D{xy[0], xy[1]};
        }));
      case 2:
        return set_field(c.props, read_text_pairs(r));
      default:
        return false;
    }
  }));
  return c;
}

// Coordinates have three components in any case; whether the conformer counts as 3D is a flag of
// its own and is not worked out from z.
SResult<Conformer3Record> read_conformer3(StorageReader& r) {
  Conformer3Record c;
  QM_TRY_VOID(r.record("Conformer3", tags_below(4), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(c.id, r.u64());
      case 1:
        return set_field(c.coords, r.list([&]() -> SResult<model::Point3D> {
          QM_TRY(auto p, r.array<3>([&] { return r.f64(); }));
          return model::Point3D{p[0], p[1], p[2]};
        }));
      case 2:
        return set_field(c.is_3d, r.boolean());
      case 3:
        return set_field(c.props, read_text_pairs(r));
      default:
        return false;
    }
  }));
  return c;
}

SResult<model::StereoGroup> read_stereo_record(StorageReader& r) {
  model::StereoGroup g;
  QM_TRY_VOID(r.record("StereoRecord", tags_below(5), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        // The id can be absent, while the write id below is a plain number that must be present.
        return set_field(g.id, r.optional([&] { return r.u32(); }));
      case 1:
        return set_field(g.write_id, r.u32());
      case 2: {
        QM_TRY(std::uint8_t code, r.code("StereoGroupKindRecord", 3));
        // The range check in `code` comes before the cast, so the enumeration gets only 0, 1 or 2.
        g.kind = static_cast<model::StereoGroupKind>(code);
        return true;
      }
      case 3:
        return set_field(g.atoms, read_ids<AtomId>(r));
      case 4:
        return set_field(g.bonds, read_ids<BondId>(r));
      default:
        return false;
    }
  }));
  return g;
}

SResult<model::SGroupPoint> read_point(StorageReader& r) {
  return r.array<3>([&] { return r.f64(); });
}

SResult<model::SGroupDisplay> read_group_display(StorageReader& r) {
  model::SGroupDisplay d;
  QM_TRY_VOID(r.record("GroupDisplay", tags_below(3), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        // A bracket is three points of three numbers, nine in all. The middle lambda is needed to
        // wrap the bare array in the bracket type.
        return set_field(d.brackets, r.list([&]() -> SResult<model::SGroupBracket> {
          QM_TRY(auto points, r.array<3>([&] { return read_point(r); }));
          return model::SGroupBracket{points};
        }));
      case 1:
        return set_field(d.field_position, r.optional([&] { return r.array<2>([&] { return r.f64(); }); }));
      case 2:
        return set_field(d.display_tag, read_optional_text(r));
      default:
        return false;
    }
  }));
  return d;
}

SResult<model::SGroupData> read_group_data(StorageReader& r) {
  model::SGroupData d;
  // All eight tags must be present even when a text is not: "no units" is stored as tag 4 with an
  // empty optional, not by leaving the tag out.
  QM_TRY_VOID(r.record("GroupData", tags_below(8), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(d.field_name, read_optional_text(r));
      case 1:
        return set_field(d.field_type, read_optional_text(r));
      case 2:
        return set_field(d.field_info, read_optional_text(r));
      case 3:
        return set_field(d.field_display, read_optional_text(r));
      case 4:
        return set_field(d.units, read_optional_text(r));
      case 5:
        return set_field(d.query_type, read_optional_text(r));
      case 6:
        return set_field(d.query_op, read_optional_text(r));
      case 7:
        return set_field(d.values, r.list([&] { return read_text_bytes(r); }));
      default:
        return false;
    }
  }));
  return d;
}

SResult<model::SGroupAttachPoint> read_attach_point(StorageReader& r) {
  model::SGroupAttachPoint a;
  QM_TRY_VOID(r.record("AttachPoint", tags_below(4), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0: {
        QM_TRY(std::uint64_t v, r.u64());
        a.atom = AtomId{v};
        return true;
      }
      case 1: {
        QM_TRY(auto v, r.optional([&] { return r.u64(); }));
        // The optional is rebuilt by hand so that "no leaving atom" stays apart from atom 0.
        a.leaving_atom = v ? std::optional<AtomId>(AtomId{*v}) : std::nullopt;
        return true;
      }
      case 2:
        return set_field(a.label, read_optional_text(r));
      case 3:
        return set_field(a.order, r.optional([&] { return r.u32(); }));
      default:
        return false;
    }
  }));
  return a;
}

SResult<model::SGroupCState> read_cstate(StorageReader& r) {
  model::SGroupCState c;
  QM_TRY_VOID(r.record("CState", tags_below(2), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0: {
        QM_TRY(std::uint64_t v, r.u64());
        c.bond = BondId{v};
        return true;
      }
      case 1:
        return set_field(c.vector, read_point(r));
      default:
        return false;
    }
  }));
  return c;
}

// Connection and bracket style share their shape: codes 0 to 2 plain, 3 with a text.
template <class T>
SResult<T> read_text_variant(StorageReader& r, std::string_view name) {
  return r.variant(name, 4, [&](std::uint8_t tag) -> SResult<T> {
    if (tag < 3) {
      // Plain variants have no text, but their empty content still has to be read so that the
      // reader stands behind the variant.
      QM_TRY_VOID(r.unit_content());
      return T(static_cast<typename T::Tag>(tag));
    }
    QM_TRY(PropertyText text, read_text_bytes(r));
    return T::unknown(std::move(text));
  });
}

SResult<RingRecord> read_ring_record(StorageReader& r) {
  RingRecord g;
  // The four tables are stored as lists of lists of u64 and are packed row by row into
  // `IndexRows`. Empty rows are kept, because a row's position counts.
  auto rows = [&]() -> SResult<core::IndexRows> {
    QM_TRY(auto lists, r.list([&] { return r.list([&] { return r.u64(); }); }));
    core::IndexRows table;
    for (const auto& row : lists) table.push_row(row);
    return table;
  };
  QM_TRY_VOID(r.record("RingRecord", tags_below(11), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(g.initialized, r.boolean());
      case 1:
        return set_field(g.find_type, r.code("RingFindRecord", 4));
      case 2:
        // The extents are part of the record, unlike in `read_legacy_ring_tables`, which gets its
        // counts from the caller. The indices in the tables below are not compared with them here.
        return set_field(g.atom_extent, r.u64());
      case 3:
        return set_field(g.bond_extent, r.u64());
      case 4:
        return set_field(g.atom_rings, rows());
      case 5:
        return set_field(g.bond_rings, rows());
      case 6:
        return set_field(g.atom_ring_families, rows());
      case 7:
        return set_field(g.bond_ring_families, rows());
      case 8:
        return set_field(g.relevant_cycle_count, r.optional([&] { return r.u64(); }));
      case 9:
        return set_field(g.fused_rings, r.list([&] { return r.list([&] { return r.boolean(); }); }));
      case 10:
        return set_field(g.num_fused_bonds, r.list([&] { return r.u64(); }));
      default:
        return false;
    }
  }));
  return g;
}

SResult<ValenceRecord> read_valence_record(StorageReader& r) {
  // Both lists are collected first because the record takes them together in its constructor.
  // Their lengths are not compared with each other or with the atom count here.
  std::vector<std::int32_t> explicit_valence;
  std::vector<std::int32_t> implicit_hydrogens;
  QM_TRY_VOID(r.record("ValenceRecord", tags_below(2), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(explicit_valence, r.list([&] { return r.i32(); }));
      case 1:
        return set_field(implicit_hydrogens, r.list([&] { return r.i32(); }));
      default:
        return false;
    }
  }));
  return ValenceRecord(explicit_valence, implicit_hydrogens);
}

// An atom's property list as the writer encodes the perception's ranked form: two entries (three
// with the possible-centre flag), the computed list naming "_CIPRank", then "_CIPRank" as a UInt
// whose varint comes next, then the flags off (`k_ranked_head`, `k_ranked_flag_off`); the flag's
// entry (`k_possible_entry`) is last.
// The deepest entry: the list, the record, the variant and its content, the list of names, a name.
constexpr std::uint32_t k_ranked_levels = 6;

// Fixed bytes compared in line: a memcmp of a constant size up to 32 bytes is expanded into word
// compares, where a longer or unknown size is a call (most atoms of a read molecule are matched).
template <std::size_t N>
bool fixed_bytes_equal(const std::uint8_t* p, const std::uint8_t* expected) noexcept {
  // Longer runs are split into blocks of 32: for N = 45 this compares 32 bytes and then, one level
  // down, the last 13. The recursion is settled at compile time, and `&&` stops at the first block
  // that differs.
  if constexpr (N > 32) {
    return std::memcmp(p, expected, 32) == 0 && fixed_bytes_equal<N - 32>(p + 32, expected + 32);
  } else {
    return std::memcmp(p, expected, N) == 0;
  }
}

// Moves `at` forward only on a match, so the caller can give up without undoing anything. `at`
// must not be past the end of `in`, or the subtraction would wrap.
template <std::size_t N>
bool take_bytes(std::span<const std::uint8_t> in, std::size_t& at, const std::uint8_t (&expected)[N]) noexcept {
  if (in.size() - at < N || !fixed_bytes_equal<N>(in.data() + at, expected)) return false;
  at += N;
  return true;
}

// The ranked form at the reader's position, stepped over; nothing is read when the bytes are
// anything else (the general reader then reads them, and reports what is wrong with them).
std::optional<AtomRecord::RankedProps> take_ranked_props(StorageReader& r) {
  // The shortcut never enters the nested levels, so it first asks whether they would still be
  // allowed. If not, it steps aside and the general reader meets the limit in the usual way;
  // without this test, input nested too deeply could be accepted by the fast path alone.
  if (!r.has_levels(k_ranked_levels)) return std::nullopt;
  std::size_t taken = 0;
  auto ranked = match_ranked_props(r.rest(), taken);
  // The position moves only after a full match, by exactly the bytes matched.
  if (ranked) r.skip(taken);
  return ranked;
}

}  // namespace

// The rank's varint is read as `u32` reads it.
std::optional<AtomRecord::RankedProps> match_ranked_props(std::span<const std::uint8_t> in,
                                                          std::size_t& taken) noexcept {
  // Most ranked atoms first: no flag and a rank of one byte, the list 49 bytes in all.
  constexpr std::size_t k_rank_at = 1 + sizeof(k_ranked_head);
  // One count byte, 45 bytes of head, one rank byte and two flag bytes make 49.
  constexpr std::size_t k_short = k_rank_at + 1 + sizeof(k_ranked_flag_off);
  // The test below compares the two flag bytes one by one, so this must fail to build if their
  // number changes.
  static_assert(sizeof(k_ranked_flag_off) == 2);
  // The size test comes first and covers the indexing after it. The single-byte tests follow, and
  // the 45-byte comparison comes last, so most other lists are turned away cheaply. A rank byte
  // below 0x80 is a complete varint, so this path serves ranks 0 to 127.
  if (in.size() >= k_short && in[0] == 0x02 && in[k_rank_at] < 0x80 && in[k_rank_at + 1] == k_ranked_flag_off[0] &&
      in[k_rank_at + 2] == k_ranked_flag_off[1] &&
      fixed_bytes_equal<sizeof(k_ranked_head)>(in.data() + 1, k_ranked_head)) {
    taken = k_short;
    return AtomRecord::RankedProps{in[k_rank_at], false};
  }
  // The first byte is the number of entries. The slower path takes what the short one left: longer
  // ranks and lists with the third entry.
  if (in.empty() || (in[0] != 0x02 && in[0] != 0x03)) return std::nullopt;
  const bool possible = in[0] == 0x03;
  std::size_t at = 1;
  if (!take_bytes(in, at, k_ranked_head)) return std::nullopt;
  std::uint64_t rank = 0;
  // Reads at most five bytes, lowest seven bits first: AC 02 gives 44 + 2 * 128 = 300.
  for (unsigned k = 0;; ++k) {
    // A list cut off inside the rank is no match; the general reader meets the same end of input
    // and reports it.
    if (at == in.size()) return std::nullopt;
    const std::uint8_t b = in[at++];
    // Four bytes have given 28 bits, so only the low four of the fifth count: FF FF FF FF 0F is
    // 4294967295. A continuation bit here means no match, while bits 4 to 6 are dropped.
    if (k == 4) {
      if (b & 0x80) return std::nullopt;
      rank |= static_cast<std::uint64_t>(b & 0x0F) << 28;
      break;
    }
    rank |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
    if ((b & 0x80) == 0) break;
  }
  if (!take_bytes(in, at, k_ranked_flag_off)) return std::nullopt;
  // With a count of 3 the third entry must follow in exactly this form. Anything else is left to
  // the general reader, even though the first two entries matched.
  if (possible && !take_bytes(in, at, k_possible_entry)) return std::nullopt;
  // `taken` is set only on success and is otherwise left as the caller had it.
  taken = at;
  return AtomRecord::RankedProps{static_cast<std::uint32_t>(rank), possible};
}

// The tags have the same meaning as the kinds in the overload for `PickleCursor`: string, int,
// uint, int list, double, bool and string list, from 0 to 6. The content differs, though: a single
// string is read with `text_block`, while the strings of a list use the `text_list` form.
SResult<PropertyValue> read_property_value(StorageReader& r) {
  return r.variant("Value", 7, [&](std::uint8_t tag) -> SResult<PropertyValue> {
    switch (tag) {
      case 0: {
        QM_TRY(std::string s, r.text_block());
        return PropertyValue::of_string(PropertyText(std::move(s)));
      }
      case 1: {
        QM_TRY(std::int32_t v, r.i32());
        return PropertyValue::of_int(v);
      }
      case 2: {
        QM_TRY(std::uint32_t v, r.u32());
        return PropertyValue::of_uint(v);
      }
      case 3: {
        QM_TRY(auto v, r.list([&] { return r.i32(); }));
        return PropertyValue::of_int_vector(std::move(v));
      }
      case 4: {
        QM_TRY(double v, r.f64());
        return PropertyValue::of_double(v);
      }
      case 5: {
        QM_TRY(bool v, r.boolean());
        return PropertyValue::of_bool(v);
      }
      // With seven variants only tag 6 is left for this branch.
      default: {
        QM_TRY(auto v, r.list([&] { return read_text_bytes(r); }));
        return PropertyValue::of_string_vector(std::move(v));
      }
    }
  });
}

// Entries keep their stored order, and repeated names are not looked for here.
SResult<std::vector<PropertyRecord>> read_property_list(StorageReader& r) {
  return r.list([&] { return read_property(r); });
}

SResult<AtomRecord> read_atom_record(StorageReader& r) {
  AtomRecord a;
  // Tags 0 to 19 are all required. Optional values such as the isotope are marked inside their
  // field, not by leaving out the tag.
  QM_TRY_VOID(r.record("AtomRecord", tags_below(20), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(a.element, r.byte());
      case 1:
        return set_field(a.formal_charge, r.i8());
      case 2:
        // An unset isotope stays distinct from a stored 0.
        return set_field(a.isotope, r.optional([&] { return r.u16(); }));
      case 3: {
        QM_TRY(std::uint8_t code, r.code("ChiralRecord", 9));
        a.chiral_tag = static_cast<types::ChiralTag>(code);
        return true;
      }
      case 4:
        return set_field(a.chiral_permutation, r.optional([&] { return r.u32(); }));
      case 5:
        return set_field(a.unknown_stereo, r.boolean());
      case 6:
        return set_field(a.mol_parity, r.optional([&] { return r.i32(); }));
      case 7:
        return set_field(a.mol_inversion_flag, r.optional([&] { return r.i32(); }));
      case 8:
        return set_field(a.radical_electrons, r.byte());
      case 9:
        return set_field(a.is_aromatic, r.boolean());
      case 10: {
        QM_TRY(std::uint8_t code, r.code("HybridRecord", 9));
        a.hybridization = static_cast<types::Hybridization>(code);
        return true;
      }
      case 11:
        return set_field(a.atom_map, r.optional([&] { return r.u32(); }));
      case 12:
        return set_field(a.no_implicit, r.boolean());
      case 13:
        return set_field(a.implicit_hydrogen, r.boolean());
      case 14:
        return set_field(a.explicit_hydrogens, r.byte());
      case 15:
        return set_field(a.tracked_isotopic_hydrogens, r.list([&] { return r.u16(); }));
      case 16:
        // The fast form is tried first and reads nothing unless it matches, so the general reader
        // below starts at the same byte. The assignment inside the condition also clears
        // `ranked_props` on a miss. Together with `props.clear()` this means that only one of the
        // two members holds the atom's properties.
        if ((a.ranked_props = take_ranked_props(r))) {
          a.props.clear();
          return true;
        }
        return set_field(a.props, read_property_list(r));
      case 17:
        return set_field(a.temporary_flags, r.u64());
      case 18: {
        QM_TRY(auto pdb, r.optional([&] { return read_pdb_info(r); }));
        // The residue data is held in a box, and an atom without it gets an empty box, not a
        // default-filled record.
        a.pdb = pdb ? model::Box<model::AtomPdbResidueInfo>(std::move(*pdb)) : model::Box<model::AtomPdbResidueInfo>();
        return true;
      }
      case 19:
        // No attachment list and an empty list are different values and are both kept.
        return set_field(a.attachments, r.optional([&] { return r.list([&] { return read_attachment(r); }); }));
      default:
        return false;
    }
  }));
  return a;
}

SResult<SGroupRecord> read_sgroup_record(StorageReader& r) {
  SGroupRecord s;
  // A reference into the record being returned. Most fields go straight into the model's group,
  // while bond roles and properties stay beside it in `s`.
  model::SubstanceGroup& g = s.group;
  // Tag 4 is taken out of the 25 because it has no case below. With the bit left in, the mask
  // would demand a field that this function does not know.
  constexpr std::uint64_t required = tags_below(25) & ~(std::uint64_t{1} << 4);
  QM_TRY_VOID(r.record("SGroup", required, [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0: {
        QM_TRY(std::uint64_t v, r.u64());
        g.id = SubstanceGroupId{v};
        return true;
      }
      case 1:
        return set_field(g.rdkit_sequence_id, r.optional([&] { return r.u32(); }));
      case 2:
        return set_field(g.external_id, r.optional([&] { return r.u32(); }));
      case 3:
        return set_field(g.kind,
                         r.variant("SGroupKindRecord", 15, [&](std::uint8_t k) -> SResult<model::SubstanceGroupKind> {
                           // Kinds 0 to 13 have empty content and 14 carries a text. The bound 15
                           // above and the 14 here must change together if a kind is added.
                           if (k < 14) {
                             QM_TRY_VOID(r.unit_content());
                             return model::SubstanceGroupKind(static_cast<model::SubstanceGroupKind::Tag>(k));
                           }
                           QM_TRY(PropertyText text, read_text_bytes(r));
                           return model::SubstanceGroupKind::generic(std::move(text));
                         }));
      case 5:
        return set_field(g.atoms, read_ids<AtomId>(r));
      case 6:
        return set_field(g.bonds, read_ids<BondId>(r));
      case 7:
        // Each entry pairs a bond number with a role code of 0 or 1. The number stays a bare u64
        // here, unlike the typed ids of the neighbouring fields.
        return set_field(s.bond_roles, r.list([&] {
          return r.pair([&] { return r.u64(); },
                        [&]() -> SResult<model::SGroupBondRole> {
                          QM_TRY(std::uint8_t code, r.code("BondRoleRecord", 2));
                          return static_cast<model::SGroupBondRole>(code);
                        });
        }));
      case 8:
        return set_field(g.parent_atoms, read_ids<AtomId>(r));
      case 9: {
        QM_TRY(auto v, r.optional([&] { return r.u64(); }));
        // An empty optional means that the group has no parent; it must not turn into a parent
        // with id 0.
        g.parent = v ? std::optional<SubstanceGroupId>(SubstanceGroupId{*v}) : std::nullopt;
        return true;
      }
      case 10:
        return set_field(g.label, read_optional_text(r));
      case 11:
        return set_field(g.connection,
                         r.optional([&] { return read_text_variant<model::SGroupConnection>(r, "ConnectionRecord"); }));
      case 12:
        return set_field(g.subtype, read_optional_text(r));
      case 13:
        return set_field(g.bracket_style,
                         r.optional([&] { return read_text_variant<model::SGroupBracketStyle>(r, "BracketRecord"); }));
      case 14:
        return set_field(g.expansion_state, read_optional_text(r));
      case 15:
        return set_field(g.group_class, read_optional_text(r));
      case 16:
        return set_field(g.component_number, r.optional([&] { return r.u32(); }));
      case 17:
        return set_field(g.display, r.optional([&] { return read_group_display(r); }));
      case 18:
        return set_field(g.data, r.optional([&] { return read_group_data(r); }));
      case 19:
        return set_field(g.attach_points, r.list([&] { return read_attach_point(r); }));
      case 20:
        return set_field(g.cstates, r.list([&] { return read_cstate(r); }));
      case 21:
        // These are bare pairs of name and value, not `Property` records, so they have no computed
        // flag.
        return set_field(s.props, r.list([&] {
          return r.pair([&] { return r.text_list(); }, [&] { return read_property_value(r); });
        }));
      case 22:
        return set_field(g.data_fields, r.list([&] { return read_text_bytes(r); }));
      case 23:
        return set_field(g.head_crossing_bonds, read_ids<BondId>(r));
      case 24:
        return set_field(g.crossing_bond_correspondence, read_ids<BondId>(r));
      default:
        return false;
    }
  }));
  return s;
}

// The number of entries is passed in by the caller and handed to `record_entries`, where the
// nested records are read with `record`. The same holds for the derived state and the metadata
// below.
SResult<MoleculeStateRecord> read_molecule_state(StorageReader& r, std::uint64_t count) {
  MoleculeStateRecord m;
  // Twelve tags without bit 5. Unlike tag 4 of a substance group, tag 5 is known here and merely
  // may be missing, in which case the conformer order keeps its default.
  constexpr std::uint64_t required = tags_below(12) & ~(std::uint64_t{1} << 5);
  QM_TRY_VOID(r.record_entries("MoleculeState", count, required, [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(m.atoms, r.list([&] { return read_atom_record(r); }));
      case 1:
        return set_field(m.bonds, r.list([&] { return read_bond_record(r); }));
      case 2:
        return set_field(m.conformers_2d, r.list([&] { return read_conformer2(r); }));
      case 3:
        return set_field(m.conformers_3d, r.list([&] { return read_conformer3(r); }));
      case 4:
        // The optional keeps "no dimension recorded" apart from 2D and 3D.
        return set_field(m.source_coordinate_dim, r.optional([&] { return read_dimension(r); }));
      case 5:
        // The content is an optional list, so a field that is present can still say that there is
        // no order.
        return set_field(m.source_conformer_order,
                         r.optional([&] { return r.list([&] { return read_dimension(r); }); }));
      case 6:
        return set_field(m.substance_groups, r.list([&] { return read_sgroup_record(r); }));
      case 7:
        return set_field(m.stereo_groups, r.list([&] { return read_stereo_record(r); }));
      case 8:
        return set_field(m.name, r.optional([&] { return r.text_list(); }));
      case 9:
        return set_field(m.props, read_property_list(r));
      case 10:
        return set_field(m.sdf_data_fields, read_text_pairs(r));
      case 11:
        return set_field(m.sdf_property_lists, r.list([&] { return read_sdf_property_list(r); }));
      default:
        return false;
    }
  }));
  return m;
}

// Each cache is optional on its own. The validity bits are taken as stored and are not compared
// here with which caches are present; a caller must not assume that they agree.
SResult<DerivedStateRecord> read_derived_state(StorageReader& r, std::uint64_t count) {
  DerivedStateRecord d;
  QM_TRY_VOID(r.record_entries("DerivedState", count, tags_below(4), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(d.validity_bits, r.u16());
      case 1:
        return set_field(d.rings, r.optional([&] { return read_ring_record(r); }));
      case 2:
        return set_field(d.ring_families, r.optional([&] { return read_ring_record(r); }));
      case 3:
        return set_field(d.valence, r.optional([&] { return read_valence_record(r); }));
      default:
        return false;
    }
  }));
  return d;
}

// All four fields are required. They are only read here; whether the codec name and the format
// numbers are acceptable is not decided in this function.
SResult<MetadataRecord> read_metadata(StorageReader& r, std::uint64_t count) {
  MetadataRecord m;
  QM_TRY_VOID(r.record_entries("Metadata", count, tags_below(4), [&](std::uint32_t tag) -> SResult<bool> {
    switch (tag) {
      case 0:
        return set_field(m.producer_version, r.text());
      case 1:
        return set_field(m.codec_name, r.text());
      case 2:
        return set_field(m.format_a, r.u16());
      case 3:
        return set_field(m.format_b, r.u16());
      default:
        return false;
    }
  }));
  return m;
}

// Archive codes 14 to 19 name the dative, hydrogen and three-centre orders in another order than
// the model; every other code is the model's.
namespace {
// Indexed by archive code, giving the model's number: code 14 becomes 17, 15 becomes 16 and 18
// becomes 14. Each number from 0 to 21 must occur exactly once, or the reverse search below would
// find the wrong code or none.
constexpr std::uint8_t k_order_from_archive[22] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                   11, 12, 13, 17, 16, 18, 19, 14, 15, 20, 21};
}  // namespace

// A code of 22 or more gives model order 0 instead of reading past the table. The record and
// pickle readers pass 22 as the bound when they read the code.
types::BondOrder bond_order_from_archive(std::uint8_t code) noexcept {
  return static_cast<types::BondOrder>(code < 22 ? k_order_from_archive[code] : 0);
}

// Searches the same table backwards, so there is no second table to keep in step: model number 14
// is found at archive code 18. An order that is not in the table is written as 0.
std::uint8_t bond_order_to_archive(types::BondOrder order) noexcept {
  const auto m = static_cast<std::uint8_t>(order);
  for (std::uint8_t c = 0; c < 22; ++c)
    if (k_order_from_archive[c] == m) return c;
  return 0;
}

// Codes 3 and 4 are tied to the enumerators by name, so they hold whatever numbers the model gives
// these two. Other codes are cast unchanged and must be in range already.
types::BondDirection bond_direction_from_archive(std::uint8_t code) noexcept {
  if (code == 3) return types::BondDirection::EndUpRight;
  if (code == 4) return types::BondDirection::EndDownRight;
  return static_cast<types::BondDirection>(code);
}

// The exact reverse for the two named directions. Changing one of these functions without the
// other would swap or lose directions when a molecule is written and read again.
std::uint8_t bond_direction_to_archive(types::BondDirection direction) noexcept {
  if (direction == types::BondDirection::EndUpRight) return 3;
  if (direction == types::BondDirection::EndDownRight) return 4;
  return static_cast<std::uint8_t>(direction);
}

}  // namespace quillmere::io::archive
