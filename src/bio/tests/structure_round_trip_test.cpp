// Every wwPDB entry of the shared data through each writer and back: PDB and mmCIF text written and
// read again, and the same document read as mmJSON. Each must give the structure it came from:
// every atom's name, element, position, chain, residue and insertion code, occupancy and B factor,
// and (for mmCIF and mmJSON) every category the reader takes. What a format cannot hold is named
// with the reason beside it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/names.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/bio/pdb_write.hpp"
#include "quillmere/bio/structure_read.hpp"
#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/mmjson.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::bio {
namespace {

namespace fs = std::filesystem;

fs::path structures_dir() { return test_support::source_dir().parent_path() / "shared" / "data" / "structures"; }

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string gunzip(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

struct Entry {
  std::string name;
  BioStructure structure;
  std::string mmcif_text;  // the text it was read from when that is mmCIF
};

struct Entries {
  std::vector<Entry> read;
  std::map<std::string, std::string> refused;  // file name -> the reader's message
};

// Every entry read once, the large ones included, and shared by the cases.
const Entries& entries() {
  static const Entries all = [] {
    Entries out;
    const fs::path dir = structures_dir();
    if (!fs::is_directory(dir)) return out;
    std::vector<fs::path> files;
    for (const char* sub : {"mmcif", "large", "pdb", "ccd"})
      for (const auto& e : fs::directory_iterator(dir / sub)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
      const bool gz = path.extension() == ".gz";
      const std::string text = gz ? gunzip(file_bytes(path)) : file_bytes(path);
      auto read =
          read_bio_structure_text(text, path.filename().string(),
                                  path.extension() == ".pdb" ? BioCoordinateFormat::Pdb : BioCoordinateFormat::Mmcif);
      if (!read) {
        out.refused[path.filename().string()] = read.error().message();
        continue;
      }
      const bool cif = read->input_format() == BioCoordinateFormat::Mmcif;
      out.read.push_back(Entry{path.filename().string(), *std::move(read), cif ? text : std::string()});
    }
    return out;
  }();
  return all;
}

// ---- what is compared ------------------------------------------------------------------------

// One atom as the writers see it, with its place in the hierarchy.
struct AtomView {
  std::int32_t model = 0;
  std::string chain, residue, name;
  std::optional<std::int32_t> seq;
  std::optional<std::uint8_t> icode, altloc;
  std::uint8_t element = 0;
  bool deuterium = false;
  std::int8_t charge = 0;
  Position position{};
  double occupancy = 0, b = 0;
};

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::vector<AtomView> atom_views(const BioStructure& s) {
  std::vector<AtomView> out;
  for (std::size_t m = 0; m < s.models().size(); ++m) {
    const BioModelRow& model = s.models()[m];
    for (std::uint64_t c = model.chain_span.start; c < model.chain_span.end(); ++c) {
      const BioChainRow& chain = s.chains()[c];
      for (std::uint64_t r = chain.residue_span.start; r < chain.residue_span.end(); ++r) {
        const BioResidueRow& res = s.residues()[r];
        for (std::uint64_t a = res.atom_span.start; a < res.atom_span.end(); ++a) {
          const BioAtomRow& atom = s.atoms()[a];
          AtomView v;
          v.model = model.source_model_number.value_or(static_cast<std::int32_t>(m) + 1);
          v.chain = chain.source.auth_chain_id ? std::string(chain.source.auth_chain_id->raw()) : std::string();
          v.residue = trimmed(res.name.raw());
          // A residue without a number and one whose number is the missing mark are the same.
          if (res.source.seq_id) {
            if (res.source.seq_id->seq_num != k_missing_seq_num) v.seq = res.source.seq_id->seq_num;
            v.icode = res.source.seq_id->ins_code;
          }
          v.name = trimmed(atom.name.raw());
          v.element = atom.element.atomic_number();
          v.deuterium = atom.isotope_mass_number == 2;
          v.altloc = atom.altloc ? std::optional<std::uint8_t>(*atom.altloc) : std::nullopt;
          v.charge = atom.formal_charge;
          v.position = s.coordinates().positions[a];
          v.occupancy = atom.occupancy;
          v.b = atom.b_iso;
          out.push_back(v);
        }
      }
    }
  }
  return out;
}

// How close a value read back must be: the written precision of the format.
struct Precision {
  double coordinate, occupancy, b;
};
constexpr Precision k_exact{0, 0, 0};
// PDB columns hold three decimals of a coordinate and two of occupancy and B.
constexpr Precision k_pdb{0.0005 + 1e-9, 0.005 + 1e-7, 0.005 + 1e-5};

// The number of atoms that differ, each difference reported once per field.
std::size_t compare_atoms(const std::vector<AtomView>& want, const std::vector<AtomView>& got, Precision p,
                          const std::string& what) {
  EXPECT_EQ(want.size(), got.size()) << what;
  std::size_t differing = 0;
  std::map<std::string, int> reported;
  auto differs = [&](bool same, std::size_t i, const char* field) {
    if (same) return false;
    if (reported[field]++ == 0) {
      const AtomView &a = want[i], &b = got[i];
      ADD_FAILURE() << what << ": atom " << i << " " << field << " differs: " << a.model << " " << a.chain << " "
                    << a.residue << " " << a.seq.value_or(-99999) << " " << int(a.icode.value_or(0)) << " " << a.name
                    << " " << int(a.element) << " " << int(a.altloc.value_or(0)) << " " << int(a.charge) << " ("
                    << a.position[0] << ", " << a.position[1] << ", " << a.position[2] << ") " << a.occupancy << " "
                    << a.b << " / " << b.model << " " << b.chain << " " << b.residue << " " << b.seq.value_or(-99999)
                    << " " << int(b.icode.value_or(0)) << " " << b.name << " " << int(b.element) << " "
                    << int(b.altloc.value_or(0)) << " " << int(b.charge) << " (" << b.position[0] << ", "
                    << b.position[1] << ", " << b.position[2] << ") " << b.occupancy << " " << b.b;
    }
    return true;
  };
  auto near = [](double a, double b, double tolerance) { return a == b || std::abs(a - b) <= tolerance; };
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    const AtomView &a = want[i], &b = got[i];
    bool bad = false;
    bad |= differs(a.model == b.model, i, "model");
    bad |= differs(a.chain == b.chain, i, "chain");
    bad |= differs(a.residue == b.residue, i, "residue name");
    bad |= differs(a.seq == b.seq, i, "residue number");
    bad |= differs(a.icode == b.icode, i, "insertion code");
    bad |= differs(a.name == b.name, i, "atom name");
    bad |= differs(a.element == b.element && a.deuterium == b.deuterium, i, "element");
    bad |= differs(a.altloc == b.altloc, i, "alternate location");
    bad |= differs(a.charge == b.charge, i, "charge");
    for (std::size_t k = 0; k < 3; ++k) bad |= differs(near(a.position[k], b.position[k], p.coordinate), i, "position");
    bad |= differs(near(a.occupancy, b.occupancy, p.occupancy), i, "occupancy");
    bad |= differs(near(a.b, b.b, p.b), i, "B factor");
    differing += bad ? 1 : 0;
  }
  return differing;
}

// The debug form of one part of a structure, the others left empty.
template <class T>
std::string part(const BioStructureParts& all, T BioStructureParts::* member) {
  BioStructureParts only;
  only.*member = all.*member;
  return debug_form(only);
}

double nine_digits(double v) {
  if (!std::isfinite(v)) return v;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return std::strtod(buf, nullptr);
}

// What a structure becomes through the mmCIF writer where the writer's rules change it, so that the
// comparison finds every other difference:
// - the counts of _refine and _refine_ls_shell: an unknown work-set count is written as the total
//   less the free set, an unknown total as their sum;
// - _struct_conn.pdbx_dist_value: the distance measured between the partners, not the one read,
//   so the read distance is not compared;
// - _reflns.pdbx_diffrn_id: an experiment without diffraction ids is written ".", which reads as
//   one empty id;
// - reals of the assembly operators: nine significant digits;
// - the resolution of an electron-microscopy entry read from _em_3d_reconstruction: the writer has
//   no such category, so only a resolution some refinement gives comes back.
BioStructureParts expected_from_mmcif_writer(const BioStructure& s) {
  BioStructureParts p = s.to_parts();
  auto counts = [](BioBasicRefinementInfo& b) {
    if (b.reflection_count == -1 && b.work_set_count >= 0 && b.rfree_set_count >= 0)
      b.reflection_count = b.work_set_count + b.rfree_set_count;
    else if (b.work_set_count == -1 && b.reflection_count >= 0 && b.rfree_set_count >= 0 &&
             b.reflection_count - b.rfree_set_count >= 0)
      b.work_set_count = b.reflection_count - b.rfree_set_count;
  };
  for (BioRefinementInfo& r : p.metadata.refinement) {
    counts(r.basic);
    for (BioBasicRefinementInfo& b : r.bins) counts(b);
  }
  for (BioExperimentInfo& e : p.metadata.experiments)
    if (e.diffraction_ids.empty()) e.diffraction_ids.emplace_back();
  for (BioAssembly& a : p.assemblies)
    for (BioAssemblyGenerator& g : a.generators)
      for (BioAssemblyOperator& op : g.operators) {
        for (auto& row : op.transform.matrix)
          for (double& v : row) v = nine_digits(v);
        for (double& v : op.transform.translation) v = nine_digits(v);
      }
  bool refined = false;
  for (const BioRefinementInfo& r : p.metadata.refinement) refined = refined || r.basic.resolution_high > 0;
  if (!refined) p.source_state.resolution = 0;
  if (s.input_format() == BioCoordinateFormat::Pdb) {
    // A structure read from PDB text, read back as mmCIF: every entity read from mmCIF reflects
    // microheterogeneity; oligomeric details are written in lower case with the count they imply;
    // a strand's id is its place in its sheet; the cell's Z is read again under its tag.
    for (BioEntityRow& e : p.entities) e.reflects_microhetero = true;
    for (BioAssembly& a : p.assemblies) {
      for (char& c : a.oligomeric_details) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      static constexpr std::string_view k_prefixes[] = {"mono", "di",    "tri",  "tetra", "penta",
                                                        "hexa", "hepta", "octa", "nona",  "deca"};
      for (std::size_t i = 0; a.oligomeric_count == 0 && i < std::size(k_prefixes); ++i)
        if (a.oligomeric_details.size() == k_prefixes[i].size() + 5 && a.oligomeric_details.starts_with(k_prefixes[i]))
          a.oligomeric_count = static_cast<std::int32_t>(i + 1);
    }
    for (BioSheet& sheet : p.sheets)
      for (std::size_t i = 0; i < sheet.strands.size(); ++i)
        if (sheet.strands[i].name.empty()) sheet.strands[i].name = std::to_string(i + 1);
    if (p.crystal && p.crystal->z_pdb) p.source_state.info["_cell.Z_PDB"] = *p.crystal->z_pdb;
    // A generator of author chains is written with the subchains of those chains in the first
    // model, and an operator without a type gets the type its matrix and its assembly imply.
    for (BioAssembly& a : p.assemblies) {
      for (BioAssemblyGenerator& g : a.generators) {
        if (!g.subchains.empty() || p.models.empty()) continue;
        const BioModelRow& first = p.models.front();
        for (std::uint64_t c = first.chain_span.start; c < first.chain_span.end(); ++c) {
          const BioChainRow& chain = p.chains[c];
          if (!chain.source.auth_chain_id ||
              std::find(g.chains.begin(), g.chains.end(), chain.source.auth_chain_id->raw()) == g.chains.end())
            continue;
          std::string previous;
          for (std::uint64_t r = chain.residue_span.start; r < chain.residue_span.end(); ++r) {
            const std::string sub = p.residues[r].source.subchain_id.value_or("");
            if (r != chain.residue_span.start && sub == previous) continue;
            g.subchains.push_back(sub);
            previous = sub;
          }
        }
        g.chains.clear();
      }
      for (BioAssemblyGenerator& g : a.generators)
        for (BioAssemblyOperator& op : g.operators) {
          if (op.operator_type && !op.operator_type->empty()) continue;
          if (op.transform == BioTransform{})
            op.operator_type = "identity operation";
          else if (a.author_determined || a.software_determined)
            op.operator_type = "crystal symmetry operation";
        }
    }
  }
  return p;
}

BioStructureParts without_reported_distances(BioStructureParts p) {
  for (BioConnection& c : p.connections) c.reported_distance = 0;
  return p;
}

// Where two texts first differ, with a little of each around it.
std::string first_difference(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i > 120 ? i - 120 : 0;
  return "\n  want: ..." + std::string(a.substr(from, 240)) + "\n  got:  ..." + std::string(b.substr(from, 240));
}

std::string text_of(const std::map<std::string, std::string>& info) {
  std::string out;
  for (const auto& [k, v] : info) out += k + "=" + v + "; ";
  return out;
}

// The categories the mmCIF reader takes, compared whole; the number that differ. The atom rows are
// compared above at the written precision; here every other table and record.
// Chains and residues are left out for a structure read from PDB text, whose subchain and entity
// identifiers the mmCIF writer makes; the atom comparison covers their names and numbers.
int compare_categories(const BioStructureParts& want, const BioStructureParts& got, const std::string& what) {
  const bool hierarchy = want.input_format != BioCoordinateFormat::Pdb;
  int differing = 0;
  auto check = [&](auto member, const char* name) {
    // Equal values, or equal texts where a NaN makes values unequal; -0.0 and 0.0 are equal.
    if (want.*member == got.*member) return;
    const std::string a = part(want, member), b = part(got, member);
    if (a == b) return;
    ADD_FAILURE() << what << ": " << name << first_difference(a, b);
    ++differing;
  };
  check(&BioStructureParts::entities, "entities");
  check(&BioStructureParts::connections, "connections");
  check(&BioStructureParts::cispeps, "cis peptides");
  check(&BioStructureParts::mod_residues, "modified residues");
  check(&BioStructureParts::helices, "helices");
  check(&BioStructureParts::sheets, "sheets");
  check(&BioStructureParts::metadata, "metadata");
  check(&BioStructureParts::crystal, "crystal");
  check(&BioStructureParts::ncs_operators, "NCS operators");
  check(&BioStructureParts::assemblies, "assemblies");
  if (hierarchy) {
    check(&BioStructureParts::chains, "chains");
    check(&BioStructureParts::residues, "residues");
  }
  if (want.source_state.info != got.source_state.info) {
    ADD_FAILURE() << what << ": info"
                  << first_difference(text_of(want.source_state.info), text_of(got.source_state.info));
    ++differing;
  }
  if (want.source_state.resolution != got.source_state.resolution) {
    ADD_FAILURE() << what << ": resolution " << want.source_state.resolution << " / " << got.source_state.resolution;
    ++differing;
  }
  return differing;
}

// ---- mmJSON of a CIF document --------------------------------------------------------------------

void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  if (s[i] == '0' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) return false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  return i == s.size();
}

// A value as mmJSON gives it: null for "?" and ".", a number as its text, else the string.
void json_value(std::string& out, std::string_view raw) {
  if (raw == "?" || raw == ".")
    out += "null";
  else if (is_json_number(raw))
    out += raw;
  else
    json_string(out, io::cif_value_as_string(raw));
}

// The first block as mmJSON: one object per category, one array per item (a pair as an array of one).
std::string mmjson_of(const io::CifDoc& doc) {
  const io::CifBlock& block = doc.blocks.front();
  std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string_view>>>> categories;
  std::vector<std::string> order;
  auto add = [&](std::string_view tag, std::vector<std::string_view> values) {
    const std::size_t dot = tag.find('.');
    const std::string category(tag.substr(1, dot - 1));
    if (!categories.contains(category)) order.push_back(category);
    categories[category].emplace_back(std::string(tag.substr(dot + 1)), std::move(values));
  };
  for (const io::CifItem& item : block.items) {
    if (const io::CifPair* p = item.pair()) {
      add(p->tag, {p->value->text});
    } else if (const io::CifLoop* loop = item.loop()) {
      for (std::size_t c = 0; c < loop->tags.size(); ++c) {
        std::vector<std::string_view> values;
        for (std::size_t r = 0; r < loop->row_count(); ++r)
          values.push_back(loop->values.text(r * loop->tags.size() + c));
        add(loop->tags[c], std::move(values));
      }
    }
  }
  std::string out = "{";
  json_string(out, "data_" + block.name);
  out += ":{";
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k) out += ',';
    json_string(out, order[k]);
    out += ":{";
    const auto& items = categories[order[k]];
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      json_string(out, items[i].first);
      out += ":[";
      for (std::size_t v = 0; v < items[i].second.size(); ++v) {
        if (v) out += ',';
        json_value(out, items[i].second[v]);
      }
      out += ']';
    }
    out += '}';
  }
  out += "}}";
  return out;
}

// ---- the table ----------------------------------------------------------------------------------

struct Counts {
  int read = 0, same = 0, refused = 0;
};

TEST(StructureRoundTrip, EverySharedEntry) {
  QM_SKIP_WITHOUT_SHARED_DATA(!fs::is_directory(structures_dir()), "../shared/data/structures is not there");
  const Entries& all = entries();
  ASSERT_FALSE(all.read.empty());
  // The two files of the BIRD pair are no structures: the definition describes a molecule by its
  // components and holds no atom, and the component names itself PRD_001126, which no residue
  // name of at most four characters can hold.
  const std::map<std::string, std::string> refusals{
      {"PRD_001126.cif",
       "mmCIF atom sites failed: PRD_001126.cif:1:1: no _atom_site category: the block holds no atoms"},
      {"PRDCC_001126.cif", "chemcomp residue name is not representable: PRD_001126"}};
  EXPECT_EQ(all.refused, refusals);
  std::map<std::string, Counts> counts;
  // The writer's categories that only some entries have, and how many entries carry each: every one
  // must be met by some shared entry, so that the comparison below covers it.
  std::map<std::string, int> carried;
  for (const Entry& e : all.read) {
    const BioMetadata& m = e.structure.metadata();
    for (const BioExperimentalCrystalInfo& c : m.crystals)
      if (!std::isnan(c.ph) || !c.ph_range.empty()) ++carried["_exptl_crystal_grow"];
    for (const BioRefinementInfo& r : m.refinement) {
      if (!r.restr_stats.empty()) ++carried["_refine_ls_restr"];
      if (!r.bins.empty()) ++carried["_refine_ls_shell"];
      if (!std::isnan(r.luzzati_error)) ++carried["_refine_analyze"];
    }
    if (!m.remark_300_detail.empty()) ++carried["_struct_biol"];
    for (const BioExperimentInfo& x : m.experiments)
      if (!x.shells.empty()) ++carried["_reflns_shell"];
  }
  // No shared entry has a biological-unit remark (_struct_biol.details, REMARK 300 "REMARK:"): the
  // mmCIF reader tests read and write one from a fixture.
  for (const char* category :
       {"_exptl_crystal_grow", "_refine_ls_restr", "_refine_ls_shell", "_refine_analyze", "_reflns_shell"}) {
    EXPECT_GT(carried[category], 0) << category;
    std::printf("round trip: %d records of %s\n", carried[category], category);
  }
  for (const Entry& e : all.read) {
    SCOPED_TRACE(e.name);
    const std::vector<AtomView> want = atom_views(e.structure);
    ASSERT_FALSE(want.empty());

    // mmCIF written and read again: every atom exactly (nine digits hold what the files give) and
    // every category.
    Counts& cif = counts["mmCIF"];
    ++cif.read;
    auto written = write_mmcif_structure(e.structure, {});
    ASSERT_TRUE(written) << written.error().message();
    auto back = read_mmcif_text(*written, "written");
    ASSERT_TRUE(back) << back.error().message();
    const bool atoms_same = compare_atoms(want, atom_views(*back), k_exact, e.name + " mmCIF") == 0;
    // A component has no categories beyond its atoms.
    const bool categories_same =
        e.structure.input_format() == BioCoordinateFormat::ChemComp ||
        compare_categories(without_reported_distances(expected_from_mmcif_writer(e.structure)),
                           without_reported_distances(back->to_parts()), e.name + " mmCIF") == 0;
    cif.same += atoms_same && categories_same ? 1 : 0;

    // mmJSON of the same document (of the written one for entries read from PDB or as components).
    Counts& json = counts["mmJSON"];
    ++json.read;
    auto doc = io::parse_cif(e.mmcif_text.empty() ? *written : e.mmcif_text, e.name);
    ASSERT_TRUE(doc) << doc.error().message();
    auto json_doc = io::parse_mmjson(mmjson_of(*doc), e.name);
    ASSERT_TRUE(json_doc) << json_doc.error().message();
    auto from_json = read_mmcif_structure(*json_doc);
    ASSERT_TRUE(from_json) << from_json.error().message();
    const BioStructure& cif_read = e.mmcif_text.empty() ? *back : e.structure;
    const bool json_atoms =
        compare_atoms(atom_views(cif_read), atom_views(*from_json), k_exact, e.name + " mmJSON") == 0;
    json.same +=
        json_atoms && compare_categories(cif_read.to_parts(), from_json->to_parts(), e.name + " mmJSON") == 0 ? 1 : 0;

    // PDB written and read again: atoms to the written columns. Chain names of more than two
    // characters have no PDB form and are refused by the writer, as are residue names of more than
    // three; such entries count as refused.
    Counts& pdb = counts["PDB"];
    ++pdb.read;
    auto pdb_text = write_pdb_structure(e.structure, {});
    if (!pdb_text) {
      const std::string message = pdb_text.error().message();
      EXPECT_TRUE(message.starts_with("chain name too long for the PDB format")) << message;
      std::printf("round trip PDB refused for %s: %s\n", e.name.c_str(), message.c_str());
      ++pdb.refused;
      continue;
    }
    auto pdb_back = read_pdb(*pdb_text, "written.pdb", {});
    ASSERT_TRUE(pdb_back) << pdb_back.error().message();
    pdb.same += compare_atoms(want, atom_views(*pdb_back), k_pdb, e.name + " PDB") == 0 ? 1 : 0;
  }
  for (const auto& [format, c] : counts)
    std::printf("round trip %-6s: %d entries, %d read back the same, %d refused by the writer\n", format.c_str(),
                c.read, c.same, c.refused);
}

}  // namespace
}  // namespace quillmere::bio
