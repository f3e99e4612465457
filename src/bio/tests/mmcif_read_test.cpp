// mmCIF reading: the hand-written entry read whole and through mmJSON, the staged errors with their
// exact messages, the driver's own categories, atom sites, entities, annotations, assemblies,
// SIFTS, code restoration and chemical components.
#include "quillmere/bio/mmcif_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/names.hpp"
#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/mmjson.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::bio {
namespace {

using errors::BioMmcifReadStage;

// A small protein written by hand, as mmCIF and as mmJSON: two chains of two residues, a zinc with
// a charge, two waters, alternate locations, an anisotropic atom, a disulfide and a metal link, a
// cis peptide, a helix, a two-strand sheet and one assembly.
std::string case_text(std::string_view name) {
  // The open is not checked: a missing case file gives an empty string, which then fails in the
  // reader as a document without a first block.
  std::ifstream in(test_support::source_dir() / "src" / "bio" / "tests" / "cases" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// EXPECT_TRUE records a failure but lets the function go on, and there is no structure to return
// then. The abort stops the whole test program before the failed result is dereferenced.
BioStructure read_cif_ok(std::string_view text) {
  auto read = read_mmcif_text(text, "<string>");
  EXPECT_TRUE(read) << read.error().message();
  if (!read) std::abort();
  return *std::move(read);
}

// One atom site, for the cases about other categories: a document without atoms does not read.
constexpr std::string_view k_one_site =
    "loop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n_atom_site.label_alt_id\n"
    "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n"
    "_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 C CA . ALA A 1 0 0 0\n";

// The atom loop goes last, so the text must open its data block itself and end with a newline. The
// site has no author columns, so these cases run with label numbering alone.
BioStructure read_with_site(std::string_view text) { return read_cif_ok(std::string(text) + std::string(k_one_site)); }

// The atom-site loop header with the columns most cases need, rows appended by the case.
std::string sites(std::string_view rows, std::string_view extra_tags = {}) {
  std::string text =
      "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
      "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_seq_id\n"
      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n";
  // Extra tags have to stand between the fixed header and the rows, because a loop takes its
  // values only after its last tag. Their values are therefore the last fields of each row, after
  // auth_asym_id.
  text += extra_tags;
  text += rows;
  return text;
}

// Pins the values of the whole hand-written entry by index, so adding, removing or reordering an
// atom row in the case file shifts many of these expectations at once. The size checks are ASSERTs
// because the lines after them index into those tables.
TEST(MmcifRead, SmallEntryWhole) {
  const BioStructure s = read_cif_ok(case_text("small_entry.cif"));
  EXPECT_EQ(s.input_format(), BioCoordinateFormat::Mmcif);
  EXPECT_EQ(s.source_state().name, "1TST");
  ASSERT_EQ(s.models().size(), 1u);
  ASSERT_EQ(s.chains().size(), 4u);
  ASSERT_EQ(s.residues().size(), 7u);
  ASSERT_EQ(s.atoms().size(), 12u);
  std::vector<std::string> chains;
  for (const BioChainRow& c : s.chains()) chains.emplace_back(c.source.auth_chain_id->raw());
  EXPECT_EQ(chains, (std::vector<std::string>{"A", "B", "A", "B"}));
  // Chain rows are not the same as author chain names: A and B each appear twice, since the hetero
  // groups open chain rows of their own, and each row carries the entity of its own subchain.
  EXPECT_EQ(s.chains()[0].entity_id, 0u);
  EXPECT_EQ(s.chains()[2].entity_id, 2u);  // the zinc's subchain C opens the third chain
  const BioResidueRow& zn = s.residues()[4];
  EXPECT_EQ(zn.name.raw(), "ZN");
  EXPECT_EQ(zn.entity_kind, EntityKind::NonPolymer);
  EXPECT_EQ(zn.het_flag, std::optional<std::uint8_t>('H'));
  EXPECT_EQ(s.residues()[5].entity_kind, EntityKind::Water);
  EXPECT_EQ(s.residues()[5].kind, ResidueKind::Water);
  EXPECT_EQ(s.residues()[0].source.label_seq_id, 1);
  EXPECT_EQ(s.atoms()[3].altloc, std::optional<std::uint8_t>('B'));
  // The expected value is the single-precision 0.03 widened to double, so the read number has been
  // through a float. Comparing with a plain 0.03 would fail in the last digits. The next line
  // shows that an atom without an anisotropic record has zeros.
  EXPECT_EQ(s.atoms()[3].anisou[2], static_cast<double>(0.03f));
  EXPECT_EQ(s.atoms()[2].anisou[0], 0.0);
  EXPECT_EQ(s.atoms()[9].formal_charge, 2);
  // The atom at index 9 has serial 12: the ids of the file are kept as they are and are not
  // renumbered, so an index can't be used in place of a serial.
  EXPECT_EQ(s.atoms()[9].source.serial, 12);
  EXPECT_EQ(s.atoms()[9].element.atomic_number(), 30u);
  EXPECT_EQ(s.coordinates().positions[11], (Position{8, 8, 8}));
  ASSERT_EQ(s.entities().size(), 4u);
  EXPECT_EQ(s.entities()[0].full_sequence, (std::vector<std::string>{"CYS", "GLY"}));
  EXPECT_EQ(s.entities()[0].polymer_kind, PolymerKind::PeptideL);
  // Both water subchains belong to one entity, so the subchains of an entity are a list. With A, B
  // and C they make up the five that the assembly's generator names below.
  EXPECT_EQ(s.entities()[3].subchains, (std::vector<std::string>{"D", "E"}));
  ASSERT_EQ(s.entities()[0].dbrefs.size(), 1u);
  EXPECT_EQ(s.entities()[0].dbrefs[0].accession_code, "P00001");
  EXPECT_EQ(s.entities()[0].dbrefs[0].db_begin.seq_num, 5);
  EXPECT_EQ(s.source_state().resolution, 1.9);
  EXPECT_EQ(s.metadata().authors, (std::vector<std::string>{"Smith, J.H.", "Jones, A."}));
  EXPECT_EQ(s.source_state().info.at("_struct.title"), "A SMALL TEST ENTRY");
  ASSERT_TRUE(s.crystal());
  EXPECT_EQ(s.crystal()->space_group_hm, "P 21 21 21");
  EXPECT_EQ(s.crystal()->cell.b, 50.0);
  ASSERT_EQ(s.connections().size(), 2u);
  const BioConnection& ss = s.connections()[0];
  EXPECT_EQ(ss.kind, BioConnectionKind::Disulf);
  EXPECT_EQ(ss.asu, BioAsu::Same);
  // The disulfide's partner keeps its alternate location, so the link points at one of the
  // alternates and not at the residue as a whole.
  EXPECT_EQ(ss.partner1.altloc, 'B');
  EXPECT_EQ(ss.partner2.chain_name.raw(), "B");
  EXPECT_EQ(ss.reported_distance, 2.04);
  ASSERT_EQ(s.cispeps().size(), 1u);
  EXPECT_EQ(s.cispeps()[0].partner_n.residue.name.raw(), "GLY");
  ASSERT_EQ(s.helices().size(), 1u);
  EXPECT_EQ(s.helices()[0].pdb_helix_class, BioHelixClass::RAlpha);
  ASSERT_EQ(s.sheets().size(), 1u);
  EXPECT_EQ(s.sheets()[0].strands[1].sense, -1);
  ASSERT_EQ(s.assemblies().size(), 1u);
  EXPECT_EQ(s.assemblies()[0].generators[0].subchains.size(), 5u);
  EXPECT_EQ(s.assemblies()[0].generators[0].operators.size(), 1u);
}

// The two formats differ only in the parser: both documents go through the same structure reader.
// A difference here therefore comes from how the mmJSON document presents its values, for instance
// nulls and numbers, or from the two case files having drifted apart.
TEST(MmcifRead, MmjsonGivesTheSameStructure) {
  auto doc = io::parse_mmjson(case_text("small_entry.json"), "<string>");
  ASSERT_TRUE(doc) << doc.error().message();
  auto from_json = read_mmcif_structure(*doc);
  ASSERT_TRUE(from_json) << from_json.error().message();
  const BioStructure from_cif = read_cif_ok(case_text("small_entry.cif"));
  // The debug form prints every field, unknown numbers included, which equality cannot compare.
  EXPECT_EQ(debug_form(from_json->to_parts()), debug_form(from_cif.to_parts()));
}

// An empty message means that only the stage is compared; the case with a CIF syntax error uses
// this, as its wording belongs to the CIF parser.
struct ErrorCase {
  std::string text;
  BioMmcifReadStage stage;
  std::string message;
};

// The stages run in a fixed order, and the cases depend on it. The cell, refinement and TLS cases
// hold no atoms and still fail at their own stage, so those stages come before the atom sites. The
// connection, helix and SIFTS cases start with a valid atom, as without one they would stop at the
// atom sites.
TEST(MmcifRead, StagedErrorMessages) {
  const std::string conn_tags =
      "loop_\n_struct_conn.id\n_struct_conn.conn_type_id\n_struct_conn.ptnr1_auth_asym_id\n"
      "_struct_conn.ptnr2_auth_asym_id\n_struct_conn.ptnr1_label_comp_id\n_struct_conn.ptnr2_label_comp_id\n"
      "_struct_conn.ptnr1_label_atom_id\n_struct_conn.ptnr2_label_atom_id\n_struct_conn.ptnr1_auth_seq_id\n"
      "_struct_conn.ptnr2_auth_seq_id\n";
  const std::string helix_tags =
      "loop_\n_struct_conf.conf_type_id\n_struct_conf.beg_auth_asym_id\n_struct_conf.beg_label_comp_id\n"
      "_struct_conf.beg_auth_seq_id\n_struct_conf.end_auth_asym_id\n_struct_conf.end_label_comp_id\n"
      "_struct_conf.end_auth_seq_id\n_struct_conf.pdbx_end_PDB_ins_code\n_struct_conf.pdbx_PDB_helix_class\n";
  const std::string sifts =
      "loop_\n_pdbx_sifts_xref_db.entity_id\n_pdbx_sifts_xref_db.asym_id\n_pdbx_sifts_xref_db.seq_id_ordinal\n"
      "_pdbx_sifts_xref_db.seq_id\n_pdbx_sifts_xref_db.observed\n_pdbx_sifts_xref_db.unp_res\n"
      "_pdbx_sifts_xref_db.unp_num\n_pdbx_sifts_xref_db.unp_acc\n";
  // Ties subchain A to entity 1, so that the SIFTS row for asym Z fails for its unknown name and
  // the row for A gets as far as its number, 70000, which is refused.
  const std::string entity = "_entity.id 1\n_entity.type polymer\n_struct_asym.id A\n_struct_asym.entity_id 1\n";
  // This text opens the data block, so it has to come first in each case that uses it; the
  // categories after it are appended to the same block.
  const std::string one_atom = sites("ATOM 1 C CA . ALA A 1 0 0 0 1 A\n");
  // Each text breaks one thing. A cell angle alpha or beta of 0 is an error, a cell with two rows
  // is one as well, and helix end "10A" with insertion code B contradicts itself. The three last
  // cases each leave out one needed atom-site column; for the residue name either the label or the
  // author column would do, so its message names both.
  const std::vector<ErrorCase> cases = {
      {"", BioMmcifReadStage::CoordinateBlock,
       "mmCIF coordinate block selection failed: coordinate mmCIF document has no first block: <string>"},
      {"data_a\n_x.y 1\ndata_b\n_atom_site.id 1\n", BioMmcifReadStage::CoordinateBlock,
       "mmCIF coordinate block selection failed: 2+ blocks are ok if only the first one has coordinates;\n_atom_site "
       "in block #2: <string>"},
      {"data_a\n_x.y\n", BioMmcifReadStage::CifDocument, ""},
      {"data_a\nloop_\n_cell.length_a\n_cell.length_b\n_cell.length_c\n_cell.angle_alpha\n_cell.angle_beta\n"
       "_cell.angle_gamma\n1 1 1 90 90 90\n2 2 2 90 90 90\n",
       BioMmcifReadStage::CrystalCell, "mmCIF crystal cell failed: cif:1:1: Expected one value, found 2"},
      {"data_a\n_cell.length_a 10\n_cell.length_b 10\n_cell.length_c 10\n_cell.angle_alpha 0\n_cell.angle_beta "
       "90\n_cell.angle_gamma 90\n",
       BioMmcifReadStage::CrystalCell, "mmCIF crystal cell failed: ImpossibleCrystalAngle"},
      {"data_a\n_cell.length_a 10\n_cell.length_b 10\n_cell.length_c 10\n_cell.angle_alpha 90\n_cell.angle_beta "
       "0\n_cell.angle_gamma 90\n",
       BioMmcifReadStage::CrystalCell, "mmCIF crystal cell failed: ImpossibleCrystalAngle"},
      {"data_a\n_refine.pdbx_refine_id X\n_refine.ls_number_reflns_obs 12.5\n", BioMmcifReadStage::Refinement,
       "mmCIF refinement metadata failed: cif-value:1:1: not an integer: 12.5"},
      {"data_a\n_refine.pdbx_refine_id X\n_pdbx_refine_tls.id 99999999999\n", BioMmcifReadStage::Tls,
       "mmCIF TLS metadata failed: TLS group ID is outside the source-defined signed-int range: \"99999999999\""},
      {one_atom + conn_tags + "c1 covale ABCDE A ALA ALA CA CA 1 1\n", BioMmcifReadStage::Connections,
       "mmCIF connections failed: _struct_conn partner 1 chain identifier exceeds the approved BIO representation: "
       "\"ABCDE\""},
      {one_atom + helix_tags + "HELX_P A ALA 1 A ALA 2 ? x1\n", BioMmcifReadStage::Helices,
       "mmCIF helices failed: invalid mmCIF helix class: cif-value:1:1: not an integer: x1"},
      {one_atom + helix_tags + "HELX_P A ALA 1 A ALA 10A B 1\n", BioMmcifReadStage::Helices,
       "mmCIF helices failed: invalid end helix sequence identifier: Inconsistent insertion code in 10A"},
      {one_atom + helix_tags + "HELX_P ABCDE ALA 1 A ALA 2 ? 1\n", BioMmcifReadStage::Helices,
       "mmCIF helices failed: start helix chain name exceeds the approved BIO representation: \"ABCDE\""},
      {one_atom + entity + sifts + "1 Z 1 1 y A 5 P1\n", BioMmcifReadStage::SiftsUnp,
       "mmCIF SIFTS UNP mapping failed: _pdbx_sifts_xref_db: asym_id not found: Z"},
      {one_atom + entity + sifts + "1 A 1 1 y A 70000 P1\n", BioMmcifReadStage::SiftsUnp,
       "mmCIF SIFTS UNP mapping failed: _pdbx_sifts_xref_db.unp_num: 70000"},
      {"data_a\nloop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
       "_atom_site.label_atom_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
       "_atom_site.auth_asym_id\n1 C . ALA CA 1 0 0 0 A\n",
       BioMmcifReadStage::AtomSites,
       "mmCIF atom sites failed: <string>:1:1: _atom_site is missing the required tag _atom_site.label_asym_id"},
      {"data_a\nloop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_alt_id\n_atom_site.label_asym_id\n"
       "_atom_site.label_comp_id\n_atom_site.label_atom_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n"
       "_atom_site.Cartn_y\n1 C . A ALA CA 1 0 0\n",
       BioMmcifReadStage::AtomSites,
       "mmCIF atom sites failed: <string>:1:1: _atom_site is missing the required tag _atom_site.Cartn_z"},
      {"data_a\nloop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_alt_id\n_atom_site.label_asym_id\n"
       "_atom_site.label_atom_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
       "1 C . A CA 1 0 0 0\n",
       BioMmcifReadStage::AtomSites,
       "mmCIF atom sites failed: Neither _atom_site.label_comp_id nor auth_comp_id found"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_mmcif_text(c.text, "<string>");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().stage, c.stage);
    // Runs after the stage check, so a case without a message still proves where the reading
    // stopped.
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
}

TEST(MmcifRead, SequenceIds) {
  // The fields are the number column, the separate insertion code column when there is one, and
  // the number and code expected from the two together.
  struct Case {
    std::string_view text;
    std::optional<std::string_view> ins;
    std::int32_t number;
    std::optional<std::uint8_t> code;
  };
  // The code may come from the end of the number text or from its own column; "?" there counts as
  // no code, and the same code in both is accepted. Text without digits gives k_missing_seq_num,
  // blanks around a number are dropped, a minus sign belongs to the number, and the code keeps its
  // case.
  const Case ok[] = {
      {"12", std::nullopt, 12, std::nullopt},
      {"12A", std::nullopt, 12, 'A'},
      {"12A", "A", 12, 'A'},
      {"12A", "?", 12, 'A'},
      {"A", std::nullopt, k_missing_seq_num, 'A'},
      {" 7 ", std::nullopt, 7, std::nullopt},
      {"-3", std::nullopt, -3, std::nullopt},
      {"12a", std::nullopt, 12, 'a'},
      {"12_", std::nullopt, 12, '_'},
      {"5B", "?", 5, 'B'},
      {"", "B", k_missing_seq_num, 'B'},
  };
  for (const Case& c : ok) {
    SCOPED_TRACE(c.text);
    auto id = parse_mmcif_seq_id(c.text, c.ins);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(id->seq_num, c.number);
    EXPECT_EQ(id->ins_code, c.code);
  }
  // Two different codes are refused, since neither column has precedence over the other. A number
  // column of "?" is refused too, and so is a code of two characters, which does not fit the one
  // byte.
  auto inconsistent = parse_mmcif_seq_id("12A", "B");
  ASSERT_FALSE(inconsistent);
  EXPECT_EQ(inconsistent.error().message(), "Inconsistent insertion code in 12A");
  EXPECT_FALSE(parse_mmcif_seq_id("?", std::nullopt));
  EXPECT_FALSE(parse_mmcif_seq_id("1", "AB"));
}

TEST(MmcifRead, DriverCategories) {
  const std::string cell =
      "_cell.length_a 10\n_cell.length_b 11\n_cell.length_c 12\n_cell.angle_alpha 90\n_cell.angle_beta 90\n";
  // A gamma of 0 drops the whole cell back to its default, where a is 1, and is no error, unlike
  // an alpha or beta of 0. An unknown gamma still lets the lengths through, so a is 10, but an
  // unknown length a gives the default again. The crystal is present in each case.
  EXPECT_EQ(read_with_site("data_a\n" + cell + "_cell.angle_gamma 0\n").crystal()->cell.a, 1.0);
  EXPECT_EQ(read_with_site("data_a\n" + cell + "_cell.angle_gamma 120\n").crystal()->cell.gamma, 120.0);
  EXPECT_EQ(read_with_site("data_a\n" + cell + "_cell.angle_gamma ?\n").crystal()->cell.a, 10.0);
  EXPECT_EQ(read_with_site("data_a\n_cell.length_a ?\n_cell.length_b 11\n_cell.length_c 12\n_cell.angle_alpha 90\n"
                           "_cell.angle_beta 90\n_cell.angle_gamma 90\n")
                .crystal()
                ->cell.a,
            1.0);
  const BioStructure refine = read_with_site(
      "data_a\nloop_\n_refine.pdbx_refine_id\n_refine.ls_d_res_high\n_refine.ls_R_factor_obs\nA 2.5 x\nB 1.8 0.2\n");
  // The two refinement rows offer 2.5 and 1.8, and the entry reports 1.8.
  EXPECT_EQ(refine.source_state().resolution, 1.8);
  // Measured values and counts treat trouble differently: a word in a real-number column leaves
  // NaN, and a count without a column reads as -1. A count that is written but is no integer fails
  // the read.
  EXPECT_TRUE(std::isnan(refine.metadata().refinement[0].basic.r_all));
  EXPECT_EQ(refine.metadata().refinement[1].basic.reflection_count, -1);
  // A resolution of 0 is not taken as a value, so the one from the electron microscopy category is
  // used.
  EXPECT_EQ(read_with_site(
                "data_a\n_refine.pdbx_refine_id A\n_refine.ls_d_res_high 0\n_em_3d_reconstruction.resolution 3.2\n")
                .source_state()
                .resolution,
            3.2);
  // The group number is the leading integer of the id: ' 7x' gives 7 and B, which has none, gives
  // 0. Selections are joined to groups by the id text, so ' 7x' finds its group, while the row for
  // Q matches none and is passed over without an error.
  const BioStructure tls = read_with_site(
      "data_a\n_refine.pdbx_refine_id A\nloop_\n_pdbx_refine_tls.id\n_pdbx_refine_tls.T[1][1]\n' 7x' 0.5\nB ?\n70000 "
      "1\n"
      "loop_\n_pdbx_refine_tls_group.refine_tls_id\n_pdbx_refine_tls_group.beg_auth_asym_id\n"
      "_pdbx_refine_tls_group.beg_auth_seq_id\n_pdbx_refine_tls_group.end_auth_seq_id\n' 7x' A 1 20\nQ A 1 2\n");
  const auto& groups = tls.metadata().refinement[0].tls_groups;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].num_id, 7);
  EXPECT_EQ(groups[0].t[0], 0.5);
  EXPECT_EQ(groups[1].num_id, 0);
  // 70000 - 65536 = 4464, so different ids can end up with the same number; num_id is no unique
  // key.
  EXPECT_EQ(groups[2].num_id, 4464);  // the group id field keeps the low 16 bits
  ASSERT_EQ(groups[0].selections.size(), 1u);
  EXPECT_EQ(groups[0].selections[0].res_end.seq_num, 20);
  // TLS groups are stored inside a refinement entry, so without a _refine row there is no place
  // for them and they are dropped.
  EXPECT_TRUE(read_with_site("data_a\n_pdbx_refine_tls.id 1\n").metadata().refinement.empty());
  // One document covers several small rules together. The categories are joined by ids: the
  // diffraction goes under crystal 1, the radiation under diffraction 1, and the reflection row's
  // "1,2" is split into two diffraction ids.
  const BioStructure meta = read_with_site(
      "data_a\nloop_\n_audit_author.name\nA\n?\nloop_\n_entry.id\nX\nY\n_database_PDB_rev.date_original 1990-01-01\n"
      "_exptl.method X-RAY\n_exptl.crystals_number 1\n_exptl_crystal.id 1\n_diffrn.id 1\n_diffrn.crystal_id 1\n"
      "_diffrn.ambient_temp 100\n_diffrn_radiation.diffrn_id 1\n_diffrn_radiation.pdbx_monochromatic_or_laue_m_l M\n"
      "_reflns.pdbx_diffrn_id 1,2\n_reflns.number_obs 500\n_reflns.d_resolution_high ?\n"
      "loop_\n_software.name\n_software.classification\nX 'Data Reduction'\nY 'data  reduction'\n");
  // The "?" author is left out and makes no empty name. Several entry ids are joined with "; ",
  // and the original date of the revision category also fills the deposition date, which this text
  // does not give itself.
  EXPECT_EQ(meta.metadata().authors, std::vector<std::string>{"A"});
  EXPECT_EQ(meta.source_state().info.at("_entry.id"), "X; Y");
  EXPECT_EQ(meta.source_state().info.at("_pdbx_database_status.recvd_initial_deposition_date"), "1990-01-01");
  EXPECT_EQ(meta.source_state().info.at("_database_PDB_rev.date_original"), "1990-01-01");
  const BioExperimentInfo& ex = meta.metadata().experiments.at(0);
  EXPECT_EQ(ex.number_of_crystals, 1);
  EXPECT_EQ(ex.unique_reflections, 500);
  EXPECT_EQ(ex.diffraction_ids, (std::vector<std::string>{"1", "2"}));
  // An unknown resolution stays NaN while the observed count in the same row is kept, so one
  // missing value does not discard the row.
  EXPECT_TRUE(std::isnan(ex.reflections.resolution_high));
  const BioDiffractionInfo& d = meta.metadata().crystals.at(0).diffractions.at(0);
  EXPECT_EQ(d.temperature, 100.0);
  EXPECT_EQ(d.mono_or_laue, 'M');
  // The classification is matched without regard to case, but the blanks count: 'data  reduction'
  // has two and falls back to Unspecified.
  EXPECT_EQ(meta.metadata().software.at(0).classification, BioSoftwareClassification::DataReduction);
  EXPECT_EQ(meta.metadata().software.at(1).classification, BioSoftwareClassification::Unspecified);
}

// The categories the writer puts down besides _refine, read back: the crystal growth, the
// refinement's analysis, restraints and shells, the reflection shells, the biological-unit remark
// and the cell's Z. The reader dropped them, so a written file lost them on reading.
TEST(MmcifRead, WrittenMetadataCategoriesReadBack) {
  // Each dependent row repeats the key of its parent: crystal_id for the growth, pdbx_diffrn_id
  // for the reflection shells and pdbx_refine_id for the analysis, restraints and shells. If a key
  // here is changed alone, the values under it no longer reach the entry checked below.
  const std::string text =
      "data_a\n_cell.length_a 10\n_cell.length_b 11\n_cell.length_c 12\n_cell.angle_alpha 90\n"
      "_cell.angle_beta 90\n_cell.angle_gamma 90\n_cell.Z_PDB 4\n"
      "_struct_biol.id 1\n_struct_biol.details 'A DIMER IN THE CRYSTAL'\n"
      "_exptl.method 'X-RAY DIFFRACTION'\n_exptl_crystal.id 1\n"
      "_exptl_crystal_grow.crystal_id 1\n_exptl_crystal_grow.pH 6.5\n_exptl_crystal_grow.pdbx_pH_range 6-7\n"
      "_reflns.pdbx_diffrn_id 1\n_reflns.d_resolution_high 1.9\n"
      "loop_\n_reflns_shell.pdbx_diffrn_id\n_reflns_shell.d_res_high\n_reflns_shell.d_res_low\n"
      "_reflns_shell.meanI_over_sigI_obs\n1 1.9 2.0 3.5\n1 2.0 2.1 ?\n"
      "_refine.pdbx_refine_id 'X-RAY DIFFRACTION'\n_refine.ls_d_res_high 1.9\n_refine.B_iso_mean 22.5\n"
      "_refine.aniso_B[1][1] 0.5\n_refine.pdbx_ls_cross_valid_method THROUGHOUT\n"
      "_refine.pdbx_method_to_determine_struct 'MOLECULAR REPLACEMENT'\n_refine.pdbx_starting_model 1ABC\n"
      "_refine.correlation_coeff_Fo_to_Fc 0.95\n"
      "_refine_analyze.pdbx_refine_id 'X-RAY DIFFRACTION'\n_refine_analyze.Luzzati_coordinate_error_obs 0.21\n"
      "loop_\n_refine_ls_restr.pdbx_refine_id\n_refine_ls_restr.type\n_refine_ls_restr.number\n"
      "_refine_ls_restr.weight\n_refine_ls_restr.pdbx_restraint_function\n_refine_ls_restr.dev_ideal\n"
      "'X-RAY DIFFRACTION' r_bond_refined_d 1520 ? ? 0.012\n'X-RAY DIFFRACTION' r_angle_refined_deg ? 2.0 "
      "harmonic 1.6\n"
      "loop_\n_refine_ls_shell.pdbx_refine_id\n_refine_ls_shell.d_res_high\n_refine_ls_shell.d_res_low\n"
      "_refine_ls_shell.number_reflns_R_work\n_refine_ls_shell.R_factor_R_work\n_refine_ls_shell.pdbx_fsc_work\n"
      "'X-RAY DIFFRACTION' 1.9 1.95 800 0.25 0.9\n";
  const BioStructure s = read_with_site(text);
  const BioMetadata& m = s.metadata();
  EXPECT_EQ(m.remark_300_detail, "A DIMER IN THE CRYSTAL");
  ASSERT_EQ(m.crystals.size(), 1u);
  EXPECT_EQ(m.crystals[0].ph, 6.5);
  EXPECT_EQ(m.crystals[0].ph_range, "6-7");
  ASSERT_EQ(m.experiments.size(), 1u);
  ASSERT_EQ(m.experiments[0].shells.size(), 2u);
  EXPECT_EQ(m.experiments[0].shells[0].mean_i_over_sigma, 3.5);
  // The second shell is kept although its signal is unknown: the row count stays 2 and the value
  // is NaN.
  EXPECT_TRUE(std::isnan(m.experiments[0].shells[1].mean_i_over_sigma));
  ASSERT_EQ(m.refinement.size(), 1u);
  const BioRefinementInfo& r = m.refinement[0];
  EXPECT_EQ(r.mean_b, 22.5);
  EXPECT_EQ(r.aniso_b[0], 0.5);
  EXPECT_EQ(r.cross_validation_method, "THROUGHOUT");
  EXPECT_EQ(r.basic.cc_fo_fc_work, 0.95);
  EXPECT_EQ(r.luzzati_error, 0.21);
  EXPECT_EQ(m.solved_by, "MOLECULAR REPLACEMENT");
  EXPECT_EQ(m.starting_model, "1ABC");
  ASSERT_EQ(r.restr_stats.size(), 2u);
  EXPECT_EQ(r.restr_stats[0].name, "r_bond_refined_d");
  EXPECT_EQ(r.restr_stats[0].count, 1520);
  // The two restraint rows leave out opposite things: the first has no weight, which reads as NaN,
  // and the second has no number, which reads as -1. No real value is mistaken for a missing one
  // that way.
  EXPECT_TRUE(std::isnan(r.restr_stats[0].weight));
  EXPECT_EQ(r.restr_stats[1].function, "harmonic");
  EXPECT_EQ(r.restr_stats[1].count, -1);
  ASSERT_EQ(r.bins.size(), 1u);
  EXPECT_EQ(r.bins[0].work_set_count, 800);
  EXPECT_EQ(r.bins[0].fsc_work, 0.9);
  ASSERT_TRUE(s.crystal());
  EXPECT_EQ(s.crystal()->z_pdb, std::optional<std::string>("4"));
  // Written and read again, every one of them comes back.
  auto written = write_mmcif_structure(s, {});
  ASSERT_TRUE(written) << written.error().message();
  const BioStructure back = read_cif_ok(*written);
  // Puts the metadata alone into empty parts, so the comparison is not disturbed by atoms or other
  // tables that the writer may lay out differently. The debug form also lets NaN fields match,
  // which they would not under ==.
  auto metadata_of = [](const BioStructure& x) {
    BioStructureParts only;
    only.metadata = x.metadata();
    return debug_form(only);
  };
  EXPECT_EQ(metadata_of(back), metadata_of(s));
  // Z belongs to the crystal and not to the metadata, so the comparison above does not cover it.
  EXPECT_EQ(back.crystal()->z_pdb, std::optional<std::string>("4"));
  // A count that is no integer fails at the refinement stage, as in _refine.
  auto bad = read_mmcif_text(
      "data_a\n_refine.pdbx_refine_id X\n_refine_ls_restr.pdbx_refine_id X\n"
      "_refine_ls_restr.type t\n_refine_ls_restr.number 1.5\n" +
          std::string(k_one_site),
      "<string>");
  ASSERT_FALSE(bad);
  // The bad number is in _refine_ls_restr, yet the stage named is the refinement's, because the
  // categories that hang on _refine are read under it.
  EXPECT_EQ(bad.error().stage, BioMmcifReadStage::Refinement);
}

TEST(MmcifRead, AtomSiteRows) {
  // These five columns come last, so the five fields after the author chain in each row are the
  // model, charge, TLS group, calculation flag and occupancy, in that order. The bad rows further
  // down rely on the same order.
  const std::string extra =
      "_atom_site.pdbx_PDB_model_num\n_atom_site.pdbx_formal_charge\n_atom_site.pdbx_tls_group_id\n_atom_site.calc_"
      "flag\n"
      "_atom_site.occupancy\n";
  // Models 1, 2, 1; chains A, B, A; residue 10, 11, 10 in one chain.
  const BioStructure s =
      read_cif_ok(sites("ATOM 1 C CA . ALA A 10 0 0 0 10 A 1 ? 7 dum ?\n"
                        "ATOM 2 C CB . ALA A 10 0 0 0 11 A 1 -1 x d x\n"
                        "ATOM 3 C CA . ALA A 10 0 0 0 10 A 1 ? ' x' c ?\n"
                        "HETATM 4 C CA . ALA B 10 0 0 0 10 B 1 ? 12x ? ?\n"
                        "hetatm 5 C CA . ALA A 10 0 0 0 10 A 1 ? ? ? ?\n"
                        "ATOM +5 C CA . ALA A 10 0 0 0 10 A 2 ? ? ? ?\n"
                        "X 7 C CA . ALA A 10 0 0 0 10 A 1 ? ? ? ?\n",
                        extra));
  ASSERT_EQ(s.models().size(), 2u);
  EXPECT_EQ(s.models()[0].chain_span.len, 4u);  // A, B, A, and A again after model 2
  // Chain A of the first run holds residues 10 and 11. Row 3 returns to 10 and joins the residue
  // already there, so rows of a residue need not be adjacent within one chain run. Across runs
  // nothing is merged: the later A rows open new chains.
  EXPECT_EQ(s.chains()[0].residue_span.len, 2u);
  EXPECT_EQ(s.residues()[0].atom_span.len, 2u);  // residue 10 gathers rows 1 and 3
  EXPECT_EQ(s.residues()[0].het_flag, std::optional<std::uint8_t>('A'));
  EXPECT_EQ(s.residues()[2].het_flag, std::optional<std::uint8_t>('H'));
  const auto& a = s.atoms();
  // Atoms in depth-first order: rows 1, 3, 2, 4, 5, 7, then 6 in model 2.
  EXPECT_EQ(a[0].tls_group_id, 7);
  EXPECT_EQ(a[0].calc_flag, BioCalcFlag::Dummy);
  // An unknown occupancy counts as full, 1.0, whereas a word in its place gives NaN, as row 2
  // shows below.
  EXPECT_EQ(a[0].occupancy, 1.0);
  EXPECT_EQ(a[1].tls_group_id, -1);  // the raw value, quote first
  EXPECT_EQ(a[1].calc_flag, BioCalcFlag::Calculated);
  EXPECT_EQ(a[2].formal_charge, -1);
  // Only leading digits count for the TLS group: row 2's x has none and gives -1, the mark for no
  // group, while 12x in row 4 gives 12.
  EXPECT_EQ(a[2].tls_group_id, -1);
  EXPECT_EQ(a[2].calc_flag, BioCalcFlag::Determined);
  EXPECT_TRUE(std::isnan(a[2].occupancy));
  EXPECT_EQ(a[3].tls_group_id, 12);
  // Row 6 is the only one in model 2, so it is stored last, and its id +5 is read with the plus
  // sign accepted.
  EXPECT_EQ(a.back().source.serial, 5);
  // Row 5 writes hetatm in small letters and still counts as a hetero record.
  EXPECT_EQ(s.residues()[3].het_flag, std::optional<std::uint8_t>('H'));
  // Row 7 has the group word X, which is neither of the two record kinds. The flag is then set but
  // holds 0, which is not the same as a flag that is absent.
  EXPECT_EQ(s.residues()[4].het_flag, std::optional<std::uint8_t>(0));  // one byte: NUL
  // Each row breaks a single column. A charge has to fit a signed byte, so 300 is refused, and
  // 2147483648 is one past the largest 32-bit int. The TLS number 70000 is refused here, although
  // the TLS group category above cuts the same number down to 4464. Names and chain ids of five
  // characters don't fit their fields and are refused, not shortened.
  const std::string_view bad[][2] = {
      {"ATOM 1 C CA . ALA A 1 0 0 0 1 A 1.0 ? ? ? ?\n",
       "invalid atom-site model number: cif-value:1:1: not an integer: 1.0"},
      {"ATOM 1 C CA . ALA A 1 0 0 0 1 A 1 1.5 ? ? ?\n", "cif-value:1:1: not an integer: 1.5"},
      {"ATOM 1 C CA . ALA A 1 0 0 0 1 A 1 300 ? ? ?\n",
       "cif-value:1:1: formal charge outside the signed 8-bit range: 300"},
      {"ATOM 1 C CA . ALA A 1 0 0 0 1 A 1 ? 70000 ? ?\n",
       "mmCIF atom-site TLS id is outside Gemmi's source-defined integer range: \"70000\""},
      {"ATOM 2147483648 C CA . ALA A 1 0 0 0 1 A 1 ? ? ? ?\n",
       "mmCIF atom-site id is outside Gemmi's source-defined integer range: \"2147483648\""},
      {"ATOM 1 C CA . ALANI A 1 0 0 0 1 A 1 ? ? ? ?\n",
       "residue name exceeds the approved BIO representation: \"ALANI\""},
      {"ATOM 1 C CAXYZ . ALA A 1 0 0 0 1 A 1 ? ? ? ?\n",
       "atom name is outside the approved BIO representation: \"CAXYZ\""},
      {"ATOM 1 C CA . ALA A 1 0 0 0 1 ABCDE 1 ? ? ? ?\n",
       "author chain identifier exceeds the approved BIO representation: \"ABCDE\""},
  };
  for (const auto& [row, message] : bad) {
    SCOPED_TRACE(row);
    auto read = read_mmcif_text(sites(row, extra), "<string>");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().stage, BioMmcifReadStage::AtomSites);
    EXPECT_EQ(read.error().message(), "mmCIF atom sites failed: " + std::string(message));
  }
  // Insertion codes a and A name one residue; "?" for the auth chain falls back to the label chain.
  const BioStructure ins = read_cif_ok(sites("ATOM 1 C CA . ALA A 1 0 0 0 5 ? a\nATOM 2 C CB . ALA A 1 0 0 0 5 A A\n",
                                             "_atom_site.pdbx_PDB_ins_code\n"));
  ASSERT_EQ(ins.chains().size(), 1u);
  // The chain keeps what its first row said, so the author id stays absent although the second row
  // writes A. The rows still share a chain because the label fallback A equals that author id.
  EXPECT_FALSE(ins.chains()[0].source.auth_chain_id);
  ASSERT_EQ(ins.residues().size(), 1u);
  // The code keeps the spelling of the first row; the comparison ignores case but the stored value
  // is not folded.
  EXPECT_EQ(ins.residues()[0].source.seq_id->ins_code, std::optional<std::uint8_t>('a'));
}

// A coordinate that is no finite number is refused at its row and column; it used to read as NaN
// and fail only in a writer.
TEST(MmcifRead, CoordinatesAreFiniteNumbers) {
  struct Case {
    const char* value;
    const char* tag;
  };
  // Covers the ways to have no usable number: a word, the two CIF nulls, the spelled-out nan and
  // inf, and 1e999, which is a well-formed number but too large for a double.
  const Case cases[] = {{"x", "Cartn_x"},   {"?", "Cartn_y"},   {".", "Cartn_z"},
                        {"nan", "Cartn_x"}, {"inf", "Cartn_y"}, {"1e999", "Cartn_z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string row = "ATOM 2 C CB . ALA A 1 0 0 0 1 A\n";
    const std::string_view tag(c.tag);
    // The position of the axis, 0 to 2, is also used for the offset in the row: the three zeros
    // stand two characters apart, so y is at offset 2 and z at offset 4 from the first zero.
    const std::size_t at = tag == "Cartn_x" ? 0 : tag == "Cartn_y" ? 1 : 2;
    // Columns 9, 10 and 11 of the row hold x, y and z.
    row.replace(row.find("0 0 0") + 2 * at, 1, c.value);
    const std::string text = sites("ATOM 1 C CA . ALA A 1 0 0 0 1 A\n" + row);
    auto read = read_mmcif_text(text, "<string>");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().stage, BioMmcifReadStage::AtomSites);
    EXPECT_EQ(read.error().message(), "mmCIF atom sites failed: atom-site row 1 (line 17): _atom_site." +
                                          std::string(tag) + " is not a finite number: \"" + c.value + "\"");
  }
  // mmJSON has no lines; the row and the column are named all the same.
  const std::string json =
      R"({"data_t":{"atom_site":{"id":[1],"type_symbol":["C"],"label_atom_id":["CA"],"label_alt_id":[null],)"
      R"("label_comp_id":["ALA"],"label_asym_id":["A"],"label_seq_id":[1],"Cartn_x":[0.5],"Cartn_y":["x"],)"
      R"("Cartn_z":[0]}}})";
  auto doc = io::parse_mmjson(json, "<string>");
  ASSERT_TRUE(doc) << doc.error().message();
  auto from_json = read_mmcif_structure(*doc);
  // Here the bad value is in the first row, so the message says row 0 and has no part in brackets
  // for the line.
  ASSERT_FALSE(from_json);
  EXPECT_EQ(from_json.error().message(),
            "mmCIF atom sites failed: atom-site row 0: _atom_site.Cartn_y is not a finite number: \"x\"");
}

// A document without atom sites is no structure: it fails naming the source, where an empty
// structure was returned before.
TEST(MmcifRead, DocumentWithoutAtomSitesFails) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // The three messages keep different situations apart: no atom sites at all, a block that is a
  // chemical component given to the structure reader, and an atom-site category that exists but
  // lacks a column. The last shows that a lone _atom_site.id is enough to count as having the
  // category.
  const Case cases[] = {
      {"metadata only", "data_a\n_entry.id X\n", "<string>:1:1: no _atom_site category: the block holds no atoms"},
      {"a chemical component", "data_HOH\nloop_\n_chem_comp_atom.atom_id\n_chem_comp_atom.type_symbol\nO O\n",
       "<string>:1:1: no _atom_site category: the block describes a chemical component, not a structure"},
      {"atoms in a later line", "data_a\n_entry.id X\n_atom_site.id 1\n",
       "<string>:1:1: _atom_site is missing the required tag _atom_site.type_symbol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_mmcif_text(c.text, "<string>");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().stage, BioMmcifReadStage::AtomSites);
    EXPECT_EQ(read.error().message(), "mmCIF atom sites failed: " + c.message);
  }
}

TEST(MmcifRead, EntitiesAndSequences) {
  const BioStructure s = read_with_site(
      "data_a\nloop_\n_entity.id\n_entity.type\n1 non-polymer\n2 ?\n3 polymer\nloop_\n_entity_poly.entity_id\n"
      "_entity_poly.type\n1 polypeptide(L)\n2 polyribonucleotide\n3 Polypeptide(L)\nloop_\n_entity_poly_seq.entity_id\n"
      "_entity_poly_seq.num\n_entity_poly_seq.mon_id\n3 1 ALA\n3 2 GLY\n3 2 SER\n3 3 CYS\n3 0 TRP\n3 ? TRP\n3 5 MET\n"
      "loop_\n_struct_ref.id\n_struct_ref.entity_id\n_struct_ref.db_name\n_struct_ref.db_code\nR 3 UNP X_HUMAN\n"
      "loop_\n_struct_ref_seq.ref_id\n_struct_ref_seq.seq_align_beg\n_struct_ref_seq.seq_align_end\n"
      "_struct_ref_seq.db_align_beg\n_struct_ref_seq.db_align_end\n_struct_ref_seq.pdbx_auth_seq_align_beg\n"
      "R 1 3 10 12 1\nR 1 3 10 12 7\n");
  ASSERT_EQ(s.entities().size(), 3u);
  // The polymer table does not override a stated entity type: entity 1 stays non-polymer and still
  // gets a polymer kind. Entity 2 has an unknown type, and its polymer row makes it a polymer.
  EXPECT_EQ(s.entities()[0].kind, EntityKind::NonPolymer);
  EXPECT_EQ(s.entities()[0].polymer_kind, PolymerKind::PeptideL);
  EXPECT_EQ(s.entities()[1].kind, EntityKind::Polymer);
  // The type text is matched with its case, so "Polypeptide(L)" with a capital is not recognised.
  EXPECT_EQ(s.entities()[2].polymer_kind, PolymerKind::Unknown);
  // The gap at 4 keeps MET at its number 5.
  EXPECT_EQ(s.entities()[2].full_sequence, (std::vector<std::string>{"ALA", "GLY,SER", "CYS", "UNK", "MET"}));
  // The two alignment rows differ only in the author start, 1 and 7, and give one reference, so
  // repeats of the same alignment are folded together.
  ASSERT_EQ(s.entities()[2].dbrefs.size(), 1u);
  EXPECT_EQ(s.entities()[2].dbrefs[0].label_seq_end, 3);
  // Entity 1 has no sequence rows of its own; the flag is still set for it when the document has
  // the sequence category.
  EXPECT_TRUE(s.entities()[0].reflects_microhetero);
  auto missing = read_mmcif_text(
      "data_a\n_entity.id 1\n_struct_ref.id R\n_struct_ref.entity_id 1\n_struct_ref.db_name U\n_struct_ref.db_code C\n"
      "loop_\n_struct_ref_seq.ref_id\n_struct_ref_seq.seq_align_beg\n_struct_ref_seq.seq_align_end\n"
      "_struct_ref_seq.db_align_beg\n_struct_ref_seq.db_align_end\nQ 1 2 3 4\n" +
          std::string(k_one_site),
      "<string>");
  // The alignment row points to reference Q while only R exists. That is an error, unlike a TLS
  // selection with an unknown group id, which is skipped.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().stage, BioMmcifReadStage::EntitySequence);
  EXPECT_NE(missing.error().message().find("Not found in "), std::string::npos);
  // Without _struct_asym, runs B, C, B of the first model list B once; an unlisted hoh is water.
  const BioStructure runs = read_cif_ok(
      "data_a\nloop_\n_entity.id\n_entity.type\n1 polymer\n2 non-polymer\n" +
      sites("ATOM 1 C CA . ALA B 1 0 0 0 1 A 1\nATOM 2 C C . GOL C . 0 0 0 2 A 2\nATOM 3 C CA . ALA B 2 0 0 0 3 A 1\n"
            "HETATM 4 O O . hoh W . 0 0 0 4 A ?\n",
            "_atom_site.label_entity_id\n")
          .substr(7));
  // Without the table that assigns subchains, they are taken from the atom rows by their entity
  // id. Cutting seven characters from sites() removes its own "data_t" line, so the atoms stay in
  // the block that declares the entities and don't open a second one.
  EXPECT_EQ(runs.entities()[0].subchains, std::vector<std::string>{"B"});
  EXPECT_EQ(runs.residues().back().entity_kind, EntityKind::Water);
  EXPECT_EQ(runs.residues()[0].entity_kind, EntityKind::Polymer);
}

TEST(MmcifRead, Annotations) {
  // Label and author numbering are chosen to differ: label chain A is author chain X, and label
  // numbers 1 and 2 are author numbers 10 and 11. A lookup that mixes the two schemes therefore
  // can't pass by chance.
  const BioStructure s = read_cif_ok(
      sites("ATOM 1 C CA . ALA A 1 0 0 0 10 X\nATOM 2 C CA . GLY A 2 0 0 0 11 X\n") +
      "loop_\n_struct_conf.conf_type_id\n_struct_conf.beg_auth_asym_id\n_struct_conf.beg_label_comp_id\n"
      "_struct_conf.beg_auth_seq_id\n_struct_conf.end_auth_asym_id\n_struct_conf.end_label_comp_id\n"
      "_struct_conf.end_auth_seq_id\n_struct_conf.pdbx_PDB_helix_class\nTURN_P X ALA 1 X ALA 2 1\n"
      "helx_p X ALA 1 X ALA 2 11\nHELX_P X ALA 1 X ALA 2 ?\n"
      "_struct_sheet.id "
      "S\nloop_\n_struct_sheet_range.sheet_id\n_struct_sheet_range.id\n_struct_sheet_range.beg_auth_asym_id\n"
      "_struct_sheet_range.beg_label_comp_id\n_struct_sheet_range.beg_auth_seq_id\n_struct_sheet_range.end_auth_asym_"
      "id\n"
      "_struct_sheet_range.end_label_comp_id\n_struct_sheet_range.end_auth_seq_id\nT 1 X ALA 1 X ALA 2\n"
      "_struct_sheet_order.sheet_id T\n_struct_sheet_order.range_id_2 1\n_struct_sheet_order.sense parallel\n"
      "loop_\n_struct_conn.id\n_struct_conn.conn_type_id\n_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr2_label_"
      "asym_id\n"
      "_struct_conn.ptnr1_label_comp_id\n_struct_conn.ptnr2_label_comp_id\n_struct_conn.ptnr1_label_atom_id\n"
      "_struct_conn.ptnr2_label_atom_id\n_struct_conn.ptnr1_label_seq_id\n_struct_conn.ptnr2_label_seq_id\n"
      "_struct_conn.ptnr1_symmetry\n_struct_conn.ptnr2_symmetry\n_struct_conn.pdbx_dist_value\n"
      "c1 COVALE A A ALA GLY C N 1 9 1_555 2_565 x\nc2 covale A A ALA GLY C N 1 2 3_555 2_565 ?\n"
      "c3 covale A A ALA GLY C N 1 2 1_555 2_56 1\n"
      "loop_\n_pdbx_struct_mod_residue.auth_asym_id\n_pdbx_struct_mod_residue.auth_seq_id\n"
      "_pdbx_struct_mod_residue.auth_comp_id\n_pdbx_struct_mod_residue.parent_comp_id\nX 10 'MSE' MET\n"
      "_struct_mon_prot_cis.pdbx_PDB_model_num .\n_struct_mon_prot_cis.auth_asym_id "
      "X\n_struct_mon_prot_cis.auth_seq_id 10\n"
      "_struct_mon_prot_cis.auth_comp_id 'ALA'\n");
  // The turn is left out, and helx_p in small letters counts as a helix. Class 11 is not one of
  // the known classes and gives UnknownHelix, not an error, in contrast to a class that is no
  // integer. Without a length column the length is -1.
  ASSERT_EQ(s.helices().size(), 2u);
  EXPECT_EQ(s.helices()[0].pdb_helix_class, BioHelixClass::UnknownHelix);
  EXPECT_EQ(s.helices()[0].length, -1);
  ASSERT_EQ(s.sheets().size(), 2u);  // S from _struct_sheet, then T from its strand
  EXPECT_EQ(s.sheets()[1].strands.at(0).sense, 1);
  ASSERT_EQ(s.connections().size(), 3u);
  const BioConnection& c1 = s.connections()[0];
  // Connection types are matched with their case, so COVALE gives Unknown although the connection
  // itself is kept.
  EXPECT_EQ(c1.kind, BioConnectionKind::Unknown);
  EXPECT_EQ(c1.asu, BioAsu::Different);
  // The operator comes first, then the three cell shifts, each digit less 5: 2_565 is operator 2
  // with shifts 0, 1, 0. The first partner is at 1_555, the unmoved position, so the second
  // partner's symmetry is used as it stands.
  EXPECT_EQ(c1.reported_sym, (std::array<std::int16_t, 4>{2, 0, 1, 0}));
  EXPECT_TRUE(std::isnan(c1.reported_distance));
  // Resolved through the first model: chain X, author number 10; label 9 matches no residue.
  EXPECT_EQ(c1.partner1.chain_name.raw(), "X");
  EXPECT_EQ(c1.partner1.residue.sequence_number, 10);
  EXPECT_EQ(c1.partner2.chain_name.raw(), "X");
  // Nothing is resolved for label 9, yet the read goes on: the partner keeps its chain and has no
  // sequence number. Code that uses a connection must expect that.
  EXPECT_FALSE(c1.partner2.residue.sequence_number);
  // The first partner is at 3_555 and not at the unmoved position, so no single listed operator
  // links the two; 99 takes the operator's place while the shifts 0, 1, 0 are still those of the
  // second partner.
  EXPECT_EQ(s.connections()[1].reported_sym, (std::array<std::int16_t, 4>{99, 0, 1, 0}));
  // An unknown distance reads as 0, but a word in its place, as in c1, reads as NaN.
  EXPECT_EQ(s.connections()[1].reported_distance, 0.0);
  // "2_56" has only two shift digits, so it gives no symmetry and the four numbers stay 0, without
  // an error.
  EXPECT_EQ(s.connections()[2].reported_sym, (std::array<std::int16_t, 4>{}));
  ASSERT_EQ(s.mod_residues().size(), 1u);
  EXPECT_EQ(s.mod_residues()[0].res_id.name.raw(), "MSE");  // unquoted as everywhere else
  ASSERT_EQ(s.cispeps().size(), 1u);
  // An unknown model number becomes 0, and a missing angle becomes NaN, so the record is kept in
  // both cases.
  EXPECT_EQ(s.cispeps()[0].model_num, 0);
  EXPECT_EQ(s.cispeps()[0].partner_c.residue.name.raw(), "ALA");
  EXPECT_TRUE(std::isnan(s.cispeps()[0].reported_angle));
  auto no_models = read_mmcif_text(
      "data_a\n_struct_conn.id c\n_struct_conn.conn_type_id covale\n_struct_conn.ptnr1_label_asym_id A\n"
      "_struct_conn.ptnr1_label_seq_id 1\n_struct_conn.ptnr1_label_comp_id A\n_struct_conn.ptnr2_label_comp_id A\n"
      "_struct_conn.ptnr1_label_atom_id A\n_struct_conn.ptnr2_label_atom_id A\n",
      "<string>");
  // A document without atom sites no longer reaches the connections: it has no structure at all.
  ASSERT_FALSE(no_models);
  EXPECT_EQ(no_models.error().stage, BioMmcifReadStage::AtomSites);
  auto far_op = read_mmcif_text(
      sites("ATOM 1 C CA . ALA A 1 0 0 0 10 X\n") +
          "_struct_conn.id c\n_struct_conn.conn_type_id covale\n_struct_conn.ptnr1_auth_asym_id "
          "X\n_struct_conn.ptnr1_auth_seq_id 1\n"
          "_struct_conn.ptnr2_auth_asym_id X\n_struct_conn.ptnr2_auth_seq_id 1\n_struct_conn.ptnr1_label_comp_id A\n"
          "_struct_conn.ptnr2_label_comp_id A\n_struct_conn.ptnr1_label_atom_id A\n_struct_conn.ptnr2_label_atom_id A\n"
          "_struct_conn.ptnr1_symmetry 1_555\n_struct_conn.ptnr2_symmetry 40000_555\n",
      "<string>");
  // The reported symmetry is held in 16-bit signed numbers, up to 32767, so operator 40000 is
  // refused and not cut down to some other operator.
  ASSERT_FALSE(far_op);
  EXPECT_EQ(far_op.error().message(),
            "mmCIF connections failed: _struct_conn symmetry operator 40000 is outside the BIO reported-symmetry "
            "representation");
  auto missing = read_mmcif_text(
      sites("ATOM 1 C CA . ALA A 1 0 0 0 10 X\n") +
          "_struct_conn.id c\n_struct_conn.conn_type_id covale\n_struct_conn.ptnr1_auth_asym_id "
          "X\n_struct_conn.ptnr1_auth_seq_id 1\n"
          "_struct_conn.ptnr1_label_comp_id A\n_struct_conn.ptnr2_label_comp_id A\n_struct_conn.ptnr1_label_atom_id A\n"
          "_struct_conn.ptnr2_label_atom_id A\n",
      "<string>");
  // Partner 1 has author chain and number, partner 2 has only a residue and an atom name. A chain
  // with a number is needed in one of the two schemes, and the error tells which partner lacks it.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "mmCIF connections failed: _struct_conn without either _auth_ or _label_ asym_id+seq_id for partner 2");
}

// Builds a document with three assemblies of which only the first has a generator, whose operators
// come from the expression. The middle entry of "A,,B" is empty on purpose. The atom site goes
// last, as without it the document would not read.
std::string assembly_text(std::string_view expression, std::string_view ops, std::string_view more = {}) {
  std::string text = "data_a\nloop_\n_pdbx_struct_oper_list.id\n";
  // The tags run along each matrix row and then its vector entry, so an operator row has to give
  // its id, three groups of four numbers and the type, fourteen values in all.
  for (const char* m :
       {"matrix[1][1]", "matrix[1][2]", "matrix[1][3]", "vector[1]", "matrix[2][1]", "matrix[2][2]", "matrix[2][3]",
        "vector[2]", "matrix[3][1]", "matrix[3][2]", "matrix[3][3]", "vector[3]", "type"})
    text += std::string("_pdbx_struct_oper_list.") + m + "\n";
  text += ops;
  text +=
      "loop_\n_pdbx_struct_assembly.id\n_pdbx_struct_assembly.details\n_pdbx_struct_assembly.method_details\n"
      "_pdbx_struct_assembly.oligomeric_details\n_pdbx_struct_assembly.oligomeric_count\n"
      "1 software_defined_assembly PISA dimeric 2\n2 Author_defined_assembly ? ? ?\n3 'complete point assembly' ? ? "
      "?\n";
  text +=
      "loop_\n_pdbx_struct_assembly_gen.assembly_id\n_pdbx_struct_assembly_gen.oper_expression\n"
      "_pdbx_struct_assembly_gen.asym_id_list\n1 '" +
      std::string(expression) + "' A,,B\n";
  text +=
      "loop_\n_pdbx_struct_assembly_prop.biol_id\n_pdbx_struct_assembly_prop.type\n_pdbx_struct_assembly_prop.value\n"
      "1 'SSA (A^2)' 100\n1 'SSA (A^2)' 200\n1 MORE x\n";
  text += more;
  text += k_one_site;
  return text;
}

// Operator i is the identity rotation with a shift of i along x. Translations therefore add up
// under composition, and the x shift alone tells which operators went into a product.
std::string operator_rows(int first, int last) {
  std::string rows;
  for (int i = first; i <= last; ++i)
    rows += std::to_string(i) + " 1 0 0 " + std::to_string(i) + " 0 1 0 0 0 0 1 0 op\n";
  return rows;
}

TEST(MmcifRead, Assemblies) {
  struct Case {
    std::string_view expression;
    std::vector<std::string> names;
  };
  // Operators are looked up by name, and a range keeps those that exist: up to 2000000000 it
  // yields the eight in the file. A range that runs backwards gives nothing, one without a start
  // begins at the first operator, and a product with the unknown 9 is empty. None of these is an
  // error. Product names join the parts with x, and the last group varies fastest.
  const Case cases[] = {
      {"1,2,5-7", {"1", "2", "5", "6", "7"}},
      {"(1-3)", {"1", "2", "3"}},
      // A product of groups: each operator of the first after each of the second (it kept only the
      // first group before).
      {"(1-3)(4-5)", {"1x4", "1x5", "2x4", "2x5", "3x4", "3x5"}},
      {"(1,2) (8)", {"1x8", "2x8"}},
      {"(1)(2)(3)", {"1x2x3"}},
      {"(1-2)(9)", {}},
      // Blanks around an id are layout, not part of it.
      {"1, 2", {"1", "2"}},
      {"-5", {"1", "2", "3", "4", "5"}},
      {"", {}},
      {"6-4", {}},
      {"1-2000000000", {"1", "2", "3", "4", "5", "6", "7", "8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const BioStructure s = read_cif_ok(assembly_text(c.expression, operator_rows(1, 8)));
    ASSERT_EQ(s.assemblies().size(), 2u);  // the capitalised details drop assembly 2
    const BioAssembly& a = s.assemblies()[0];
    EXPECT_TRUE(a.software_determined);
    EXPECT_EQ(a.software_name, "PISA");
    EXPECT_EQ(a.oligomeric_count, 2);
    // The surface area is given twice, 100 and then 200, and the later row wins. The word x for
    // the free energy gives NaN, as does the buried area, which has no row.
    EXPECT_EQ(a.surface_area, 200.0);
    EXPECT_TRUE(std::isnan(a.solvent_free_energy_change));
    EXPECT_TRUE(std::isnan(a.buried_surface_area));
    // The empty entry between the commas is kept as a subchain name, so the list has three entries
    // and not two.
    EXPECT_EQ(a.generators.at(0).subchains, (std::vector<std::string>{"A", "", "B"}));
    std::vector<std::string> names;
    for (const BioAssemblyOperator& op : a.generators[0].operators) names.push_back(*op.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(s.assemblies()[1].special_kind, BioAssemblySpecialKind::CompletePoint);
    // An unknown count of chains reads as 0, not as a negative mark like some other counts.
    EXPECT_EQ(s.assemblies()[1].oligomeric_count, 0);
  }
  EXPECT_EQ(read_cif_ok(assembly_text("2", operator_rows(1, 2)))
                .assemblies()[0]
                .generators[0]
                .operators[0]
                .transform.translation[0],
            2.0);
  // The product's transform is the composition: operator 2 then translation 5 gives 7; the type of
  // operators of one type is kept.
  const BioAssemblyOperator product =
      read_cif_ok(assembly_text("(2)(5)", operator_rows(1, 8))).assemblies()[0].generators[0].operators.at(0);
  EXPECT_EQ(product.transform.translation[0], 7.0);
  EXPECT_EQ(product.operator_type, "op");
  // An expression that names far more operators than the file has values fails, naming it.
  std::string huge;
  // Twenty groups of eight operators would make 8 to the power 20, about 10 to the power 18,
  // products. The expression is just 100 characters long, so the limit has to act on the size of
  // the result before it is built.
  for (int i = 0; i < 20; ++i) huge += "(1-8)";
  auto refused = read_mmcif_text(assembly_text(huge, operator_rows(1, 8)), "<string>");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("mmCIF assemblies failed: assembly operation expression \"" + huge +
                                                    "\" expands to more operators than the "))
      << refused.error().message();
  // Here the end of the range itself is the trouble. 2147483647 fits an int, but stepping past it
  // would overflow, and 99999999999 does not fit at all. The 2000000000 used above is below both
  // limits and is accepted.
  for (const auto& [expression, message] :
       {std::pair{"1-2147483647", "assembly operation range reaches Gemmi's undefined signed increment"},
        std::pair{"1-99999999999", "assembly operation range integer overflows Gemmi's signed int"}}) {
    auto read = read_mmcif_text(assembly_text(expression, operator_rows(1, 2)), "<string>");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), std::string("mmCIF assemblies failed: ") + message);
  }
}

TEST(MmcifRead, SiftsAndRestoredCodes) {
  // Residue number 1 of chain A has two alternatives, ~A1 and GLY. In the SIFTS rows the third
  // field is the ordinal and the fifth the observed mark. The rows with 99 and 98 name the same
  // residue as the one with 21, but one has ordinal 2 and the other is not observed, so neither
  // may replace it.
  const std::string body =
      "loop_\n_entity.id\n_entity.type\n1 polymer\n2 polymer\nloop_\n_struct_asym.id\n_struct_asym.entity_id\nA 1\nB "
      "2\n"
      "loop_\n_entity_poly_seq.entity_id\n_entity_poly_seq.num\n_entity_poly_seq.mon_id\n1 1 ~A1,GLY\n1 2 SER\n" +
      sites(
          "ATOM 1 C CA . ~A1 A 1 0 0 0 1 A\nATOM 2 C CA A GLY A 1 0 0 0 1 A\nATOM 3 C CA . SER A 2 0 0 0 2 A\n"
          "ATOM 4 C CA . SER B 1 0 0 0 1 B\n")
          .substr(7) +
      "loop_\n_pdbx_sifts_xref_db.entity_id\n_pdbx_sifts_xref_db.asym_id\n_pdbx_sifts_xref_db.seq_id_ordinal\n"
      "_pdbx_sifts_xref_db.seq_id\n_pdbx_sifts_xref_db.observed\n_pdbx_sifts_xref_db.unp_res\n"
      "_pdbx_sifts_xref_db.unp_num\n_pdbx_sifts_xref_db.unp_acc\n1 A 1 1 y ? 20 P1\n1 A 1 2 y S 21 P1\n"
      "1 A 2 2 y S 99 P1\n1 A 1 2 n S 98 P1\n2 B 1 1 y S 5 P1\n";
  // The component table holds one short code to restore, ~A1 to ABC. The other rows must do no
  // harm: a code equal to its id, an unknown one, and one whose replacement starts with a tilde
  // itself.
  const BioStructure s = read_cif_ok(
      "data_a\n" + body + "loop_\n_chem_comp.id\n_chem_comp.three_letter_code\n~A1 ABC\nALA ALA\n~X ?\n~Y ~B\n");
  ASSERT_EQ(s.residues().size(), 4u);
  EXPECT_EQ(s.residues()[0].name.raw(), "ABC");
  // Both residues at label number 1 get the record of one row.
  EXPECT_EQ(s.residues()[0].sifts_unp.number, 20);
  // The letter for number 20 is unknown, so the residue stays absent while the number is still
  // recorded.
  EXPECT_FALSE(s.residues()[0].sifts_unp.residue);
  EXPECT_EQ(s.residues()[1].sifts_unp.number, 20);
  EXPECT_EQ(s.residues()[2].sifts_unp.number, 21);
  EXPECT_EQ(s.residues()[2].sifts_unp.residue, std::optional<std::uint8_t>('S'));
  // Several rows of entity 1 name P1, and the accession is listed once.
  EXPECT_EQ(s.entities()[0].sifts_unp_accessions, std::vector<std::string>{"P1"});
  EXPECT_EQ(s.entities()[1].sifts_unp_accessions, std::vector<std::string>{"P1"});
  // The restoration reaches into the sequence as well, also within a position of several monomers:
  // "~A1,GLY" becomes "ABC,GLY". If it changed the residues alone, the two would no longer agree.
  EXPECT_EQ(s.entities()[0].full_sequence, (std::vector<std::string>{"ABC,GLY", "SER"}));
  // The full code has five characters and is needed for a residue that was read, so the read fails
  // and does not keep the short one.
  auto wide =
      read_mmcif_text("data_a\n" + body + "_chem_comp.id ~A1\n_chem_comp.three_letter_code ABCDE\n", "<string>");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(),
            "mmCIF CCD code restoration failed: residue name width 5 exceeds the BIO representation");
  // The same long code is harmless under ~Q9, which no residue uses.
  EXPECT_TRUE(
      read_mmcif_text("data_a\n" + body + "_chem_comp.id ~Q9\n_chem_comp.three_letter_code ABCDE\n", "<string>"));
}

// Each row gives the atom id, the element and the charge, then one value for each tag passed in.
// The default is the plain x, y, z set, and a case can swap in other coordinate columns to choose
// the set that is read.
std::string chem_comp(std::string_view rows,
                      std::string_view tags = "_chem_comp_atom.x\n_chem_comp_atom.y\n_chem_comp_atom.z\n") {
  return "data_comp_XYZ\n_chem_comp.id XYZ\nloop_\n_chem_comp_atom.atom_id\n_chem_comp_atom.type_symbol\n"
         "_chem_comp_atom.charge\n" +
         std::string(tags) + std::string(rows);
}

TEST(ChemCompRead, BlocksModelsAndRows) {
  // The document returned here is a temporary that lasts to the end of the full expression. That
  // is enough for passing its blocks straight to a reader, but a block kept for later needs a
  // named document.
  auto blocks = [](std::string_view text) { return *io::parse_cif(text, "<string>"); };
  // A comp_list block shifts the answer to the block after it, and a global_ block ahead of both
  // is allowed, which gives index 2. With some other data block in front, the document no longer
  // counts as a component.
  EXPECT_EQ(find_chem_comp_block(blocks("data_comp_list\n_a.b 1\ndata_x\n_c.d 1\n").blocks), 1u);
  EXPECT_EQ(find_chem_comp_block(blocks("global_\n_a.b 1\ndata_comp_list\n_a.b 1\ndata_x\n_c.d 1\n").blocks), 2u);
  EXPECT_EQ(find_chem_comp_block(blocks("data_y\n_a.b 1\ndata_comp_list\n_a.b 1\ndata_x\n_c.d 1\n").blocks),
            std::nullopt);
  // Component atoms alone are enough to recognise a block by its content. Adding _atom_site turns
  // it back into a structure, so a file that holds both is never taken for a component.
  EXPECT_EQ(find_chem_comp_block(blocks("data_x\n_chem_comp_atom.atom_id C1\n").blocks), 0u);
  EXPECT_EQ(find_chem_comp_block(blocks("data_x\n_chem_comp_atom.atom_id C1\n_atom_site.id 1\n").blocks), std::nullopt);
  auto not_comp = read_chem_comp_document(blocks("data_x\n_a.b 1\n").blocks);
  ASSERT_FALSE(not_comp);
  EXPECT_EQ(not_comp.error().message(), "Not a chem_comp format.");

  // Has one plain coordinate column, which the rows fill with ?, and the complete model and ideal
  // sets. The plain set has no value and is passed over, and the other two become a model each.
  const std::string model_ideal =
      "_chem_comp_atom.x\n_chem_comp_atom.model_Cartn_x\n_chem_comp_atom.model_Cartn_y\n_chem_comp_atom.model_Cartn_z\n"
      "_chem_comp_atom.pdbx_model_Cartn_x_ideal\n_chem_comp_atom.pdbx_model_Cartn_y_ideal\n_chem_comp_atom.pdbx_model_"
      "Cartn_z_ideal\n";
  auto two = read_chem_comp_block(
      blocks(chem_comp("C1 C 0.5 ? 1 2 3 4 5 6\nN1 N -0.5 ? 1 2 3 4 5 6\nO1 O 127.4 ? 1 2 3 4 5 6\n", model_ideal))
          .blocks[0]);
  ASSERT_TRUE(two) << two.error().message();
  ASSERT_EQ(two->models().size(), 2u);
  EXPECT_EQ(two->models()[1].source_model_number, 2);
  // Positions run through both models: the three atoms of the first take 0 to 2, so index 3 is the
  // first atom of the ideal set.
  EXPECT_EQ(two->coordinates().positions[0], (Position{1, 2, 3}));
  EXPECT_EQ(two->coordinates().positions[3], (Position{4, 5, 6}));
  // Charges are rounded to the nearest integer, with halves going away from zero: 0.5 gives 1 and
  // -0.5 gives -1. 127.4 gives 127, the largest a signed byte holds, while 127.6 in the table
  // below would round to 128 and is refused.
  EXPECT_EQ(two->atoms()[0].formal_charge, 1);
  EXPECT_EQ(two->atoms()[1].formal_charge, -1);
  EXPECT_EQ(two->atoms()[2].formal_charge, 127);
  // The rows have no B factor, so the atoms get a fixed 20.
  EXPECT_EQ(two->atoms()[0].b_iso, 20.0);
  EXPECT_EQ(two->residues()[0].name.raw(), "XYZ");
  EXPECT_EQ(two->source_state().name, "XYZ");
  EXPECT_EQ(two->input_format(), BioCoordinateFormat::ChemComp);
  // The row in each message counts from 0, so the long name and the missing y are both in row 1.
  // An atom without a place is an error when its set has values elsewhere, and a component in
  // which no set has one gets its own message.
  const std::string_view bad[][2] = {
      {"C1 C 127.6 1 2 3\n", "chemcomp row 0 charge is not representable: 127.6"},
      {"C1 C abc 1 2 3\n", "chemcomp row 0 charge is not representable: abc"},
      {"C1 C 0 1 2 3\nCABCD C 0 1 2 3\n", "chemcomp row 1 atom name is not representable: CABCD"},
      // A set with values has one for every atom: a null or a word left the atom at NaN before.
      {"C1 C 0 1 2 3\nN1 N 0 1 ? 3\n", "chemcomp row 1 _chem_comp_atom.y is not a finite number: \"?\""},
      {"C1 C 0 1 2 x\n", "chemcomp row 0 _chem_comp_atom.z is not a finite number: \"x\""},
      // No set with a value: no atom has a place, which is not an empty structure.
      {"C1 C 0 ? ? ?\n",
       "chemical component \"XYZ\" has no coordinates: no value under _chem_comp_atom.x, "
       "model_Cartn_x or pdbx_model_Cartn_x_ideal"},
  };
  for (const auto& [rows, message] : bad) {
    auto read = read_chem_comp_block(blocks(chem_comp(rows)).blocks[0]);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), message);
  }
  // A set that has x and y but no z column is refused; it is neither filled with zeros nor passed
  // over like a set without values.
  auto partial = read_chem_comp_block(
      blocks(chem_comp("C1 C 0 1 2\n", "_chem_comp_atom.model_Cartn_x\n_chem_comp_atom.model_Cartn_y\n")).blocks[0]);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message(), "chemcomp row 0 is missing column 5");
  // These blocks have no _chem_comp.id, so the residue name comes from the block name, with the
  // prefix "comp_" removed. A block named just "comp" has no underscore and is kept whole. They
  // also lack the charge column, which is therefore optional.
  for (const auto& [name, residue] :
       {std::pair{"comp_ABC", "ABC"}, std::pair{"ABC", "ABC"}, std::pair{"comp", "comp"}}) {
    auto read = read_chem_comp_block(blocks(std::string("data_") + name +
                                            "\nloop_\n_chem_comp_atom.atom_id\n_chem_comp_atom.type_symbol\n"
                                            "_chem_comp_atom.x\n_chem_comp_atom.y\n_chem_comp_atom.z\nC1 C 1 2 3\n")
                                         .blocks[0]);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->residues()[0].name.raw(), residue);
  }
}

// An absent file gives an empty string, and the caller takes that as the sign to skip. The folder
// lies beside the source tree, not in it, so a checkout on its own may not have it.
std::string shared_text(std::string_view folder, std::string_view name) {
  const auto path = test_support::source_dir().parent_path() / "shared" / "data" / "structures" / folder / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ChemCompRead, SharedComponents) {
  for (const char* name : {"HEC", "SF4", "NAG", "ACE", "MSE", "SEP", "1PT", "AF3"}) {
    SCOPED_TRACE(name);
    const std::string text = shared_text("ccd", std::string(name) + ".cif");
    // Checked before parsing, since an empty text would otherwise show up as a failure of the
    // reader.
    QM_SKIP_WITHOUT_SHARED_DATA(text.empty(), "../shared/data/structures is not there");
    auto doc = io::parse_cif(text, name);
    ASSERT_TRUE(doc) << doc.error().message();
    auto read = read_chem_comp_document(doc->blocks);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->source_state().name, name);
    ASSERT_GE(read->models().size(), 1u);
    EXPECT_EQ(read->residues()[0].name.raw(), name);
    // Every bond of the component names two atoms of the residue read.
    const io::CifBlock& block = doc->blocks[0];
    const std::string_view tags[] = {"atom_id_1", "atom_id_2"};
    // The columns follow the order of the tags, so column 0 is the first atom of a bond and column
    // 1 the second.
    auto bonds = block.find("_chem_comp_bond.", tags);
    ASSERT_TRUE(bonds);
    std::set<std::string> names;
    // The span covers the residue of the first model alone. A component with model and ideal
    // coordinates repeats its atoms in a second model, and counting those would double the 77
    // expected for HEC.
    const BioRowSpan span = read->residues()[0].atom_span;
    for (std::uint32_t i = span.start; i < span.end(); ++i) names.emplace(read->atoms()[i].name.raw());
    for (std::size_t r = 0; r < bonds->row_count(); ++r) {
      EXPECT_TRUE(names.contains(std::string(*bonds->string(r, 0))));
      EXPECT_TRUE(names.contains(std::string(*bonds->string(r, 1))));
    }
    // The bond check compares names only and would pass if an atom without bonds were lost, so the
    // exact counts are pinned for one component.
    if (std::string_view(name) == "HEC") {
      EXPECT_EQ(span.len, 77u);
      EXPECT_EQ(bonds->row_count(), 84u);
    }
  }
}

}  // namespace
}  // namespace quillmere::bio
