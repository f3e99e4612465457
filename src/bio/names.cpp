// Enumeration member names and the debug form of every structure record.
#include <charconv>
#include <cmath>

#include "quillmere/bio/names.hpp"

namespace quillmere::bio {

namespace {

template <class E, std::size_t N>
std::string_view pick(E v, const std::string_view (&names)[N]) noexcept {
  auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view("?");
}

}  // namespace

std::string_view name(BioCoordinateFormat v) noexcept {
  static constexpr std::string_view k[] = {"Unknown", "Detect", "Pdb", "Mmcif", "Mmjson", "ChemComp"};
  return pick(v, k);
}
std::string_view name(ChainKind v) noexcept {
  static constexpr std::string_view k[] = {
      "Protein", "Dna", "Rna", "ProteinDnaComplex", "ProteinRnaComplex", "LigandOnly", "WaterOnly", "Mixed", "Unknown"};
  return pick(v, k);
}
std::string_view name(ResidueKind v) noexcept {
  static constexpr std::string_view k[] = {"AminoAcid", "Dna",    "Rna",    "Saccharide",
                                           "Water",     "Buffer", "Ligand", "Unknown"};
  return pick(v, k);
}
std::string_view name(EntityKind v) noexcept {
  static constexpr std::string_view k[] = {"Unknown", "Polymer", "NonPolymer", "Branched", "Water"};
  return pick(v, k);
}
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
std::string_view name(ResidueInfoKind v) noexcept {
  static constexpr std::string_view k[] = {"Unknown", "Aa",  "Aad", "Paa", "Maa", "Rna",
                                           "Dna",     "Buf", "Hoh", "Pyr", "Ket", "Els"};
  return pick(v, k);
}
std::string_view name(BioConnectionKind v) noexcept {
  static constexpr std::string_view k[] = {"Covale", "Disulf", "Hydrog", "MetalC", "Unknown"};
  return pick(v, k);
}
std::string_view name(BioAsu v) noexcept {
  static constexpr std::string_view k[] = {"Same", "Different", "Any"};
  return pick(v, k);
}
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
std::string_view name(BioSoftwareClassification v) noexcept {
  static constexpr std::string_view k[] = {"DataCollection", "DataExtraction", "DataProcessing",
                                           "DataReduction",  "DataScaling",    "ModelBuilding",
                                           "Phasing",        "Refinement",     "Unspecified"};
  return pick(v, k);
}

namespace {

// A row id or source number shown as its own type: the type name and the number in parentheses.
struct TypedNumber {
  std::string_view type;
  std::int64_t value;
};

template <class I>
std::optional<TypedNumber> typed(std::string_view type, const std::optional<I>& v) {
  if (!v) return std::nullopt;
  return TypedNumber{type, static_cast<std::int64_t>(*v)};
}

// The marker field of a span: a fixed text naming the row-id type, written as it is.
struct Marker {
  std::string_view text;
};

// A span with the marker that ties it to the row-id type of the rows it counts.
struct MarkedSpan {
  const BioRowSpan& span;
  std::string_view marker;
};

// A writer of one-line debug forms; `put` has one overload per value kind, `record` lists fields.
class Debug {
 public:
  explicit Debug(std::string& out) : out_(out) {}

  void put(bool v) { out_ += v ? "true" : "false"; }
  template <class I>
    requires std::is_integral_v<I>
  void put(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
    out_.append(buf, r.ptr);
  }
  void put(double v) {
    if (std::isnan(v)) {
      out_ += "NaN";
      return;
    }
    if (std::isinf(v)) {
      out_ += v < 0 ? "-inf" : "inf";
      return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out_ += s;
    if (s.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }
  void put(float v) { put(static_cast<double>(v)); }
  void put(const std::string& s) { quoted(s); }
  void put(std::string_view s) { quoted(s); }
  template <class E>
    requires std::is_enum_v<E>
  void put(E v) {
    out_ += name(v);
  }
  void put(types::Element e) { e.append_debug(out_); }
  template <class T>
  void put(const std::optional<T>& v) {
    if (!v) {
      out_ += "None";
      return;
    }
    out_ += "Some(";
    put(*v);
    out_ += ')';
  }
  template <class T>
  void put(const std::vector<T>& v) {
    list(v);
  }
  template <class T, std::size_t N>
  void put(const std::array<T, N>& v) {
    list(v);
  }
  template <class K, class V>
  void put(const std::map<K, V>& m) {
    out_ += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out_ += ", ";
      first = false;
      put(k);
      out_ += ": ";
      put(v);
    }
    out_ += '}';
  }
  void put(const Marker& m) {
    out_ += "PhantomData<";
    out_ += m.text;
    out_ += '>';
  }
  void put(const TypedNumber& n) {
    out_ += n.type;
    out_ += '(';
    put(n.value);
    out_ += ')';
  }
  // Bounded names print their four bytes and the count in use, never as text.
  void put(const PdbChainId& id) { record("PdbChainId", "bytes", id.bytes, "len", id.len); }
  void put(const ResidueName& id) { record("ResidueName", "bytes", id.bytes, "len", id.len); }
  void put(const AtomName& id) { record("AtomName", "bytes", id.bytes, "len", id.len); }
  void put(const MarkedSpan& s) {
    record("BioRowSpan", "start", s.span.start, "len", s.span.len, "marker", Marker{s.marker});
  }
  void put(const PdbSeqId& s) { record("PdbSeqId", "seq_num", s.seq_num, "ins_code", s.ins_code); }
  void put(const ChainSourceIds& s) {
    record("ChainSourceIds", "auth_chain_id", s.auth_chain_id, "label_asym_id", s.label_asym_id);
  }
  void put(const ResidueSourceIds& s) {
    record("ResidueSourceIds", "seq_id", s.seq_id, "label_seq_id", s.label_seq_id, "segment_id", s.segment_id,
           "subchain_id", s.subchain_id, "label_entity_id", s.label_entity_id);
  }
  void put(const AtomSourceIds& s) { record("AtomSourceIds", "serial", typed("PdbAtomSerial", s.serial)); }
  void put(const EntitySourceIds& s) { record("EntitySourceIds", "source_entity_id", s.source_entity_id); }
  void put(const BioModelRow& r) {
    record("BioModelRow", "chain_span", MarkedSpan{r.chain_span, "BioChainId"}, "source_model_number",
           r.source_model_number);
  }
  void put(const BioChainRow& r) {
    record("BioChainRow", "model_id", TypedNumber{"BioModelId", r.model_id}, "entity_id",
           typed("BioEntityId", r.entity_id), "residue_span", MarkedSpan{r.residue_span, "BioResidueId"}, "kind",
           r.kind, "source", r.source);
  }
  void put(const BioSiftsUnpResidue& r) {
    record("BioSiftsUnpResidue", "residue", r.residue, "accession_index", r.accession_index, "number", r.number);
  }
  void put(const BioResidueRow& r) {
    record("BioResidueRow", "chain_id", TypedNumber{"BioChainId", r.chain_id}, "atom_span",
           MarkedSpan{r.atom_span, "BioAtomId"}, "name", r.name, "residue_info_kind", r.residue_info_kind, "kind",
           r.kind, "entity_kind", r.entity_kind, "entity_id", typed("BioEntityId", r.entity_id), "het_flag", r.het_flag,
           "source", r.source, "sifts_unp", r.sifts_unp);
  }
  void put(const BioAtomRow& r) {
    record("BioAtomRow", "pdb_coordinate_text", r.pdb_coordinate_text, "residue_id",
           TypedNumber{"BioResidueId", r.residue_id}, "name", r.name, "element", r.element, "isotope_mass_number",
           r.isotope_mass_number, "altloc", typed("AltLocLabel", r.altloc), "formal_charge", r.formal_charge,
           "calc_flag", r.calc_flag, "occupancy", r.occupancy, "b_iso", r.b_iso, "anisou", r.anisou, "tls_group_id",
           r.tls_group_id, "fraction", r.fraction, "source", r.source);
  }
  void put(const BioEntityDbRef& r) {
    record("BioEntityDbRef", "db_name", r.db_name, "accession_code", r.accession_code, "id_code", r.id_code, "isoform",
           r.isoform, "seq_begin", r.seq_begin, "seq_end", r.seq_end, "db_begin", r.db_begin, "db_end", r.db_end,
           "label_seq_begin", r.label_seq_begin, "label_seq_end", r.label_seq_end);
  }
  void put(const BioEntityRow& r) {
    record("BioEntityRow", "kind", r.kind, "polymer_kind", r.polymer_kind, "reflects_microhetero",
           r.reflects_microhetero, "full_sequence", r.full_sequence, "dbrefs", r.dbrefs, "sifts_unp_accessions",
           r.sifts_unp_accessions, "subchains", r.subchains, "source", r.source);
  }
  void put(const ResidueAddress& a) {
    record("ResidueAddress", "sequence_number", a.sequence_number, "insertion_code", a.insertion_code, "segment",
           a.segment, "segment_len", a.segment_len, "name", a.name);
  }
  void put(const AtomAddress& a) {
    record("AtomAddress", "chain_name", a.chain_name, "residue", a.residue, "logical_atom_name", a.logical_atom_name,
           "altloc", a.altloc);
  }
  void put(const BioConnection& c) {
    record("BioConnection", "name", c.name, "link_id", c.link_id, "kind", c.kind, "asu", c.asu, "partner1", c.partner1,
           "partner2", c.partner2, "reported_distance", c.reported_distance, "reported_sym", c.reported_sym);
  }
  void put(const BioCisPep& c) {
    record("BioCisPep", "partner_c", c.partner_c, "partner_n", c.partner_n, "model_num", c.model_num, "only_altloc",
           c.only_altloc, "reported_angle", c.reported_angle);
  }
  void put(const BioModRes& m) {
    record("BioModRes", "chain_name", m.chain_name, "res_id", m.res_id, "parent_comp_id", m.parent_comp_id, "mod_id",
           m.mod_id, "details", m.details);
  }
  void put(const BioHelix& h) {
    record("BioHelix", "start", h.start, "end", h.end, "pdb_helix_class", h.pdb_helix_class, "length", h.length);
  }
  void put(const BioStrand& s) {
    record("BioStrand", "start", s.start, "end", s.end, "hbond_atom2", s.hbond_atom2, "hbond_atom1", s.hbond_atom1,
           "sense", s.sense, "name", s.name);
  }
  void put(const BioSheet& s) { record("BioSheet", "name", s.name, "strands", s.strands); }
  void put(const BioReflectionsInfo& r) {
    record("BioReflectionsInfo", "resolution_high", r.resolution_high, "resolution_low", r.resolution_low,
           "completeness", r.completeness, "redundancy", r.redundancy, "r_merge", r.r_merge, "r_sym", r.r_sym,
           "mean_i_over_sigma", r.mean_i_over_sigma);
  }
  void put(const BioExperimentInfo& e) {
    record("BioExperimentInfo", "method", e.method, "number_of_crystals", e.number_of_crystals, "unique_reflections",
           e.unique_reflections, "reflections", e.reflections, "b_wilson", e.b_wilson, "shells", e.shells,
           "diffraction_ids", e.diffraction_ids);
  }
  void put(const BioDiffractionInfo& d) {
    record("BioDiffractionInfo", "id", d.id, "temperature", d.temperature, "source", d.source, "source_type",
           d.source_type, "synchrotron", d.synchrotron, "beamline", d.beamline, "wavelengths", d.wavelengths,
           "scattering_type", d.scattering_type, "mono_or_laue", d.mono_or_laue, "monochromator", d.monochromator,
           "collection_date", d.collection_date, "optics", d.optics, "detector", d.detector, "detector_make",
           d.detector_make);
  }
  void put(const BioExperimentalCrystalInfo& c) {
    record("BioExperimentalCrystalInfo", "id", c.id, "description", c.description, "ph", c.ph, "ph_range", c.ph_range,
           "diffractions", c.diffractions);
  }
  void put(const BioBasicRefinementInfo& b) {
    record("BioBasicRefinementInfo", "resolution_high", b.resolution_high, "resolution_low", b.resolution_low,
           "completeness", b.completeness, "reflection_count", b.reflection_count, "work_set_count", b.work_set_count,
           "rfree_set_count", b.rfree_set_count, "r_all", b.r_all, "r_work", b.r_work, "r_free", b.r_free,
           "cc_fo_fc_work", b.cc_fo_fc_work, "cc_fo_fc_free", b.cc_fo_fc_free, "fsc_work", b.fsc_work, "fsc_free",
           b.fsc_free, "cc_intensity_work", b.cc_intensity_work, "cc_intensity_free", b.cc_intensity_free);
  }
  void put(const BioRefinementRestraint& r) {
    record("BioRefinementRestraint", "name", r.name, "count", r.count, "weight", r.weight, "function", r.function,
           "dev_ideal", r.dev_ideal);
  }
  void put(const BioTlsSelection& s) {
    record("BioTlsSelection", "chain", s.chain, "res_begin", s.res_begin, "res_end", s.res_end, "details", s.details);
  }
  void put(const BioTlsGroup& g) {
    record("BioTlsGroup", "num_id", g.num_id, "id", g.id, "selections", g.selections, "origin", g.origin, "t", g.t, "l",
           g.l, "s", g.s);
  }
  void put(const BioRefinementInfo& r) {
    record("BioRefinementInfo", "basic", r.basic, "id", r.id, "cross_validation_method", r.cross_validation_method,
           "rfree_selection_method", r.rfree_selection_method, "bin_count", r.bin_count, "bins", r.bins, "mean_b",
           r.mean_b, "aniso_b", r.aniso_b, "luzzati_error", r.luzzati_error, "dpi_blow_r", r.dpi_blow_r,
           "dpi_blow_rfree", r.dpi_blow_rfree, "dpi_cruickshank_r", r.dpi_cruickshank_r, "dpi_cruickshank_rfree",
           r.dpi_cruickshank_rfree, "restr_stats", r.restr_stats, "tls_groups", r.tls_groups, "remarks", r.remarks);
  }
  void put(const BioSoftwareItem& s) {
    record("BioSoftwareItem", "name", s.name, "version", s.version, "date", s.date, "description", s.description,
           "contact_author", s.contact_author, "contact_author_email", s.contact_author_email, "classification",
           s.classification);
  }
  void put(const BioMetadata& m) {
    record("BioMetadata", "authors", m.authors, "experiments", m.experiments, "crystals", m.crystals, "refinement",
           m.refinement, "software", m.software, "solved_by", m.solved_by, "starting_model", m.starting_model,
           "remark_300_detail", m.remark_300_detail);
  }
  void put(const BioTransform& t) { record("BioTransform", "matrix", t.matrix, "translation", t.translation); }
  void put(const BioStructureSourceState& s) {
    record("BioStructureSourceState", "name", s.name, "resolution", s.resolution, "conect_map", s.conect_map,
           "has_d_fraction", s.has_d_fraction, "non_ascii_line", s.non_ascii_line, "ter_status", s.ter_status,
           "has_origx", s.has_origx, "origx", s.origx, "info", s.info, "raw_remarks", s.raw_remarks);
  }
  void put(const BioCoordinateBlock& c) { record("BioCoordinateBlock", "positions", c.positions); }
  void put(const BioCrystalCell& c) {
    record("BioCrystalCell", "a", c.a, "b", c.b, "c", c.c, "alpha", c.alpha, "beta", c.beta, "gamma", c.gamma);
  }
  void put(const BioCrystalInfo& c) {
    record("BioCrystalInfo", "cell", c.cell, "space_group_hm", c.space_group_hm, "z_pdb", c.z_pdb, "orthogonal",
           c.orthogonal, "fractional", c.fractional, "volume", c.volume, "reciprocal_lengths", c.reciprocal_lengths,
           "reciprocal_cosines", c.reciprocal_cosines, "explicit_matrices", c.explicit_matrices, "cs_count", c.cs_count,
           "symmetry_images", c.symmetry_images);
  }
  void put(const BioNcsOperator& n) {
    record("BioNcsOperator", "id", n.id, "given", n.given, "transform", n.transform);
  }
  void put(const BioAssemblyOperator& o) {
    record("BioAssemblyOperator", "name", o.name, "operator_type", o.operator_type, "transform", o.transform);
  }
  void put(const BioAssemblyGenerator& g) {
    record("BioAssemblyGenerator", "chains", g.chains, "subchains", g.subchains, "operators", g.operators);
  }
  void put(const BioAssembly& a) {
    record("BioAssembly", "name", a.name, "author_determined", a.author_determined, "software_determined",
           a.software_determined, "special_kind", a.special_kind, "oligomeric_count", a.oligomeric_count,
           "oligomeric_details", a.oligomeric_details, "software_name", a.software_name, "buried_surface_area",
           a.buried_surface_area, "surface_area", a.surface_area, "solvent_free_energy_change",
           a.solvent_free_energy_change, "generators", a.generators);
  }
  void put(const BioStructureParts& p) {
    record("BioStructureParts", "input_format", p.input_format, "models", p.models, "chains", p.chains, "residues",
           p.residues, "atoms", p.atoms, "entities", p.entities, "connections", p.connections, "cispeps", p.cispeps,
           "mod_residues", p.mod_residues, "helices", p.helices, "sheets", p.sheets, "metadata", p.metadata,
           "source_state", p.source_state, "coordinates", p.coordinates, "crystal", p.crystal, "ncs_operators",
           p.ncs_operators, "assemblies", p.assemblies);
  }

  template <class... Rest>
  void record(std::string_view type, const Rest&... rest) {
    out_ += type;
    out_ += " { ";
    first_ = true;
    fields(rest...);
    out_ += " }";
  }

 private:
  void fields() {}
  template <class V, class... Rest>
  void fields(const char* field, const V& v, const Rest&... rest) {
    if (!first_) out_ += ", ";
    out_ += field;
    out_ += ": ";
    first_ = true;  // nested records reset the separator state for their own fields
    put(v);
    first_ = false;
    fields(rest...);
  }
  template <class C>
  void list(const C& c) {
    out_ += '[';
    bool first = true;
    for (const auto& x : c) {
      if (!first) out_ += ", ";
      first = false;
      put(x);
    }
    out_ += ']';
  }
  void escape(char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\0':
        out_ += "\\0";
        break;
      default:
        out_ += c;
    }
  }
  void quoted(std::string_view s) {
    out_ += '"';
    for (char c : s) escape(c);
    out_ += '"';
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string debug_form(const BioStructureParts& parts) {
  std::string out;
  Debug(out).put(parts);
  return out;
}

}  // namespace quillmere::bio
