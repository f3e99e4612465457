// Enumeration member names and the debug form of every structure record.
#include <type_traits>

#include "quillmere/bio/names.hpp"

namespace quillmere::bio {

namespace {

// Shared lookup behind the name overloads. The table length N is deduced from the array, so the
// bound follows the table when entries are added or removed. The position in the table is the
// enumerator's numeric value, which means a table must start at value 0, follow the enum's numeric
// order and leave no gaps.
template <class E, std::size_t N>
std::string_view pick(E v, const std::string_view (&names)[N]) noexcept {
  // A negative underlying value turns into a very large unsigned number here, so the single upper
  // bound test below also catches it.
  auto i = static_cast<std::size_t>(v);
  // A value past the table yields "?" instead of reading outside the array. With the three entries
  // for BioAsu, value 2 gives "Any" and value 3 gives "?". An enumerator added without a table
  // entry therefore still compiles and shows up as "?".
  return i < N ? names[i] : std::string_view("?");
}

}  // namespace

// The returned view points at a string literal, which lives for the whole program, so callers may
// keep it. The same holds for the other name overloads.
std::string_view name(BioCoordinateFormat v) noexcept {
  // Static and constexpr together make this one table built at compile time, not an array filled
  // on each call.
  static constexpr std::string_view k[] = {"Unknown", "Detect", "Pdb", "Mmcif", "Mmjson", "ChemComp"};
  return pick(v, k);
}
// Unknown sits at the end here, at position 8, while several other tables put it first. A zero
// value therefore reads as "Protein", not as "Unknown".
std::string_view name(ChainKind v) noexcept {
  // Inserting an entry in the middle shifts the names after it without any compile error. An extra
  // entry before "Mixed", for example, would make value 7 print the new neighbour's text, so the
  // enum and this table must change together.
  static constexpr std::string_view k[] = {
      "Protein", "Dna", "Rna", "ProteinDnaComplex", "ProteinRnaComplex", "LigandOnly", "WaterOnly", "Mixed", "Unknown"};
  return pick(v, k);
}
// Dna is 1 and Rna is 2 in this table, while the table for ResidueInfoKind has Rna at 5 and Dna at
// 6. Numeric values cannot be carried from one of these enums to the other.
std::string_view name(ResidueKind v) noexcept {
  static constexpr std::string_view k[] = {"AminoAcid", "Dna",    "Rna",    "Saccharide",
                                           "Water",     "Buffer", "Ligand", "Unknown"};
  return pick(v, k);
}
std::string_view name(EntityKind v) noexcept {
  static constexpr std::string_view k[] = {"Unknown", "Polymer", "NonPolymer", "Branched", "Water"};
  return pick(v, k);
}
// Value 0 is "Unknown" and value 10 is "Other". They are separate answers, and a value of 11 or
// more falls through to "?".
std::string_view name(PolymerKind v) noexcept {
  static constexpr std::string_view k[] = {"Unknown",      "PeptideL",    "PeptideD",    "Dna", "Rna",
                                           "DnaRnaHybrid", "SaccharideD", "SaccharideL", "Pna", "CyclicPseudoPeptide",
                                           "Other"};
  return pick(v, k);
}
std::string_view name(BioCalcFlag v) noexcept {
  static constexpr std::string_view k[] = {"NotSet", "NoHydrogen", "Determined", "Calculated", "Dummy"};
  return pick(v, k);
}
// The short texts are the names themselves and are returned unexpanded. The twelve entries cover
// values 0 to 11.
std::string_view name(ResidueInfoKind v) noexcept {
  static constexpr std::string_view k[] = {"Unknown", "Aa",  "Aad", "Paa", "Maa", "Rna",
                                           "Dna",     "Buf", "Hoh", "Pyr", "Ket", "Els"};
  return pick(v, k);
}
// Unknown comes last, at position 4, so a zero value reads as "Covale".
std::string_view name(BioConnectionKind v) noexcept {
  static constexpr std::string_view k[] = {"Covale", "Disulf", "Hydrog", "MetalC", "Unknown"};
  return pick(v, k);
}
std::string_view name(BioAsu v) noexcept {
  static constexpr std::string_view k[] = {"Same", "Different", "Any"};
  return pick(v, k);
}
// Positions 1 to 10 line up with the helix class numbers of the PDB HELIX record, so 1 gives
// "RAlpha" and 5 gives "R310". Position 0 is taken by "UnknownHelix", and removing that entry
// would shift each class by one.
std::string_view name(BioHelixClass v) noexcept {
  static constexpr std::string_view k[] = {
      "UnknownHelix",        "RAlpha", "ROmega", "RPi", "RGamma", "R310", "LAlpha", "LOmega", "LGamma", "Helix27",
      "HelixPolyProlineNone"};
  return pick(v, k);
}
std::string_view name(BioAssemblySpecialKind v) noexcept {
  static constexpr std::string_view k[] = {"NotApplicable", "CompleteIcosahedral", "RepresentativeHelical",
                                           "CompletePoint"};
  return pick(v, k);
}
// Unspecified is the last entry, at position 8, so a zero value reads as "DataCollection".
std::string_view name(BioSoftwareClassification v) noexcept {
  static constexpr std::string_view k[] = {"DataCollection", "DataExtraction", "DataProcessing",
                                           "DataReduction",  "DataScaling",    "ModelBuilding",
                                           "Phasing",        "Refinement",     "Unspecified"};
  return pick(v, k);
}

namespace {

using errors::DebugFormatter;
using errors::DebugList;
using errors::DebugRecord;
using errors::DebugTuple;

// A row id or source number shown as its own type: the type name and the number in parentheses.
struct TypedNumber {
  // Only a view is held, so the text must outlive the wrapper. The callers here pass string
  // literals.
  std::string_view type;
  // One signed 64-bit type serves the different row ids and source numbers, so a single wrapper
  // covers them all.
  std::int64_t value;
  [[nodiscard]] bool debug_fmt(DebugFormatter& f) const { return DebugTuple(f, type).value(value).finish(); }
};

template <class I>
std::optional<TypedNumber> typed(std::string_view type, const std::optional<I>& v) {
  // This tests whether a value is present, not whether it is nonzero: an optional holding 0 goes
  // on to the wrapper, and an empty optional stays empty.
  if (!v) return std::nullopt;
  return TypedNumber{type, static_cast<std::int64_t>(*v)};
}

// The marker field of a span: a fixed text naming the row-id type, written as it is, unquoted.
struct Marker {
  std::string_view text;
  [[nodiscard]] bool debug_fmt(DebugFormatter& f) const {
    return f.write("PhantomData<") && f.write(text) && f.write(">");
  }
};

// A span with the marker that ties it to the row-id type of the rows it counts.
struct MarkedSpan {
  // A reference, not a copy: the wrapper must not outlive the row that owns the span. The uses
  // below build it as a temporary inside one chained expression, which keeps this true.
  const BioRowSpan& span;
  std::string_view marker;
  [[nodiscard]] bool debug_fmt(DebugFormatter& f) const {
    return DebugRecord(f, "BioRowSpan")
        .field("start", span.start)
        .field("len", span.len)
        .field("marker", Marker{marker})
        .finish();
  }
};

}  // namespace

// The forms of the structure records, found by `errors::write_debug` through argument-dependent
// lookup; all declared first so that records nest in any order. Bounded names print their four
// bytes and the count in use, never as text.
template <class Tag>
static bool debug_fmt(DebugFormatter& f, const PackedAscii<Tag>& id);
// A new record needs a line in this list as well as a definition further down, or a record defined
// above it may not find its form. These functions are static, so they can be called by name from
// this source file alone.
static bool debug_fmt(DebugFormatter& f, const PdbSeqId& s);
static bool debug_fmt(DebugFormatter& f, const ChainSourceIds& s);
static bool debug_fmt(DebugFormatter& f, const ResidueSourceIds& s);
static bool debug_fmt(DebugFormatter& f, const AtomSourceIds& s);
static bool debug_fmt(DebugFormatter& f, const EntitySourceIds& s);
static bool debug_fmt(DebugFormatter& f, const BioModelRow& r);
static bool debug_fmt(DebugFormatter& f, const BioChainRow& r);
static bool debug_fmt(DebugFormatter& f, const BioSiftsUnpResidue& r);
static bool debug_fmt(DebugFormatter& f, const BioResidueRow& r);
static bool debug_fmt(DebugFormatter& f, const BioAtomRow& r);
static bool debug_fmt(DebugFormatter& f, const BioEntityDbRef& r);
static bool debug_fmt(DebugFormatter& f, const BioEntityRow& r);
static bool debug_fmt(DebugFormatter& f, const ResidueAddress& a);
static bool debug_fmt(DebugFormatter& f, const AtomAddress& a);
static bool debug_fmt(DebugFormatter& f, const BioConnection& c);
static bool debug_fmt(DebugFormatter& f, const BioCisPep& c);
static bool debug_fmt(DebugFormatter& f, const BioModRes& m);
static bool debug_fmt(DebugFormatter& f, const BioHelix& h);
static bool debug_fmt(DebugFormatter& f, const BioStrand& s);
static bool debug_fmt(DebugFormatter& f, const BioSheet& s);
static bool debug_fmt(DebugFormatter& f, const BioReflectionsInfo& r);
static bool debug_fmt(DebugFormatter& f, const BioExperimentInfo& e);
static bool debug_fmt(DebugFormatter& f, const BioDiffractionInfo& d);
static bool debug_fmt(DebugFormatter& f, const BioExperimentalCrystalInfo& c);
static bool debug_fmt(DebugFormatter& f, const BioBasicRefinementInfo& b);
static bool debug_fmt(DebugFormatter& f, const BioRefinementRestraint& r);
static bool debug_fmt(DebugFormatter& f, const BioTlsSelection& s);
static bool debug_fmt(DebugFormatter& f, const BioTlsGroup& g);
static bool debug_fmt(DebugFormatter& f, const BioRefinementInfo& r);
static bool debug_fmt(DebugFormatter& f, const BioSoftwareItem& s);
static bool debug_fmt(DebugFormatter& f, const BioMetadata& m);
static bool debug_fmt(DebugFormatter& f, const BioTransform& t);
static bool debug_fmt(DebugFormatter& f, const BioStructureSourceState& s);
static bool debug_fmt(DebugFormatter& f, const BioCoordinateBlock& c);
static bool debug_fmt(DebugFormatter& f, const BioCrystalCell& c);
static bool debug_fmt(DebugFormatter& f, const BioCrystalInfo& c);
static bool debug_fmt(DebugFormatter& f, const BioNcsOperator& n);
static bool debug_fmt(DebugFormatter& f, const BioAssemblyOperator& o);
static bool debug_fmt(DebugFormatter& f, const BioAssemblyGenerator& g);
static bool debug_fmt(DebugFormatter& f, const BioAssembly& a);

template <class Tag>
static bool debug_fmt(DebugFormatter& f, const PackedAscii<Tag>& id) {
  // The default covers any tag that is not matched below, so a new tag type prints as "AtomName"
  // until it gets a branch of its own. The tests are on types and are settled at compile time.
  std::string_view type = "AtomName";
  if constexpr (std::is_same_v<Tag, ChainIdTag>) type = "PdbChainId";
  if constexpr (std::is_same_v<Tag, ResidueNameTag>) type = "ResidueName";
  return DebugRecord(f, type).field("bytes", id.bytes).field("len", id.len).finish();
}
// The pattern used from here on: the record is opened with its type name, fields are added in the
// order they should appear, and finish returns the bool result. The key texts are literals,
// separate from the member names, so renaming a member leaves the output unchanged, while
// reordering the calls changes it.
static bool debug_fmt(DebugFormatter& f, const PdbSeqId& s) {
  return DebugRecord(f, "PdbSeqId").field("seq_num", s.seq_num).field("ins_code", s.ins_code).finish();
}
static bool debug_fmt(DebugFormatter& f, const ChainSourceIds& s) {
  return DebugRecord(f, "ChainSourceIds")
      .field("auth_chain_id", s.auth_chain_id)
      .field("label_asym_id", s.label_asym_id)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const ResidueSourceIds& s) {
  return DebugRecord(f, "ResidueSourceIds")
      .field("seq_id", s.seq_id)
      .field("label_seq_id", s.label_seq_id)
      .field("segment_id", s.segment_id)
      .field("subchain_id", s.subchain_id)
      .field("label_entity_id", s.label_entity_id)
      .finish();
}
// An atom without a serial passes an empty optional, so the field is still listed and its absence
// can be told apart from serial 0.
static bool debug_fmt(DebugFormatter& f, const AtomSourceIds& s) {
  return DebugRecord(f, "AtomSourceIds").field("serial", typed("PdbAtomSerial", s.serial)).finish();
}
static bool debug_fmt(DebugFormatter& f, const EntitySourceIds& s) {
  return DebugRecord(f, "EntitySourceIds").field("source_entity_id", s.source_entity_id).finish();
}
// The span refers to rows of the chain list by position and does not contain them. A start of 2
// with a length of 3 stands for chain rows 2, 3 and 4, and the marker tells the reader which list
// to look in.
static bool debug_fmt(DebugFormatter& f, const BioModelRow& r) {
  return DebugRecord(f, "BioModelRow")
      .field("chain_span", MarkedSpan{r.chain_span, "BioChainId"})
      .field("source_model_number", r.source_model_number)
      .finish();
}
// The model id is wrapped directly because a chain row always carries one, while the entity id
// goes through typed because it may be absent. The upward link is a row id and the downward link
// is a span, so the printed rows can be followed both ways.
static bool debug_fmt(DebugFormatter& f, const BioChainRow& r) {
  return DebugRecord(f, "BioChainRow")
      .field("model_id", TypedNumber{"BioModelId", r.model_id})
      .field("entity_id", typed("BioEntityId", r.entity_id))
      .field("residue_span", MarkedSpan{r.residue_span, "BioResidueId"})
      .field("kind", r.kind)
      .field("source", r.source)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioSiftsUnpResidue& r) {
  return DebugRecord(f, "BioSiftsUnpResidue")
      .field("residue", r.residue)
      .field("accession_index", r.accession_index)
      .field("number", r.number)
      .finish();
}
// The three kind fields come from three separate members and may disagree, so each is printed
// under its own key. As with chains, the link to the parent row is required and the entity id is
// optional.
static bool debug_fmt(DebugFormatter& f, const BioResidueRow& r) {
  return DebugRecord(f, "BioResidueRow")
      .field("chain_id", TypedNumber{"BioChainId", r.chain_id})
      .field("atom_span", MarkedSpan{r.atom_span, "BioAtomId"})
      .field("name", r.name)
      .field("residue_info_kind", r.residue_info_kind)
      .field("kind", r.kind)
      .field("entity_kind", r.entity_kind)
      .field("entity_id", typed("BioEntityId", r.entity_id))
      .field("het_flag", r.het_flag)
      .field("source", r.source)
      .field("sifts_unp", r.sifts_unp)
      .finish();
}
// The alternate location goes through typed, so it is shown as a number and not as a letter: a
// label stored as character code 65 prints as AltLocLabel(65). The row has no position field,
// since the positions are printed with the coordinate block.
static bool debug_fmt(DebugFormatter& f, const BioAtomRow& r) {
  return DebugRecord(f, "BioAtomRow")
      .field("pdb_coordinate_text", r.pdb_coordinate_text)
      .field("residue_id", TypedNumber{"BioResidueId", r.residue_id})
      .field("name", r.name)
      .field("element", r.element)
      .field("isotope_mass_number", r.isotope_mass_number)
      .field("altloc", typed("AltLocLabel", r.altloc))
      .field("formal_charge", r.formal_charge)
      .field("calc_flag", r.calc_flag)
      .field("occupancy", r.occupancy)
      .field("b_iso", r.b_iso)
      .field("anisou", r.anisou)
      .field("tls_group_id", r.tls_group_id)
      .field("fraction", r.fraction)
      .field("source", r.source)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioEntityDbRef& r) {
  return DebugRecord(f, "BioEntityDbRef")
      .field("db_name", r.db_name)
      .field("accession_code", r.accession_code)
      .field("id_code", r.id_code)
      .field("isoform", r.isoform)
      .field("seq_begin", r.seq_begin)
      .field("seq_end", r.seq_end)
      .field("db_begin", r.db_begin)
      .field("db_end", r.db_end)
      .field("label_seq_begin", r.label_seq_begin)
      .field("label_seq_end", r.label_seq_end)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioEntityRow& r) {
  return DebugRecord(f, "BioEntityRow")
      .field("kind", r.kind)
      .field("polymer_kind", r.polymer_kind)
      .field("reflects_microhetero", r.reflects_microhetero)
      .field("full_sequence", r.full_sequence)
      .field("dbrefs", r.dbrefs)
      .field("sifts_unp_accessions", r.sifts_unp_accessions)
      .field("subchains", r.subchains)
      .field("source", r.source)
      .finish();
}
// The segment is passed whole and its length follows as a separate field, so nothing is cut to the
// length here. Read segment_len to see how much of the segment is in use.
static bool debug_fmt(DebugFormatter& f, const ResidueAddress& a) {
  return DebugRecord(f, "ResidueAddress")
      .field("sequence_number", a.sequence_number)
      .field("insertion_code", a.insertion_code)
      .field("segment", a.segment)
      .field("segment_len", a.segment_len)
      .field("name", a.name)
      .finish();
}
// The altloc member is passed as it is, without the AltLocLabel wrapper that the atom row uses.
// Text comparison of the two records should not expect that field to match.
static bool debug_fmt(DebugFormatter& f, const AtomAddress& a) {
  return DebugRecord(f, "AtomAddress")
      .field("chain_name", a.chain_name)
      .field("residue", a.residue)
      .field("logical_atom_name", a.logical_atom_name)
      .field("altloc", a.altloc)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioConnection& c) {
  return DebugRecord(f, "BioConnection")
      .field("name", c.name)
      .field("link_id", c.link_id)
      .field("kind", c.kind)
      .field("asu", c.asu)
      .field("partner1", c.partner1)
      .field("partner2", c.partner2)
      .field("reported_distance", c.reported_distance)
      .field("reported_sym", c.reported_sym)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioCisPep& c) {
  return DebugRecord(f, "BioCisPep")
      .field("partner_c", c.partner_c)
      .field("partner_n", c.partner_n)
      .field("model_num", c.model_num)
      .field("only_altloc", c.only_altloc)
      .field("reported_angle", c.reported_angle)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioModRes& m) {
  return DebugRecord(f, "BioModRes")
      .field("chain_name", m.chain_name)
      .field("res_id", m.res_id)
      .field("parent_comp_id", m.parent_comp_id)
      .field("mod_id", m.mod_id)
      .field("details", m.details)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioHelix& h) {
  return DebugRecord(f, "BioHelix")
      .field("start", h.start)
      .field("end", h.end)
      .field("pdb_helix_class", h.pdb_helix_class)
      .field("length", h.length)
      .finish();
}
// hbond_atom2 is printed before hbond_atom1. The order is part of the output, so sorting these two
// calls would change the text.
static bool debug_fmt(DebugFormatter& f, const BioStrand& s) {
  return DebugRecord(f, "BioStrand")
      .field("start", s.start)
      .field("end", s.end)
      .field("hbond_atom2", s.hbond_atom2)
      .field("hbond_atom1", s.hbond_atom1)
      .field("sense", s.sense)
      .field("name", s.name)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioSheet& s) {
  return DebugRecord(f, "BioSheet").field("name", s.name).field("strands", s.strands).finish();
}
static bool debug_fmt(DebugFormatter& f, const BioReflectionsInfo& r) {
  return DebugRecord(f, "BioReflectionsInfo")
      .field("resolution_high", r.resolution_high)
      .field("resolution_low", r.resolution_low)
      .field("completeness", r.completeness)
      .field("redundancy", r.redundancy)
      .field("r_merge", r.r_merge)
      .field("r_sym", r.r_sym)
      .field("mean_i_over_sigma", r.mean_i_over_sigma)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioExperimentInfo& e) {
  return DebugRecord(f, "BioExperimentInfo")
      .field("method", e.method)
      .field("number_of_crystals", e.number_of_crystals)
      .field("unique_reflections", e.unique_reflections)
      .field("reflections", e.reflections)
      .field("b_wilson", e.b_wilson)
      .field("shells", e.shells)
      .field("diffraction_ids", e.diffraction_ids)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioDiffractionInfo& d) {
  return DebugRecord(f, "BioDiffractionInfo")
      .field("id", d.id)
      .field("temperature", d.temperature)
      .field("source", d.source)
      .field("source_type", d.source_type)
      .field("synchrotron", d.synchrotron)
      .field("beamline", d.beamline)
      .field("wavelengths", d.wavelengths)
      .field("scattering_type", d.scattering_type)
      .field("mono_or_laue", d.mono_or_laue)
      .field("monochromator", d.monochromator)
      .field("collection_date", d.collection_date)
      .field("optics", d.optics)
      .field("detector", d.detector)
      .field("detector_make", d.detector_make)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioExperimentalCrystalInfo& c) {
  return DebugRecord(f, "BioExperimentalCrystalInfo")
      .field("id", c.id)
      .field("description", c.description)
      .field("ph", c.ph)
      .field("ph_range", c.ph_range)
      .field("diffractions", c.diffractions)
      .finish();
}
// Many of these members come in work and free pairs. In crystallography the free set is held out
// of refinement, so the two halves mean different things, yet a key paired with the wrong member
// would still compile. Check both sides of the call when editing.
static bool debug_fmt(DebugFormatter& f, const BioBasicRefinementInfo& b) {
  return DebugRecord(f, "BioBasicRefinementInfo")
      .field("resolution_high", b.resolution_high)
      .field("resolution_low", b.resolution_low)
      .field("completeness", b.completeness)
      .field("reflection_count", b.reflection_count)
      .field("work_set_count", b.work_set_count)
      .field("rfree_set_count", b.rfree_set_count)
      .field("r_all", b.r_all)
      .field("r_work", b.r_work)
      .field("r_free", b.r_free)
      .field("cc_fo_fc_work", b.cc_fo_fc_work)
      .field("cc_fo_fc_free", b.cc_fo_fc_free)
      .field("fsc_work", b.fsc_work)
      .field("fsc_free", b.fsc_free)
      .field("cc_intensity_work", b.cc_intensity_work)
      .field("cc_intensity_free", b.cc_intensity_free)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioRefinementRestraint& r) {
  return DebugRecord(f, "BioRefinementRestraint")
      .field("name", r.name)
      .field("count", r.count)
      .field("weight", r.weight)
      .field("function", r.function)
      .field("dev_ideal", r.dev_ideal)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioTlsSelection& s) {
  return DebugRecord(f, "BioTlsSelection")
      .field("chain", s.chain)
      .field("res_begin", s.res_begin)
      .field("res_end", s.res_end)
      .field("details", s.details)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioTlsGroup& g) {
  return DebugRecord(f, "BioTlsGroup")
      .field("num_id", g.num_id)
      .field("id", g.id)
      .field("selections", g.selections)
      .field("origin", g.origin)
      .field("t", g.t)
      .field("l", g.l)
      .field("s", g.s)
      .finish();
}
// The basic values stay nested under their own key instead of being merged into this record, so
// they cannot clash with the fields added here. bin_count and bins are printed independently, and
// nothing here checks one against the other.
static bool debug_fmt(DebugFormatter& f, const BioRefinementInfo& r) {
  return DebugRecord(f, "BioRefinementInfo")
      .field("basic", r.basic)
      .field("id", r.id)
      .field("cross_validation_method", r.cross_validation_method)
      .field("rfree_selection_method", r.rfree_selection_method)
      .field("bin_count", r.bin_count)
      .field("bins", r.bins)
      .field("mean_b", r.mean_b)
      .field("aniso_b", r.aniso_b)
      .field("luzzati_error", r.luzzati_error)
      .field("dpi_blow_r", r.dpi_blow_r)
      .field("dpi_blow_rfree", r.dpi_blow_rfree)
      .field("dpi_cruickshank_r", r.dpi_cruickshank_r)
      .field("dpi_cruickshank_rfree", r.dpi_cruickshank_rfree)
      .field("restr_stats", r.restr_stats)
      .field("tls_groups", r.tls_groups)
      .field("remarks", r.remarks)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioSoftwareItem& s) {
  return DebugRecord(f, "BioSoftwareItem")
      .field("name", s.name)
      .field("version", s.version)
      .field("date", s.date)
      .field("description", s.description)
      .field("contact_author", s.contact_author)
      .field("contact_author_email", s.contact_author_email)
      .field("classification", s.classification)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioMetadata& m) {
  return DebugRecord(f, "BioMetadata")
      .field("authors", m.authors)
      .field("experiments", m.experiments)
      .field("crystals", m.crystals)
      .field("refinement", m.refinement)
      .field("software", m.software)
      .field("solved_by", m.solved_by)
      .field("starting_model", m.starting_model)
      .field("remark_300_detail", m.remark_300_detail)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioTransform& t) {
  return DebugRecord(f, "BioTransform").field("matrix", t.matrix).field("translation", t.translation).finish();
}
// origx is written whatever has_origx says, so a reader has to look at the flag before relying on
// the matrix that follows it.
static bool debug_fmt(DebugFormatter& f, const BioStructureSourceState& s) {
  return DebugRecord(f, "BioStructureSourceState")
      .field("name", s.name)
      .field("resolution", s.resolution)
      .field("conect_map", s.conect_map)
      .field("has_d_fraction", s.has_d_fraction)
      .field("non_ascii_line", s.non_ascii_line)
      .field("ter_status", s.ter_status)
      .field("has_origx", s.has_origx)
      .field("origx", s.origx)
      .field("info", s.info)
      .field("raw_remarks", s.raw_remarks)
      .finish();
}
// Positions are kept apart from the atom rows and appear once, under the coordinates field of the
// whole structure.
static bool debug_fmt(DebugFormatter& f, const BioCoordinateBlock& c) {
  return DebugRecord(f, "BioCoordinateBlock").field("positions", c.positions).finish();
}
// The parameter and one of the members share the name c, so c.c below is the member of that name.
static bool debug_fmt(DebugFormatter& f, const BioCrystalCell& c) {
  return DebugRecord(f, "BioCrystalCell")
      .field("a", c.a)
      .field("b", c.b)
      .field("c", c.c)
      .field("alpha", c.alpha)
      .field("beta", c.beta)
      .field("gamma", c.gamma)
      .finish();
}
// The volume, the reciprocal values and the matrices are printed as stored, not worked out again
// from the cell. If they ever stop agreeing with the cell, the debug text shows it.
static bool debug_fmt(DebugFormatter& f, const BioCrystalInfo& c) {
  return DebugRecord(f, "BioCrystalInfo")
      .field("cell", c.cell)
      .field("space_group_hm", c.space_group_hm)
      .field("z_pdb", c.z_pdb)
      .field("orthogonal", c.orthogonal)
      .field("fractional", c.fractional)
      .field("volume", c.volume)
      .field("reciprocal_lengths", c.reciprocal_lengths)
      .field("reciprocal_cosines", c.reciprocal_cosines)
      .field("explicit_matrices", c.explicit_matrices)
      .field("cs_count", c.cs_count)
      .field("symmetry_images", c.symmetry_images)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioNcsOperator& n) {
  return DebugRecord(f, "BioNcsOperator")
      .field("id", n.id)
      .field("given", n.given)
      .field("transform", n.transform)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioAssemblyOperator& o) {
  return DebugRecord(f, "BioAssemblyOperator")
      .field("name", o.name)
      .field("operator_type", o.operator_type)
      .field("transform", o.transform)
      .finish();
}
static bool debug_fmt(DebugFormatter& f, const BioAssemblyGenerator& g) {
  return DebugRecord(f, "BioAssemblyGenerator")
      .field("chains", g.chains)
      .field("subchains", g.subchains)
      .field("operators", g.operators)
      .finish();
}
// The author and software flags are separate fields, so one does not replace the other in the
// output.
static bool debug_fmt(DebugFormatter& f, const BioAssembly& a) {
  return DebugRecord(f, "BioAssembly")
      .field("name", a.name)
      .field("author_determined", a.author_determined)
      .field("software_determined", a.software_determined)
      .field("special_kind", a.special_kind)
      .field("oligomeric_count", a.oligomeric_count)
      .field("oligomeric_details", a.oligomeric_details)
      .field("software_name", a.software_name)
      .field("buried_surface_area", a.buried_surface_area)
      .field("surface_area", a.surface_area)
      .field("solvent_free_energy_change", a.solvent_free_energy_change)
      .field("generators", a.generators)
      .finish();
}

// The root of the tree and the one form in this group without static, so it can be linked from
// other source files. It prints the flat row lists one after another, from models down to atoms,
// and the nesting between them must be read from the spans and ids in the rows. A new member of
// the parts stays out of the debug text until it gets a field call here.
bool debug_fmt(DebugFormatter& f, const BioStructureParts& p) {
  return DebugRecord(f, "BioStructureParts")
      .field("input_format", p.input_format)
      .field("models", p.models)
      .field("chains", p.chains)
      .field("residues", p.residues)
      .field("atoms", p.atoms)
      .field("entities", p.entities)
      .field("connections", p.connections)
      .field("cispeps", p.cispeps)
      .field("mod_residues", p.mod_residues)
      .field("helices", p.helices)
      .field("sheets", p.sheets)
      .field("metadata", p.metadata)
      .field("source_state", p.source_state)
      .field("coordinates", p.coordinates)
      .field("crystal", p.crystal)
      .field("ncs_operators", p.ncs_operators)
      .field("assemblies", p.assemblies)
      .finish();
}

// Reads the parts through a const reference and returns a new string. Each row of each list is
// written out, so the text grows with the size of the structure and can be large for one with many
// atoms.
std::string debug_form(const BioStructureParts& parts) { return errors::debug_string(parts); }

}  // namespace quillmere::bio
