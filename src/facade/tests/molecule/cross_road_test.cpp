// Every library-level road into a Molecule against the consumers that read its derived state: the
// answer on each producer's molecule must be the answer on the same molecule read from SMILES.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/facade/structures/bio_molecule.hpp"
#include "quillmere/facade/descriptors/descriptor_queries.hpp"
#include "quillmere/facade/depiction/drawing_ops.hpp"
#include "quillmere/facade/geometry/embedding_ops.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/molecule/hydrogen_ops.hpp"
#include "quillmere/facade/io/mol2_read.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/molecule_archive.hpp"
#include "quillmere/facade/molecule/perception_ops.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/facade/molecule/stereoisomer_ops.hpp"
#include "quillmere/facade/reactions/tautomer_ops.hpp"

namespace quillmere::facade {
namespace {

// A stereo centre, a charged atom in a salt, and a fused aromatic system.
constexpr std::string_view k_set[] = {"C[C@H](N)C(=O)O", "C[N+](C)(C)C.[O-]C(=O)c1ccccc1", "Cc1c[nH]c2ccccc12"};

// A road that fails to make its molecule at all ends the case (gtest reports the exception).
template <class T, class E>
T or_die(Result<T, E> r, std::string_view what) {
  // The caller's text is put before the error message, so the reported exception names the SMILES
  // or the step that failed.
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message());
  return *std::move(r);
}

Molecule from_smiles(std::string_view smiles) { return or_die(molecule_from_smiles(smiles, {}), smiles); }

Molecule embedded(const Molecule& m) {
  // The fixed seed makes the geometry repeatable, so a failing case can be run again with the same
  // coordinates.
  conformer::EmbedParams p;
  p.random_seed = 7;
  return or_die(with_3d_conformer_with_params(m, p), "embedding");
}

// The text builders below need this form, because they write each bond as single, double or
// triple.
Molecule kekule(const Molecule& m) {
  return or_die(with_kekulized_bonds_with_params(m, core::KekulizeParams{}), "kekulize");
}

// Any order other than double or triple is written as "1", so an aromatic bond must be kekulized
// before it gets here.
std::string order_code(types::BondOrder order) {
  return order == types::BondOrder::Double ? "2" : order == types::BondOrder::Triple ? "3" : "1";
}

// A Tripos block as such files come: every hydrogen an atom, a Kekule form at an embedded geometry,
// no charges given (the reader's rules find them from the types and bonds).
std::string mol2_text(const Molecule& m) {
  // The order matters: hydrogens are added first so that the embedding gives them positions too,
  // and the bonds are kekulized last.
  const Molecule k = kekule(embedded(or_die(with_hydrogens_with_params(m, {}), "hydrogens")));
  const auto& t = k.topology();
  // Refers into the molecule held just above, which must outlive it. Taking the first conformer
  // relies on the embedding having made one; its points are indexed like the atoms.
  const auto& xyz = k.coordinates().conformers_3d.front().coords;
  std::ostringstream out;
  out << "@<TRIPOS>MOLECULE\nm\n"
      << t.atom_count() << ' ' << t.bond_count() << " 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n";
  for (std::uint64_t i = 0; i < t.atom_count(); ++i) {
    const model::Atom& a = t.atoms()[i];
    // Looks through all the bonds for a double bond at this atom. The cost grows with atoms times
    // bonds, which is no matter for molecules of this size.
    bool has_double = false;
    for (const model::Bond& b : t.bonds())
      has_double = has_double || ((b.begin == a.id || b.end == a.id) && b.order == types::BondOrder::Double);
    std::string type(a.element.symbol());
    // A nitrogen with four neighbours, as in the tetramethylammonium ion, gets the quaternary
    // type. The block has no formal charge column, so the type is what tells the reader about the
    // charge.
    if (type == "N" && t.adjacency().degree(a.id) == 4) {
      type += ".4";
    } else if (type == "C" || type == "N" || type == "O") {
      // A double bond is looked at first, giving ".2". Without one, a nitrogen flagged aromatic
      // becomes "N.pl3" and the rest ".3"; the two oxygens of a carboxylate thus come out as "O.2"
      // and "O.3". Other elements keep the bare symbol.
      type += has_double ? ".2" : type == "N" && a.properties.is_aromatic ? ".pl3" : ".3";
    }
    out << i + 1 << ' ' << a.element.symbol() << i + 1 << ' ' << xyz[i].x << ' ' << xyz[i].y << ' ' << xyz[i].z << ' '
        << type << " 1 UNL 0.0\n";
  }
  out << "@<TRIPOS>BOND\n";
  // Tripos ids count from one while the model's indices count from zero, so the bond's own id and
  // both its ends are shifted by one, matching the atom rows.
  for (const model::Bond& b : t.bonds())
    out << index(b.id) + 1 << ' ' << index(b.begin) + 1 << ' ' << index(b.end) + 1 << ' ' << order_code(b.order)
        << '\n';
  return out.str();
}

// HETATM records of an embedded geometry with CONECT pairs, a double bond's pair given twice.
std::string pdb_text(const Molecule& m) {
  // No hydrogens are added here, unlike in the Tripos text, so the records hold just the atoms the
  // molecule already has and the reader must work out the rest.
  const Molecule k = kekule(embedded(m));
  const auto& t = k.topology();
  const auto& xyz = k.coordinates().conformers_3d.front().coords;
  std::string out;
  char line[160];
  for (std::uint64_t i = 0; i < t.atom_count(); ++i) {
    const model::Atom& a = t.atoms()[i];
    std::string symbol(a.element.symbol());
    // Element symbols are upper case in PDB records. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    for (char& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name field below is three characters wide, and a longer name would push the later
    // columns out of place. Atom index 13, a carbon, gives "C14".
    const std::string name = (symbol + std::to_string(i + 1)).substr(0, 3);
    const int q = a.properties.formal_charge;
    // PDB puts the digit before the sign: +1 becomes "1+" and -1 becomes "1-". A neutral atom gets
    // two blanks, so the field keeps its width.
    const std::string charge = q == 0 ? "  " : std::to_string(q < 0 ? -q : q) + (q < 0 ? "-" : "+");
    // PDB fields are found by column, so every width and blank in this format counts: coordinates
    // start at column 31, the element at 77 and the charge at 79.
    std::snprintf(line, sizeof line, "HETATM%5llu  %-3s UNL A   1    %8.3f%8.3f%8.3f  1.00 10.00          %2s%2s\n",
                  static_cast<unsigned long long>(i + 1), name.c_str(), xyz[i].x, xyz[i].y, xyz[i].z, symbol.c_str(),
                  charge.c_str());
    out += line;
  }
  for (const model::Bond& b : t.bonds()) {
    std::snprintf(line, sizeof line, "CONECT%5llu%5llu", static_cast<unsigned long long>(index(b.begin) + 1),
                  static_cast<unsigned long long>(index(b.end) + 1));
    out += line;
    // The partner's serial is repeated on the same line to mark the double bond: a double bond
    // from atom 1 to atom 2 gives "CONECT    1    2    2".
    if (b.order == types::BondOrder::Double) {
      std::snprintf(line, sizeof line, "%5llu", static_cast<unsigned long long>(index(b.end) + 1));
      out += line;
    }
    out += '\n';
  }
  return out + "END\n";
}

std::string temporary_sdf(const Molecule& m) {
  // The process id keeps test processes running side by side from sharing a file. Within one
  // process the name is reused, so each file must be read and removed before the next is written.
  const auto path = std::filesystem::temp_directory_path() / ("qm_cross_road_" + std::to_string(::getpid()) + ".sdf");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the path is returned.
  std::ofstream(path) << or_die(molecule_to_sdf(m, {}), "sdf");
  return path.string();
}

// A named road from a SMILES to a molecule. Each one starts from the SMILES reader, passes the
// molecule through some other form and gives back what was read from it.
struct Producer {
  std::string_view name;
  std::function<Molecule(std::string_view)> make;
};

io::MolBlockWriteParams v3000() {
  io::MolBlockWriteParams p;
  p.format = io::SdfFormat::V3000;
  return p;
}

// The table is built on the first call and shared afterwards. Its functions run only when the test
// calls them.
const std::vector<Producer>& producers() {
  static const std::vector<Producer> rows{
      {"mol_v2000",
       [](std::string_view s) {
         // The molecule has no coordinates, so the writer lays it out in 2D, and the stereo that
         // is read back comes through that drawing.
         return or_die(molecule_from_mol_block_text(or_die(molecule_to_mol_block(from_smiles(s), {}), "mol"), {}), s);
       }},
      {"mol_v3000",
       [](std::string_view s) {
         const std::string block = or_die(molecule_to_mol_block(from_smiles(s), v3000()), "mol");
         return or_die(molecule_from_mol_block_text(block, {}), s);
       }},
      {"sd_record",
       [](std::string_view s) {
         return or_die(molecule_from_sdf_text(or_die(molecule_to_sdf(from_smiles(s), {}), "sdf"), {}), s);
       }},
      {"sd_file",
       [](std::string_view s) {
         const std::string path = temporary_sdf(from_smiles(s));
         Molecule m = or_die(read_first_sdf_molecule(path, {}), s);
         // The molecule is already in memory here, so the file can go before the molecule is
         // returned.
         std::filesystem::remove(path);
         return m;
       }},
      {"mol2", [](std::string_view s) { return or_die(read_mol2_text(mol2_text(from_smiles(s)), {}), s); }},
      {"pdb",
       [](std::string_view s) {
         // Two steps: the records become a structure first, and the structure is then turned into
         // a molecule.
         auto structure = or_die(bio::read_pdb(pdb_text(from_smiles(s)), "<string>", {}), s);
         return or_die(structure_to_molecule(structure, {}), s);
       }},
      {"archive",
       [](std::string_view s) {
         // Embedded first so that the archive also carries a 3D conformer. The bytes are kept in a
         // named string because the reader on the next line is handed a pointer into them.
         const std::string bytes = or_die(molecule_to_binary(embedded(from_smiles(s))), s);
         return or_die(molecule_from_binary({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), s);
       }},
      {"hydrogens_3d",
       [](std::string_view s) {
         // Hydrogens added and taken away again around an embedding: the rings kept by the addition
         // must fit every molecule on the way.
         const Molecule with_h = embedded(or_die(with_hydrogens_with_params(from_smiles(s), {}), s));
         return or_die(without_hydrogens_with_params(with_h, {}), s);
       }},
  };
  return rows;
}

// Makes answers of any type comparable as strings. A failure becomes text starting with "error",
// the prefix the test looks for. Callers that pass a generic lambda must name T, since it cannot
// be deduced from a lambda.
template <class T, class E>
std::string text(const Result<T, E>& r, const std::function<std::string(const T&)>& show) {
  return r ? show(*r) : "error: " + r.error().message();
}

// Nine significant digits keep real differences visible while dropping rounding noise from a
// different atom order: 12.0300000001 and 12.03 both print as "12.03".
std::string number(double v) {
  std::ostringstream out;
  out.precision(9);
  out << v;
  return out.str();
}

template <class Fp>
std::string bits(const Fp& fp) {
  std::string out;
  // The blank after each index keeps lists apart that would otherwise run together, such as 1, 23
  // and 12, 3.
  for (auto b : fp.on_bits()) out += std::to_string(b) + ' ';
  return out;
}

// A named question put to a molecule, with the answer as a string so that a single comparison
// serves numbers, fingerprints and SMILES alike.
struct Consumer {
  std::string_view name;
  std::function<std::string(const Molecule&)> answer;
};

const std::vector<Consumer>& consumers() {
  using D = std::function<std::string(const double&)>;
  // Static, so the lambdas in the table can use it without capturing it.
  static const D num = [](const double& v) { return number(v); };
  static const std::vector<Consumer> rows{
      {"tpsa", [](const Molecule& m) { return text(tpsa(m, false, false), num); }},
      {"crippen",
       [](const Molecule& m) {
         // Both totals go into one string, so a difference in either one fails the cell.
         return text<descriptors::CrippenTotals>(crippen_descriptors(m, false, false), [](const auto& c) {
           return number(c.logp) + ' ' + number(c.molar_refractivity);
         });
       }},
      {"labute", [](const Molecule& m) { return text(labute_asa(m, false, false), num); }},
      {"qed", [](const Molecule& m) { return text(qed(m), num); }},
      {"rotatable",
       [](const Molecule& m) {
         return text<std::uint32_t>(num_rotatable_bonds(m, descriptors::RotatableBondsOptions::Default),
                                    [](const auto& n) { return std::to_string(n); });
       }},
      {"morgan",
       [](const Molecule& m) {
         return text<fingerprints::Fingerprint>(morgan_fingerprint_from_params(m, {}, nullptr),
                                                bits<fingerprints::Fingerprint>);
       }},
      {"atom_pair",
       [](const Molecule& m) {
         return text<fingerprints::Fingerprint>(atom_pair_fingerprint(m, {}, nullptr), bits<fingerprints::Fingerprint>);
       }},
      {"torsion",
       [](const Molecule& m) {
         return text<fingerprints::Fingerprint>(topological_torsion_fingerprint(m, {}, nullptr),
                                                bits<fingerprints::Fingerprint>);
       }},
      {"maccs",
       [](const Molecule& m) {
         return text<fingerprints::Fingerprint>(maccs_fingerprint(m, {}), bits<fingerprints::Fingerprint>);
       }},
      {"pattern",
       [](const Molecule& m) {
         return text<fingerprints::Fingerprint>(pattern_fingerprint(m, {}), bits<fingerprints::Fingerprint>);
       }},
      {"layered",
       [](const Molecule& m) {
         return text<fingerprints::LayeredFingerprintOutput>(layered_fingerprint(m, {}),
                                                             [](const auto& o) { return bits(o.fingerprint); });
       }},
      {"hash",
       [](const Molecule& m) {
         return text<std::uint64_t>(molecular_hash(m), [](const auto& h) { return std::to_string(h); });
       }},
      {"smiles",
       [](const Molecule& m) { return text<std::string>(molecule_to_smiles(m), [](const auto& s) { return s; }); }},
      {"canonical_tautomer",
       [](const Molecule& m) {
         // The tautomer is compared through its SMILES. If it is found but cannot be written, the
         // inner call throws and ends the test instead of giving an error text.
         auto t = canonical_tautomer_with_params(m, {});
         return text<Molecule>(t, [](const Molecule& c) { return or_die(molecule_to_smiles(c), "tautomer smiles"); });
       }},
      {"stereoisomers",
       [](const Molecule& m) {
         return text<stereoisomers::BigDigits>(stereoisomer_count_with_options(m, true, false),
                                               [](const auto& n) { return stereoisomers::big_decimal(n); });
       }},
      {"svg",
       [](const Molecule& m) {
         // Checks only that a drawing is made. Its text is not compared, because the producers'
         // molecules do not all carry the same coordinates.
         return text<std::string>(molecule_to_svg(m, 200, 150),
                                  [](const auto& s) { return s.empty() ? "empty" : "svg"; });
       }},
  };
  return rows;
}

// Cells whose answer the producer really changes; the consumer must still succeed there.
struct Difference {
  std::string_view producer, consumer, why;
};
constexpr Difference k_differences[] = {
    {"pdb", "hash",
     "the hash reads no_implicit, which SMILES brackets set on charged atoms and a structure's atoms "
     "do not carry"},
};

// Both names must match, so the exception covers one cell and not a whole row: "pdb" with "hash"
// is let off, while "pdb" with "smiles" is still compared in full.
bool differs(std::string_view producer, std::string_view consumer) {
  for (const Difference& d : k_differences)
    if (d.producer == producer && d.consumer == consumer) return true;
  return false;
}

// Three SMILES, eight producers and sixteen consumers make 384 cells. A mismatch is reported and
// the loops go on, whereas a producer that throws ends the test.
TEST(CrossRoad, EveryReaderAnswersAsTheSmilesRead) {
  for (std::string_view smiles : k_set) {
    const Molecule reference = from_smiles(smiles);
    for (const Producer& p : producers()) {
      // Puts the producer and the SMILES on every failure below, so the messages themselves need
      // to name only the consumer.
      SCOPED_TRACE(std::string(p.name) + " " + std::string(smiles));
      const Molecule m = p.make(smiles);
      for (const Consumer& c : consumers()) {
        const std::string want = c.answer(reference);
        const std::string got = c.answer(m);
        // The reference must have a real answer. Otherwise two equal error texts would pass as
        // agreement.
        EXPECT_EQ(want.rfind("error", 0), std::string::npos) << c.name << " on the SMILES read: " << want;
        if (differs(p.name, c.name)) {
          // For a listed difference the values may differ, but an error is still a failure.
          EXPECT_EQ(got.rfind("error", 0), std::string::npos) << c.name << ": " << got;
        } else {
          EXPECT_EQ(got, want) << c.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::facade
