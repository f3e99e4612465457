// Fuzz target for the SMILES road: read a SMILES or CXSMILES text into a Molecule, write it as
// canonical, random and CXSMILES, and check that every text the writers give reads back to the
// same canonical SMILES, and that the canonical SMILES is a fixed point.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/errors/error_ref.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/cx_writer.hpp"

namespace {

using namespace quillmere;

// Write failures that a molecule the reader accepted may still meet, each for a reason the format
// or the writer's contract gives; any other failure is a fault.
enum class Writer : std::uint8_t { Plain = 1, Cx = 2, Both = 3 };
struct WriteException {
  std::string_view kind;  // the writer error's variant
  Writer writers;
  std::string_view why;
  std::string_view text = {};  // when set, the message must hold it
};
constexpr WriteException k_write_exceptions[] = {
    {"TraversalTooManyOpenRings", Writer::Both, "the traversal keeps at most 1024 ring labels open at once"},
    {"UnsupportedWriter", Writer::Plain, "wedges, wavy bonds and atropisomers need CXSMILES"},
    {"UnsupportedWriter", Writer::Cx, "neither writer writes allene (AL), generic or unknown atom stereo",
     "allene, generic, or unknown atom stereochemistry"},
    {"AmbiguousCoordinateSelection", Writer::Cx, "several coordinate blocks give several conformers; CX writes one"},
    // "*CC |atomProp:0._fromAttchpt.R|": a reserved atom property given through "atomProp" a text
    // that is no unsigned number; the CX writer reads the attachment point as one, and fails.
    {"Character", Writer::Cx, "an attachment point that is no number", "source unsigned property read failed"},
    {"Empty", Writer::Cx, "an attachment point that is no number", "source unsigned property read failed"},
    {"Overflow", Writer::Cx, "an attachment point past 32 bits", "source unsigned property read failed"},
};

// The text with every byte outside printable ASCII as \xHH, so that the report shows it whole.
std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      constexpr char k_hex[] = "0123456789abcdef";
      out += "\\x";
      out += k_hex[c >> 4];
      out += k_hex[c & 15];
    }
  }
  return out;
}

[[noreturn]] void fault(std::string_view what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "smiles fuzz fault: %.*s\n  input: %s\n  %s\n", static_cast<int>(what.size()), what.data(),
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

// The innermost error's variant: the writer error inside the serialization error.
std::string_view innermost_kind(const errors::SmilesSerializationError& e) {
  errors::ErrorRef r = errors::ErrorRef::of(e);
  std::string_view kind = r.kind();
  for (errors::ErrorRef s = r.source(); s; s = s.source()) kind = s.kind();
  return kind;
}

// Returns when a failed write is one of the documented exceptions; aborts otherwise.
void allowed_failure(Writer writer, std::string_view what, std::string_view input,
                     const errors::SmilesSerializationError& e) {
  const std::string_view kind = innermost_kind(e);
  for (const WriteException& x : k_write_exceptions)
    if (x.kind == kind && (static_cast<std::uint8_t>(x.writers) & static_cast<std::uint8_t>(writer)) != 0 &&
        e.message().find(x.text) != std::string::npos)
      return;
  fault(what, input, e.message());
}

// The canonical SMILES of `text` read with the default parameters; a read failure is a fault,
// since `text` came from our own writer.
std::string canonical_of(std::string_view what, std::string_view input, const std::string& text) {
  auto again = facade::molecule_from_smiles(text, {});
  if (!again) fault(what, input, text + " does not read back: " + again.error().message());
  auto canonical = facade::molecule_to_smiles(*again, {});
  if (!canonical) fault(what, input, text + " reads back but does not write: " + canonical.error().message());
  return *std::move(canonical);
}

// Molecules whose texts are not held to reading back to themselves, each for a known reason; they
// are still read and written, for the sanitizers. Each is an open fault of its own.
// - An aromatic bond outside every ring (":" between atoms that share no ring) keeps a half unit
//   of valence that rounds differently once one of its atoms is bracketed, so hydrogen and radical
//   counts can change when a text written from it is read again.
// - An aromatic bond between two dummy atoms is written ":" and read back as a bond that the
//   aromaticity of its ring no longer covers, so the ring may come back in Kekule form.
// - An atom with more radical electrons than its valence leaves room for: reading its bracket
//   form assigns the radicals that its valence leaves, over the CX count.
// - An SP, TB or OH centre with two neighbours that ranking cannot tell apart: its number depends
//   on which of them the tie-breaking puts first, so texts of one molecule need not agree.
// - A stereo double bond with an end whose only other bonds are dative: a dative arrow cannot
//   carry a direction mark, so plain SMILES cannot say the configuration; the mark of the other
//   end is still written and reads back as no stereo (CXSMILES keeps it: the arrow is a CX mark).
bool exempt_from_round_trips(const facade::Molecule& m) {
  const model::Topology& t = m.topology();
  const auto classes = core::rank_graph_atoms(t, core::RankOptions{.include_isotopes = true});
  for (const model::Atom& a : t.atoms()) {
    if (core::stereo_class_size(a.properties.chiral_tag) == 0 || !classes) continue;
    const auto row = t.neighbors(a.id);
    for (std::size_t i = 0; i < row.size(); ++i)
      for (std::size_t j = i + 1; j < row.size(); ++j)
        if ((*classes)[index(row[i].neighbor)] == (*classes)[index(row[j].neighbor)]) return true;
  }
  const auto dative_only_end = [&t](const model::Bond& d, types::AtomId x) {
    bool any = false;
    for (const auto& e : t.neighbors(x)) {
      if (e.bond == d.id) continue;
      const model::BondOrder o = t.bond(e.bond).order;
      if (o == model::BondOrder::Single || o == model::BondOrder::Aromatic) return false;
      any = true;
    }
    return any;
  };
  for (const model::Bond& b : t.bonds()) {
    if (b.order == model::BondOrder::Double && b.stereo != model::BondStereo::None &&
        b.stereo != model::BondStereo::Any && (dative_only_end(b, b.begin) || dative_only_end(b, b.end)))
      return true;
    const bool aromatic = b.is_aromatic || b.order == model::BondOrder::Aromatic;
    if (b.order == model::BondOrder::Aromatic && !b.is_aromatic) return true;
    if (aromatic && t.atom(b.begin).element.is_dummy() && t.atom(b.end).element.is_dummy()) return true;
  }
  const auto rows = core::assign_valences(core::ValenceGraph(t), false);
  if (!rows) return false;
  for (const model::Atom& a : t.atoms()) {
    if (a.properties.radical_electrons == 0) continue;
    const auto dv = core::element_default_valence(a.element.atomic_number());
    if (!dv || *dv < 0) continue;
    const std::int64_t used = std::int64_t{rows->explicit_valence[index(a.id)]} +
                              std::max(rows->implicit_hydrogens[index(a.id)], 0) + a.properties.radical_electrons;
    if (used > *dv) return true;
  }
  return false;
}

// Bonds whose order plain SMILES has no symbol for (zero-order and hydrogen bonds among them): the
// writer spells them "~", which reads back as a bond of unspecified order, so the plain texts of
// such a molecule are a different molecule; its CX texts keep the order ("Z:", "H:") and are still
// held to reading back.
bool plain_texts_change_orders(const facade::Molecule& m) {
  using model::BondOrder;
  for (const model::Bond& b : m.topology().bonds()) {
    switch (b.order) {
      case BondOrder::Unspecified:
      case BondOrder::Single:
      case BondOrder::Double:
      case BondOrder::Triple:
      case BondOrder::Quadruple:
      case BondOrder::Aromatic:
      case BondOrder::Dative:
        break;
      default:
        return true;
    }
  }
  return false;
}

// Hydrogen atoms beside substance groups or link nodes: hydrogen removal keeps the hydrogens of a
// group that it would otherwise empty and those a link node names, and plain SMILES, which cannot
// carry the group or the node, reads back without them ("[H]CC |SgD:0:MW::::|" writes "[H]CC",
// which writes "CC"; so does "CC[H] |LN:1:1.2|"). Both rules are the readers' and writers' own, so
// the plain texts are not compared; the CX texts are.
bool plain_texts_lose_group_hydrogens(const facade::Molecule& m) {
  const model::Topology& t = m.topology();
  if (t.substance_groups().empty() && !m.properties().props.get(model::keys::k_mol_link_nodes)) return false;
  return std::ranges::any_of(t.atoms(), [](const model::Atom& a) { return a.element.atomic_number() == 1; });
}

// An aromatic sulfur, selenium or tellurium beside an aromatic atom with a double bond out of the
// aromatic system: the ring can be perceived aromatic from a Kekule form whose chalcogen carries
// the double bond, and the aromatic text then no longer says where it went, so it does not
// kekulize when read (an open fault: "c1ccc2ccccccc2c2=sccc2cc1" writes
// "C1=CC=C2C=CC=CC=c3ccsc3C2=CC=C1"; "C=c1ccsc1" does not read). Still read and written.
bool aromatic_chalcogen_with_exocyclic_double(const facade::Molecule& m) {
  const model::Topology& t = m.topology();
  bool chalcogen = false, exocyclic = false;
  for (const model::Atom& a : t.atoms()) {
    const auto z = a.element.atomic_number();
    chalcogen = chalcogen || (a.properties.is_aromatic && (z == 16 || z == 34 || z == 52));
  }
  for (const model::Bond& b : t.bonds())
    exocyclic = exocyclic || (b.order == model::BondOrder::Double && !b.is_aromatic &&
                              t.atom(b.begin).properties.is_aromatic != t.atom(b.end).properties.is_aromatic);
  return chalcogen && exocyclic;
}

// A wedge or dash kept on a bond whose begin atom has no chirality: the CX writer writes it, and
// read again it lands on another bond or flips (an open fault: "CBBBBBBBBBBBBBB.CC |wD:1.0|"
// writes "BBBBBBBBBBBBBBC.CC |wD:12.11|", which writes "BBBBBBBBBBBBBBC.CC |wU:13.13|").
bool wedge_without_centre(const facade::Molecule& m) {
  const model::Topology& t = m.topology();
  return std::ranges::any_of(t.bonds(), [&t](const model::Bond& b) {
    return (b.direction == model::BondDirection::BeginWedge || b.direction == model::BondDirection::BeginDash) &&
           t.atom(b.begin).properties.chiral_tag == types::ChiralTag::Unspecified;
  });
}

// An atom with a "smilesSymbol" property: both writers put its text in place of the atom as it
// is, which is how a caller spells an atom its own way, and no reader takes such a token back for
// that atom ("*CC |atomProp:0.smilesSymbol.R|" writes "[R]CC", which does not read). That is the
// writers' contract, not a fault: the texts are still written, but nothing is compared.
bool written_with_own_symbol(const facade::Molecule& m) {
  return std::ranges::any_of(m.topology().atoms(), [](const model::Atom& a) {
    return !a.properties.props.empty() && a.properties.props.get(model::keys::k_smiles_symbol) != nullptr;
  });
}

// What the writer's six significant digits do to a 3D point set's stereo. Moved: the points as
// the reader gets them back are no longer 3D (every depth at most 0.001 once rounded, the reader's
// flat limit), or give other chiral tags or class numbers (a signed volume within rounding of 0.1,
// the threshold, or of zero; a neighbour pair within rounding of the opposite limit). Refused: a
// neighbour of a heavy centre lands on the centre's point (snapped to 0 below 1e-4, or rounded
// onto it), which the reader's perception refuses. The format pins the digits and these limits,
// so the CX text of such a molecule reads back as another one, or not at all. For moved points
// the harness compares the molecule read back with the input only without stereo, and holds the
// read-back molecule's own CX text, whose points are exactly the written ones, to being a fixed
// point that reads back to the same canonical SMILES; for refused points it stops at the refusal.
enum class WrittenPoints : std::uint8_t { Kept, Moved, Refused };
WrittenPoints written_points(const facade::Molecule& m) {
  const auto& block = m.coordinates();
  if (!block.conformers_2d.empty() || block.conformers_3d.size() != 1 || !block.conformers_3d[0].is_3d)
    return WrittenPoints::Kept;
  const model::Conformer3D& held = block.conformers_3d[0];
  model::Conformer3D written = held;
  bool moved = false, deep = false;
  for (model::Point3D& p : written.coords) {
    const model::Point3D before = p;
    p = {smiles::cx_coordinate_as_read(p.x), smiles::cx_coordinate_as_read(p.y), smiles::cx_coordinate_as_read(p.z)};
    moved = moved || p.x != before.x || p.y != before.y || p.z != before.z;
    deep = deep || std::abs(p.z) > 0.001;
  }
  if (moved && !deep) return WrittenPoints::Moved;
  const model::Topology& t = m.topology();
  const auto rows = core::assign_valences(core::ValenceGraph(t), false);
  if (!rows) return WrittenPoints::Kept;
  const auto tags = [&](const model::Conformer3D& c) {
    return core::assign_chiral_tags_from_structure(t, std::span(&c, 1), *rows, -1, true);
  };
  const auto from_held = tags(held);
  if (!from_held) return WrittenPoints::Kept;
  // Open: a centre whose tag a hydrogen atom's point decided (or left undecided) keeps that when
  // the read removes the hydrogen, though the points left may decide otherwise ("[H]C(F)(Cl)Br"
  // with the bromine on the carbon's point, or with the hydrogen's point flat against the rest),
  // and the text read back takes its tags from those points alone.
  const auto tetrahedral = [](types::ChiralTag c) {
    return c == types::ChiralTag::TetrahedralCw || c == types::ChiralTag::TetrahedralCcw;
  };
  for (const model::Atom& a : t.atoms()) {
    const types::ChiralTag own = a.properties.chiral_tag;
    const types::ChiralTag given = from_held->topology.atom(a.id).properties.chiral_tag;
    if ((tetrahedral(own) || tetrahedral(given)) && own != given) return WrittenPoints::Moved;
  }
  // Open: a centre whose neighbours' points are degenerate (two on one point, or three in a plane
  // with the centre) leaves its sense to the order the neighbours are read in ("IC(F)(Cl)Br" with
  // the bromine on the iodine's point reads "@", the same points written from fluorine "@@"), so
  // the text read back, in the writer's order, may take the other. Degenerate: some three of its
  // neighbours' directions span a volume below 0.15 (a tetrahedral centre's span about 0.77).
  for (const model::Atom& a : t.atoms()) {
    if (!tetrahedral(a.properties.chiral_tag)) continue;
    const model::Point3D& c = written.coords[index(a.id)];
    std::vector<model::Point3D> directions;
    for (const model::AdjacencyEntry& e : t.adjacency().neighbors(a.id)) {
      const model::Point3D& p = written.coords[index(e.neighbor)];
      const double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
      const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (length == 0) return WrittenPoints::Moved;
      directions.push_back({dx / length, dy / length, dz / length});
    }
    for (std::size_t i = 0; i < directions.size(); ++i) {
      for (std::size_t j = i + 1; j < directions.size(); ++j) {
        for (std::size_t k = j + 1; k < directions.size(); ++k) {
          const model::Point3D& u = directions[i];
          const model::Point3D& v = directions[j];
          const model::Point3D& w = directions[k];
          const double volume =
              u.x * (v.y * w.z - v.z * w.y) - u.y * (v.x * w.z - v.z * w.x) + u.z * (v.x * w.y - v.y * w.x);
          if (std::abs(volume) < 0.15) return WrittenPoints::Moved;
        }
      }
    }
  }
  if (!moved) return WrittenPoints::Kept;
  const auto from_written = tags(written);
  if (!from_written) return WrittenPoints::Refused;
  for (const model::Atom& a : from_held->topology.atoms()) {
    const model::AtomProperties& w = from_written->topology.atom(a.id).properties;
    if (a.properties.chiral_tag != w.chiral_tag || a.properties.chiral_permutation() != w.chiral_permutation())
      return WrittenPoints::Moved;
  }
  return WrittenPoints::Kept;
}

bool atom_in_two_stereo_groups(const facade::Molecule& m) {
  std::vector<AtomId> members;
  for (const model::StereoGroup& g : m.topology().stereo_groups())
    members.insert(members.end(), g.atoms.begin(), g.atoms.end());
  std::ranges::sort(members);
  return std::ranges::adjacent_find(members) != members.end();
}

// The CX text without its "wU" and "wD" records. The writer clears every wedge and chooses them
// again in the numbering it writes from (centres in atom order, ties to the lower bond id), so a
// text read back, numbered as it was written, may carry its wedges on other bonds of the same
// drawing ("OCC[C@H](CCN)C#N" with points writes "wU:2.2", which reads back and writes "wU:2.1":
// three neighbours of the centre score alike). The rest of the texts, tags included, is compared
// as it is, and the second text is held to being a fixed point.
std::string without_wedge_records(std::string_view text) {
  const std::size_t bar = text.find(" |");
  if (bar == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, bar + 2));
  const std::string_view block = text.substr(bar + 2);
  const auto digit_at = [&block](std::size_t i) { return i < block.size() && block[i] >= '0' && block[i] <= '9'; };
  std::size_t i = 0;
  while (i < block.size()) {
    const bool wedge_record = (i == 0 || block[i - 1] == ',') &&
                              (block.substr(i, 3) == "wU:" || block.substr(i, 3) == "wD:") && digit_at(i + 3);
    if (!wedge_record) {
      out += block[i++];
      continue;
    }
    // Entries are "atom.bond" joined by ","; the next record starts with a key, never a digit.
    std::size_t j = i + 3;
    while (digit_at(j) || (j < block.size() && block[j] == '.') ||
           (j < block.size() && block[j] == ',' && digit_at(j + 1)))
      ++j;
    if (j < block.size() && block[j] == ',') {
      ++j;
    } else if (out.back() == ',') {
      out.pop_back();
    }
    i = j;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto mol = facade::molecule_from_smiles(input, {});
  if (!mol) return 0;
  if (exempt_from_round_trips(*mol) || aromatic_chalcogen_with_exocyclic_double(*mol) || wedge_without_centre(*mol) ||
      written_with_own_symbol(*mol)) {
    // Still written, for the sanitizers, but nothing is compared.
    std::ignore = facade::molecule_to_smiles(*mol, {});
    std::ignore = facade::molecule_to_random_smiles(*mol, 2, 7);
    std::ignore = facade::molecule_to_cx_smiles(*mol, {});
    return 0;
  }

  auto canonical = facade::molecule_to_smiles(*mol, {});
  if (!canonical) {
    allowed_failure(Writer::Plain, "canonical write", input, canonical.error());
  } else if (!plain_texts_change_orders(*mol) && !plain_texts_lose_group_hydrogens(*mol)) {
    const std::string again = canonical_of("canonical read-back", input, *canonical);
    if (again != *canonical) fault("canonical SMILES is not a fixed point", input, *canonical + " -> " + again);

    auto randoms = facade::molecule_to_random_smiles(*mol, 2, 7);
    if (!randoms) {
      allowed_failure(Writer::Plain, "random write", input, randoms.error());
    } else {
      for (const std::string& r : *randoms)
        if (canonical_of("random read-back", input, r) != *canonical)
          fault("random SMILES reads back to another molecule", input, r + " vs " + *canonical);
    }
  }

  auto cx = facade::molecule_to_cx_smiles(*mol, {});
  if (!cx) {
    allowed_failure(Writer::Cx, "CX write", input, cx.error());
    return 0;
  }
  auto cx_again = facade::molecule_from_smiles(*cx, {});
  if (!cx_again && written_points(*mol) == WrittenPoints::Refused) return 0;
  if (!cx_again) fault("CX read-back", input, *cx + " does not read back: " + cx_again.error().message());
  auto cx_twice = facade::molecule_to_cx_smiles(*cx_again, {});
  if (!cx_twice) fault("CX second write", input, *cx + " reads back but does not write: " + cx_twice.error().message());
  if (*cx_twice != *cx && written_points(*mol) == WrittenPoints::Moved) {
    const smiles::SmilesWriteParams flat{.do_isomeric_smiles = false};
    auto skeleton = facade::molecule_to_smiles(*mol, flat);
    auto skeleton_again = facade::molecule_to_smiles(*cx_again, flat);
    if (skeleton && skeleton_again && *skeleton_again != *skeleton)
      fault("CXSMILES reads back to another skeleton", input, *cx + " vs " + *skeleton);
    auto cx_thrice = facade::molecule_from_smiles(*cx_twice, {});
    if (!cx_thrice) fault("CX read-back", input, *cx_twice + " does not read back: " + cx_thrice.error().message());
    auto again = facade::molecule_to_cx_smiles(*cx_thrice, {});
    if (!again || *again != *cx_twice)
      fault("CXSMILES of the points as written is not a fixed point", input,
            *cx_twice + " -> " + (again ? *again : again.error().message()));
    auto canonical_again = facade::molecule_to_smiles(*cx_again, {});
    auto canonical_thrice = facade::molecule_to_smiles(*cx_thrice, {});
    if (canonical_again && canonical_thrice && *canonical_thrice != *canonical_again)
      fault("CXSMILES of the points as written reads back to another molecule", input,
            *cx_twice + " vs " + *canonical_again);
    return 0;
  }
  // Open: an atom in two stereo groups is ranked by the later group only, so the CX text read back,
  // whose groups are listed in the writer's order, may be written from another start
  // ("C[C@H](O)[C@H](C)N |&2:1,2a:1<o1:3|" puts atom 1 in an absolute and an AND group, and its
  // text "C[C@H](O)[C@H](C)N |a:1,o1:3,&1:1|" writes "C[C@H](N)[C@H](C)O |a:3,o1:1,&1:3|"). The
  // skeleton is compared.
  if (*cx_twice != *cx && atom_in_two_stereo_groups(*mol)) {
    const smiles::SmilesWriteParams flat{.do_isomeric_smiles = false};
    auto skeleton = facade::molecule_to_smiles(*mol, flat);
    auto skeleton_again = facade::molecule_to_smiles(*cx_again, flat);
    if (skeleton && skeleton_again && *skeleton_again != *skeleton)
      fault("CXSMILES reads back to another skeleton", input, *cx + " vs " + *skeleton);
    return 0;
  }
  if (*cx_twice != *cx) {
    if (without_wedge_records(*cx_twice) != without_wedge_records(*cx))
      fault("CXSMILES is not a fixed point", input, *cx + " -> " + *cx_twice);
    // Only the wedges moved: the second text, numbered as the writer numbers, keeps them.
    auto cx_thrice = facade::molecule_from_smiles(*cx_twice, {});
    if (!cx_thrice) fault("CX read-back", input, *cx_twice + " does not read back: " + cx_thrice.error().message());
    auto again = facade::molecule_to_cx_smiles(*cx_thrice, {});
    if (!again || *again != *cx_twice)
      fault("CXSMILES wedges are not a fixed point", input,
            *cx_twice + " -> " + (again ? *again : again.error().message()));
  }
  // Plain SMILES drops enhanced stereo groups, and the CX writer may stand for an OR or AND group
  // by either of its mirror images, so with groups only the CX texts are compared.
  if (canonical && mol->topology().stereo_groups().empty() && !plain_texts_lose_group_hydrogens(*mol)) {
    auto canonical_again = facade::molecule_to_smiles(*cx_again, {});
    // A wedge whose coordinates cannot give the centre a sense stays on its bond, which then
    // needs CXSMILES (the CX texts were compared above).
    if (!canonical_again)
      allowed_failure(Writer::Plain, "CX read-back, canonical write", input, canonical_again.error());
    if (canonical_again && *canonical_again != *canonical)
      fault("CXSMILES reads back to another molecule", input, *cx + " vs " + *canonical);
  }
  return 0;
}
