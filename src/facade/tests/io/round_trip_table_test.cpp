// The round-trip table over real files: every FreeSolv SD and Mol2 file, and a sample of ChEMBL
// molecules laid out in 2D (a share of them given data fields, an alias and a value, substance groups
// with a parent, a dummy atom or an R-group, link nodes and a stereo group), written in each molecule
// format and read back. Each must read back as the molecule written, or lose only what the format
// has no place for, and the writer must say so for what it leaves out. The table of counts is
// printed; every other difference fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "quillmere/facade/io/mol2_read.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/molecule_archive.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/facade/io/xyz.hpp"
#include "quillmere/io/archive_older.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/older_archives.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

namespace keys = model::keys;
using types::PropertyText;

// What a molecule must keep through a format: its canonical SMILES, its SD data fields, its groups
// (kind, atoms, parent, data), aliases and values, stereo groups and link nodes.
struct Facts {
  std::string smiles;
  std::vector<model::SdfDataField> fields;
  std::vector<std::string> groups;
  std::vector<std::string> labels;  // aliases and values
  std::vector<std::string> stereo_groups;
  std::string link_nodes;

  friend bool operator==(const Facts&, const Facts&) = default;
};

std::string text_of(const model::PropertyValue* v) {
  if (v == nullptr) return "";
  const PropertyText* t = v->as_string();
  return t != nullptr ? t->str() : "<not text>";
}

Facts facts_of(const Molecule& m) {
  Facts f;
  auto smiles = molecule_to_smiles(m);
  f.smiles = smiles ? *smiles : "<" + smiles.error().message() + ">";
  f.fields = m.properties().sdf_data_fields();
  for (const model::SubstanceGroup& g : m.topology().substance_groups()) {
    std::string s = std::to_string(static_cast<int>(g.kind.tag)) + " atoms";
    for (AtomId a : g.atoms) s += " " + std::to_string(index(a));
    if (g.parent) s += " parent " + std::to_string(index(*g.parent));
    if (g.data && g.data->field_name) s += " " + g.data->field_name->str();
    if (g.data)
      for (const PropertyText& v : g.data->values) s += "=" + v.str();
    f.groups.push_back(std::move(s));
  }
  for (const model::Atom& a : m.topology().atoms()) {
    for (std::string_view key : {keys::k_mol_file_alias, keys::k_mol_file_value}) {
      if (const model::PropertyValue* v = a.properties.props.get(key))
        f.labels.push_back(std::to_string(index(a.id)) + " " + std::string(key) + " " + text_of(v));
    }
  }
  for (const model::StereoGroup& g : m.topology().stereo_groups()) {
    std::string s = std::to_string(static_cast<int>(g.kind));
    for (AtomId a : g.atoms) s += " " + std::to_string(index(a));
    f.stereo_groups.push_back(std::move(s));
  }
  f.link_nodes = text_of(m.properties().props.get(keys::k_mol_link_nodes));
  return f;
}

// The counts of one format; the first few differences are kept for the failure message.
struct Row {
  std::size_t written = 0, same = 0, named_loss = 0, pinned = 0, refused = 0, different = 0;
  std::vector<std::string> examples;
  void differs(std::string what) {
    ++different;
    if (examples.size() < 5) examples.push_back(std::move(what));
  }
};

struct Table {
  std::map<std::string, Row> rows;

  void print_and_check() const {
    std::printf("%-28s %8s %8s %10s %7s %8s %9s\n", "format", "written", "same", "named loss", "pinned", "refused",
                "different");
    for (const auto& [name, r] : rows) {
      std::printf("%-28s %8zu %8zu %10zu %7zu %8zu %9zu\n", name.c_str(), r.written, r.same, r.named_loss, r.pinned,
                  r.refused, r.different);
    }
    for (const auto& [name, r] : rows) {
      EXPECT_EQ(r.different, 0u) << name << ": " << (r.examples.empty() ? "" : r.examples.front());
      for (const std::string& e : r.examples) std::printf("  %s: %s\n", name.c_str(), e.c_str());
    }
  }
};

bool mentions(const WriteNotes& notes, std::string_view what) {
  for (const std::string& n : notes)
    if (n.find(what) != std::string::npos) return true;
  return false;
}

bool has_rgroup(const Molecule& m) {
  for (const model::Atom& a : m.topology().atoms())
    if (a.properties.props.get(keys::k_mol_file_r_label) != nullptr) return true;
  return false;
}

// One Mol block layout: what V3000 has no place for (aliases and values) may go, when the writer
// said so; everything else must come back.
void check_sd(Table& table, const std::string& name, const Molecule& m, const Facts& want, io::SdfFormat format) {
  Row& row = table.rows[name];
  io::MolBlockWriteParams params;
  params.format = format;
  WriteNotes notes;
  auto text = molecule_to_sdf(m, params, &notes);
  if (!text) {
    ++row.refused;
    row.differs(want.smiles + ": write refused: " + text.error().message());
    return;
  }
  ++row.written;
  auto back = molecule_from_sdf_text(*text, {});
  if (!back && has_rgroup(m)) {
    // An R-group atom reads as an any-atom query in both layouts (RGP and RGROUPS), so the record is a
    // query graph, which the molecule readers refuse; it reads whole as an SD record.
    auto record = io::parse_sdf_record(*text, {});
    const auto* query = record ? std::get_if<io::QueryMolBlock>(&record->graph) : nullptr;
    if (query != nullptr && query->graph.atoms.size() == m.topology().atom_count() &&
        query->sdf_data_fields == want.fields) {
      ++row.pinned;
      return;
    }
  }
  if (!back) return row.differs(want.smiles + ": " + back.error().message());
  const Facts got = facts_of(*back);
  if (got == want) {
    ++row.same;
    return;
  }
  Facts expected = want;
  if (text->find(" V3000\n") != std::string::npos && mentions(notes, "a V3000 Mol block has no place"))
    expected.labels.clear();
  if (got == expected) {
    ++row.named_loss;
    return;
  }
  row.differs(want.smiles + " -> " + got.smiles);
}

// XYZ holds elements and one conformer: those must come back exactly as written (6 decimals).
void check_xyz(Table& table, const Molecule& m) {
  Row& row = table.rows["XYZ"];
  auto text = molecule_to_xyz(m.topology(), m.coordinates(), m.properties(), {});
  if (!text || text->empty()) {
    ++row.refused;
    return;
  }
  ++row.written;
  auto back = parse_xyz_block(*text);
  if (!back) return row.differs(back.error().message());
  const auto& got = back->coordinates().conformers_3d.front().coords;
  bool same = back->topology().atom_count() == m.topology().atom_count();
  for (std::size_t i = 0; same && i < got.size(); ++i) {
    same = back->topology().atom(AtomId{i}).element == m.topology().atom(AtomId{i}).element &&
           back->topology().atom(AtomId{i}).properties.no_implicit;
    const double x = m.coordinates().conformers_2d.empty() ? m.coordinates().conformers_3d[0].coords[i].x
                                                           : m.coordinates().conformers_2d[0].coords[i].x;
    same = same && std::abs(got[i].x - x) <= 5e-7;
  }
  if (same) {
    ++row.named_loss;  // bonds, charges and properties: XYZ has no place for them
  } else {
    row.differs(*text);
  }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void check_archive(Table& table, const Molecule& m, const Facts& want) {
  Row& row = table.rows["archive 2"];
  auto bytes = molecule_to_binary(m);
  if (!bytes) return row.differs(want.smiles + ": " + bytes.error().message());
  ++row.written;
  auto back = molecule_from_binary(bytes_of(*bytes));
  if (!back) return row.differs(want.smiles + ": " + back.error().message());
  if (facts_of(*back) == want && back->coordinates() == m.coordinates()) {
    ++row.same;
  } else {
    row.differs(want.smiles);
  }
}

// The older forms hold the topology and coordinates; they read back to the same structure.
void check_older_forms(Table& table, const Molecule& m, const Facts& want) {
  auto current = molecule_to_binary(m);
  if (!current) return;
  auto decoded = io::archive::decode_molecule_archive(bytes_of(*current));
  if (!decoded) return;
  const io::archive::NativeStateV2& state = *decoded;
  std::vector<std::pair<std::string, std::string>> forms;
  if (auto native = io::archive::encode_native_state(state)) forms.emplace_back("archive raw4", "\x04" + *native);
  for (std::uint8_t v = 1; v <= 3; ++v) {
    if (auto legacy = io::archive::encode_legacy_payload_for_check(state.topology, state.coordinates, state.properties,
                                                                   v, test_support::provenance_for(state, v)))
      forms.emplace_back("archive legacy " + std::to_string(v), *legacy);
  }
  for (const std::uint16_t minor : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{3}}) {
    if (auto archive = test_support::older_archive(state, minor, 3))
      forms.emplace_back("archive 1." + std::to_string(minor), *archive);
  }
  for (const auto& [name, bytes] : forms) {
    Row& row = table.rows[name];
    ++row.written;
    auto back = molecule_from_binary(bytes_of(bytes));
    if (!back) {
      row.differs(want.smiles + ": " + back.error().message());
      continue;
    }
    auto smiles = molecule_to_smiles(*back);
    if (smiles && *smiles == want.smiles && back->topology().atom_count() == m.topology().atom_count()) {
      ++row.same;
    } else {
      row.differs(want.smiles + " -> " + (smiles ? *smiles : smiles.error().message()));
    }
  }
}

void check_every_format(Table& table, const Molecule& m, bool older_forms) {
  const Facts want = facts_of(m);
  check_sd(table, "SD V2000 (falls back)", m, want, io::SdfFormat::V2000);
  check_sd(table, "SD V3000", m, want, io::SdfFormat::V3000);
  check_xyz(table, m);
  check_archive(table, m, want);
  if (older_forms) check_older_forms(table, m, want);
}

TEST(RoundTripTable, FreeSolvSdAndMol2Files) {
  const auto compounds = test_support::freesolv_compounds(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(compounds.empty(), "../shared/data/freesolv is not there");
  Table table;
  for (const test_support::FreeSolvCompound& c : compounds) {
    auto sd = read_first_sdf_molecule(c.sdf.string(), {});
    Row& sd_row = table.rows["read: FreeSolv SD"];
    ++sd_row.written;
    if (sd) {
      ++sd_row.same;
      check_every_format(table, *sd, false);
    } else {
      sd_row.differs(c.id + ": " + sd.error().message());
    }
    const auto mol2_path = c.sdf.parent_path().parent_path() / "mol2" / (c.id + ".mol2");
    auto mol2 = read_mol2_file(mol2_path.string(), {});
    Row& mol2_row = table.rows["read: FreeSolv Mol2"];
    ++mol2_row.written;
    if (mol2) {
      ++mol2_row.same;
      check_every_format(table, *mol2, false);
    } else {
      mol2_row.differs(c.id + ": " + mol2.error().message());
    }
  }
  table.print_and_check();
}

// The corpus sample: every ninth molecule, so the sample spans the file; a share of them gets the
// features a plain SMILES lacks.
constexpr std::size_t k_sample = 5000;

Result<Molecule, std::string> enriched(const std::string& smiles, std::size_t k) {
  auto base = molecule_from_smiles(smiles, {});
  if (!base) return fail(base.error().message());
  const std::uint64_t n = base->topology().atom_count();
  std::string text = smiles;
  std::string cx;
  std::optional<std::uint64_t> dummy;
  if (k % 4 == 1) {
    text += ".C[C@H](N)O";
    cx = "&1:" + std::to_string(n + 1);
  }
  if (k % 5 == 2) {
    dummy = text == smiles ? n : n + 4;
    text += ".*C";
  }
  if (!cx.empty()) text += " |" + cx + "|";
  auto m = molecule_from_smiles(text, {});
  if (!m) return fail(m.error().message());
  auto laid_out = layout_for_writing(m->topology(), m->properties().props);
  if (!laid_out) return fail(laid_out.error().message());
  std::vector<model::Atom> atoms(m->topology().atoms().begin(), m->topology().atoms().end());
  std::vector<model::Bond> bonds(m->topology().bonds().begin(), m->topology().bonds().end());
  std::vector<model::SubstanceGroup> groups;
  PropertiesBlock props = m->properties().clone();
  if (k % 3 == 0) {
    props.set_sdf_data_fields({{"ID", "CHEMBL" + std::to_string(k)}, {"note", "first line\nsecond line"}});
  }
  if (k % 6 == 1) {
    std::ignore = atoms[0].properties.props.insert(PropertyText(keys::k_mol_file_alias),
                                                   model::PropertyValue::of_string(PropertyText("Al")));
    std::ignore = atoms[n - 1].properties.props.insert(PropertyText(keys::k_mol_file_value),
                                                       model::PropertyValue::of_string(PropertyText("v7")));
  }
  if (k % 7 == 3 && n >= 2) {
    for (std::uint64_t g = 0; g < 2; ++g) {
      model::SubstanceGroup group;
      group.id = SubstanceGroupId{g};
      group.kind = model::SubstanceGroupKind::Tag::Data;
      group.atoms = {AtomId{g}};
      group.data = model::SGroupData{};
      group.data->field_name = PropertyText(g == 0 ? "tag" : "subtag");
      group.data->values = {PropertyText(g == 0 ? "a" : "b")};
      if (g == 1) group.parent = SubstanceGroupId{0};
      groups.push_back(std::move(group));
    }
  }
  if (dummy && k % 10 == 2) {
    // An R-group as the Mol readers give one: "_MolFileRLabel", its label and its number as isotope.
    model::AtomProperties& r = atoms[*dummy].properties;
    std::ignore =
        r.props.insert(PropertyText(keys::k_mol_file_r_label), model::PropertyValue::of_string(PropertyText("1")));
    std::ignore =
        r.props.insert(PropertyText(keys::k_dummy_label), model::PropertyValue::of_string(PropertyText("R1")));
    r.isotope = 1;
  }
  if (k % 8 == 5 && n >= 3) {
    std::ignore = props.props.insert(PropertyText(keys::k_mol_link_nodes),
                                     model::PropertyValue::of_string(PropertyText("1 3 2 2 1 2 3")));
  }
  auto topology = model::Topology::from_parts(
      std::move(atoms), std::move(bonds), std::move(groups),
      std::vector<model::StereoGroup>(m->topology().stereo_groups().begin(), m->topology().stereo_groups().end()));
  if (!topology) return fail(topology.error().message());
  model::CoordinateBlock coordinates;
  coordinates.conformers_2d.push_back(*std::move(laid_out));
  auto out = Molecule::from_parts(*std::move(topology), std::move(coordinates), std::move(props));
  if (!out) return fail(out.error().message());
  return *std::move(out);
}

TEST(RoundTripTable, ChemblSampleWithTheFeaturesOfEachFormat) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "../shared/data/chembl-47k.smi.gz is not there");
  Table table;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < corpus.size() && taken < k_sample; i += 9) {
    auto m = enriched(corpus[i], taken);
    if (!m) continue;  // the corpus has molecules no reader takes; the SMILES tests cover them
    check_every_format(table, *m, taken % 10 == 0);
    ++taken;
  }
  std::printf("%zu ChEMBL molecules\n", taken);
  EXPECT_EQ(taken, k_sample);
  table.print_and_check();
}

}  // namespace
}  // namespace quillmere::facade
