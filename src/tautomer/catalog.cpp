// The transform catalogue: building one transform, the built-in and `v1` tables, and the
// tab-separated catalogue file.
#include <mutex>
#include <string>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/utf8.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::tautomer {
namespace {

using Source = TautomerTransformSource;

// Names are exact: two of them end in a blank.
const Source k_builtin[] = {
    {"1,3 (thio)keto/enol f", "[CX4!H0R{0-2}]-[C;z{1-2}]=[O,S,Se,Te;X1]", "", ""},
    {"1,3 (thio)keto/enol r", "[O,S,Se,Te;X2!H0]-[#6;z{1-2}]=[C,cz{0-1}R{0-1}]", "", ""},
    {"1,5 (thio)keto/enol f", "[CX4z0,NX3;!H0]-[C]=[C][Cz1H0]=[O,S,Se,Te;X1]", "", ""},
    {"1,5 (thio)keto/enol r", "[O,S,Se,Te;X2!H0]-[Cz1H0]=[C]-[C]=[Cz0,N]", "", ""},
    {"aliphatic imine f", "[CX4R{0-2}!H0]-[Cz1]=[NX2;N!H0,$(N-a)]", "", ""},
    {"aliphatic imine r", "[NX3;NH2,$([NH1]-a)]-[C;z{1-2}]=[CX3]", "", ""},
    {"special imine f", "[Nz0!H0]-[C]=[Cz0X3R0]", "", ""},
    {"special imine r", "[Cz0R0X4!H0]-[c]=[nz0]", "", ""},
    {"special imine r2", "[Cz0R0X4!H0]-[cr6](=[cr6])-[nr6H0z0]", "==-", ""},
    {"1,3 aromatic heteroatom H shift f", "[#7+0!H0]-[#6R1]=[O,#7X2+0]", "", ""},
    {"1,3 aromatic heteroatom H shift ", "[O,#7+0;!H0]-[#6R1]=[#7+0X2]", "", ""},
    {"1,3 heteroatom H shift", "[#7+0,S,O,Se,Te;!H0]-[#7X2,#6,#15X3H0]=[#7+0,#16,#8,Se,Te]", "", ""},
    {"1,5 aromatic heteroatom H shift", "[#7+0,#16,#8;!H0]-[#6,#7]=[#6]-[#6,#7]=[#7+0,#16,#8;H0]", "", ""},
    {"1,5 aromatic heteroatom H shift ", "[#7+0,#16,#8,Se,Te;!H0]-[#6,nX2]=[#6,nX2]-[#6,#7X2]=[#7X2+0,S,O,Se,Te]", "",
     ""},
    {"1,5 aromatic heteroatom H shift r", "[#7+0,S,O,Se,Te;!H0]-[#6,#7X2]=[#6,nX2]-[#6,nX2]=[#7+0,#16,#8,Se,Te]", "",
     ""},
    {"1,7 aromatic heteroatom H shift f",
     "[#7+0,#8,#16,Se,Te;!H0]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#6]-[#6,#7X2]=[#7X2+0,S,O,Se,Te,Cz0X3]", "", ""},
    {"1,7 aromatic heteroatom H shift r",
     "[#7+0,S,O,Se,Te,Cz0X4;!H0]-[#6,#7X2]=[#6]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[NX2,S,O,Se,Te]", "", ""},
    {"1,9 aromatic heteroatom H shift f",
     "[#7+0,O;!H0]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#7+0,O]", "", ""},
    {"1,11 aromatic heteroatom H shift f",
     "[#7+0,O;!H0]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#7X2+0,O]", "",
     ""},
    {"furanone f", "[O,S,N;!H0]-[#6z2r5]=,:[#6X3r5;$([#6]([#6;r5])=,:[#6X3r5])]", "", ""},
    {"furanone r", "[#6r5!H0;$([#6]([#6r5])[#6r5])][#6z2r5]=[O,S,N]", "", ""},
    {"keten/ynol f", "[C!H0]=[C]=[O,S,Se,Te;X1]", "#-", ""},
    {"keten/ynol r", "[O,S,Se,Te;!H0X2]-[C]#[C]", "==", ""},
    {"ionic nitro/aci-nitro f", "[C!H0]-[N+;$([N][O-])]=[O]", "", ""},
    {"ionic nitro/aci-nitro r", "[O!H0]-[N+;$([N][O-])]=[C]", "", ""},
    {"oxim/nitroso f", "[O!H0]-[Nz1]=[C]", "", ""},
    {"oxim/nitroso r", "[C!H0]-[Nz1]=[O]", "", ""},
    {"oxim/nitroso via phenol f", "[O!H0]-[N]=[C]-[C]=[C]-[C]=[OH0]", "", ""},
    {"oxim/nitroso via phenol r", "[O!H0]-[c]=,:[c][c]=,:[c]-[N]=[OH0]", "", ""},
    {"cyano/iso-cyanic acid f", "[O!H0]-[C]#[N]", "==", ""},
    {"cyano/iso-cyanic acid r", "[N!H0]=[C]=[O]", "#-", ""},
    {"formamidinesulfinic acid f", "[O,N;!H0]-[C]=[S,Se,Te;v6]=[O]", "=--", ""},
    {"formamidinesulfinic acid r", "[O!H0]-[S,Se,Te;v4]-[C]=[O,N]", "==-", ""},
    {"isocyanide f", "[C-0!H0]#[N+0]", "#", "-+"},
    {"isocyanide r", "[N+!H0]#[C-]", "#", "-+"},
    {"phosphonic acid f", "[OH]-[PX3H0]", "=", ""},
    {"phosphonic acid r", "[PX4H]=[O]", "-", ""},
};

// Each row holds a name, a SMARTS pattern, bond symbols and charge symbols. The first pattern atom
// gives up a hydrogen and the last one takes it. An empty bond string means that single and double
// orders swap along the match. In "isocyanide f" the strings "#" and "-+" keep the bond triple,
// lower the carbon's charge by 1 and raise the nitrogen's by 1. The names are those of `k_builtin`
// without "special imine r2", trailing blanks included, so a lookup by name has to keep those
// blanks.
const Source k_v1[] = {
    {"1,3 (thio)keto/enol f", "[CX4!H0]-[C]=[O,S,Se,Te;X1]", "", ""},
    {"1,3 (thio)keto/enol r", "[O,S,Se,Te;X2!H0]-[C]=[C]", "", ""},
    {"1,5 (thio)keto/enol f", "[CX4,NX3;!H0]-[C]=[C][CH0]=[O,S,Se,Te;X1]", "", ""},
    {"1,5 (thio)keto/enol r", "[O,S,Se,Te;X2!H0]-[CH0]=[C]-[C]=[C,N]", "", ""},
    {"aliphatic imine f", "[CX4!H0]-[C]=[NX2]", "", ""},
    {"aliphatic imine r", "[NX3!H0]-[C]=[CX3]", "", ""},
    {"special imine f", "[N!H0]-[C]=[CX3R0]", "", ""},
    {"special imine r", "[CX4!H0]-[c]=[n]", "", ""},
    {"1,3 aromatic heteroatom H shift f", "[#7+0!H0]-[#6R1]=[O,#7X2+0]", "", ""},
    {"1,3 aromatic heteroatom H shift ", "[O,#7+0;!H0]-[#6R1]=[#7+0X2]", "", ""},
    {"1,3 heteroatom H shift", "[#7+0,S,O,Se,Te;!H0]-[#7X2,#6,#15]=[#7+0,#16,#8,Se,Te]", "", ""},
    {"1,5 aromatic heteroatom H shift", "[#7+0,#16,#8;!H0]-[#6,#7]=[#6]-[#6,#7]=[#7+0,#16,#8;H0]", "", ""},
    {"1,5 aromatic heteroatom H shift ", "[#7+0,#16,#8,Se,Te;!H0]-[#6,nX2]=[#6,nX2]-[#6,#7X2]=[#7X2+0,S,O,Se,Te]", "",
     ""},
    {"1,5 aromatic heteroatom H shift r", "[#7+0,S,O,Se,Te;!H0]-[#6,#7X2]=[#6,nX2]-[#6,nX2]=[#7+0,#16,#8,Se,Te]", "",
     ""},
    {"1,7 aromatic heteroatom H shift f",
     "[#7+0,#8,#16,Se,Te;!H0]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#6]-[#6,#7X2]=[#7X2+0,S,O,Se,Te,CX3]", "", ""},
    {"1,7 aromatic heteroatom H shift r",
     "[#7+0,S,O,Se,Te,CX4;!H0]-[#6,#7X2]=[#6]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[NX2,S,O,Se,Te]", "", ""},
    {"1,9 aromatic heteroatom H shift f",
     "[#7+0,O;!H0]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#6,#7X2]-[#6,#7X2]=[#7+0,O]", "", ""},
    {"1,11 aromatic heteroatom H shift f",
     "[#7+0,O;!H0]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#6,nX2]-[#6,nX2]=[#7X2+0,O]", "",
     ""},
    {"furanone f", "[O,S,N;!H0]-[#6r5]=[#6X3r5;$([#6]([#6r5])=[#6r5])]", "", ""},
    {"furanone r", "[#6r5!H0;$([#6]([#6r5])[#6r5])]-[#6r5]=[O,S,N]", "", ""},
    {"keten/ynol f", "[C!H0]=[C]=[O,S,Se,Te;X1]", "#-", ""},
    {"keten/ynol r", "[O,S,Se,Te;!H0X2]-[C]#[C]", "==", ""},
    {"ionic nitro/aci-nitro f", "[C!H0]-[N+;$([N][O-])]=[O]", "", ""},
    {"ionic nitro/aci-nitro r", "[O!H0]-[N+;$([N][O-])]=[C]", "", ""},
    {"oxim/nitroso f", "[O!H0]-[N]=[C]", "", ""},
    {"oxim/nitroso r", "[C!H0]-[N]=[O]", "", ""},
    {"oxim/nitroso via phenol f", "[O!H0]-[N]=[C]-[C]=[C]-[C]=[OH0]", "", ""},
    {"oxim/nitroso via phenol r", "[O!H0]-[c]=[c]-[c]=[c]-[N]=[OH0]", "", ""},
    {"cyano/iso-cyanic acid f", "[O!H0]-[C]#[N]", "==", ""},
    {"cyano/iso-cyanic acid r", "[N!H0]=[C]=[O]", "#-", ""},
    {"formamidinesulfinic acid f", "[O,N;!H0]-[C]=[S,Se,Te;v6]=[O]", "=--", ""},
    {"formamidinesulfinic acid r", "[O!H0]-[S,Se,Te;v4]-[C]=[O,N]", "==-", ""},
    {"isocyanide f", "[C-0!H0]#[N+0]", "#", "-+"},
    {"isocyanide r", "[N+!H0]#[C-]", "#", "-+"},
    {"phosphonic acid f", "[OH]-[PH0]", "=", ""},
    {"phosphonic acid r", "[PH]=[O]", "-", ""},
};

// Lines longer than this are refused rather than cut.
constexpr std::size_t k_max_line_bytes = 511;

// Drops the space character wherever it stands, inside the text as well as at its ends. Tabs and
// carriage returns stay.
std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

}  // namespace

// The name lives in the compiled query's property store, where `make_tautomer_transform` puts it
// by way of the query graph. A missing or non-string property gives an empty string, so an empty
// result does not tell the two apart. The text is copied and may outlive the transform.
std::string TautomerTransform::name() const {
  const model::PropertyValue* value = query.query.props.get(model::keys::k_name);
  if (value == nullptr) return {};
  if (const auto* text = value->as_string()) return std::string(text->view());
  return {};
}

// The bond and charge strings are decoded before the SMARTS is parsed, so when both a charge
// symbol and the pattern are bad, the charge error is the one reported. An empty `bonds` or
// `charges` gives an empty list, which `apply_transform_match` takes as "swap single and double"
// and "leave charges alone".
Result<TautomerTransform, TautomerTransformError> make_tautomer_transform(std::string_view name,
                                                                          std::string_view smarts,
                                                                          std::string_view bonds,
                                                                          std::string_view charges) {
  TautomerTransform out;
  // Entry k of the decoded list becomes the new order of the k-th query bond. "#-" on a three-atom
  // chain makes its first bond triple and its second single.
  for (char c : bonds) {
    switch (c) {
      case '-':
        out.bonds.push_back(types::BondOrder::Single);
        break;
      case '=':
        out.bonds.push_back(types::BondOrder::Double);
        break;
      case '#':
        out.bonds.push_back(types::BondOrder::Triple);
        break;
      case ':':
        out.bonds.push_back(types::BondOrder::Aromatic);
        break;
      default:
        // A skipped symbol takes no slot: "=x-" decodes to two orders, Double and Single. If the
        // list ends up shorter than the pattern's bonds, `apply_transform_match` answers with an
        // `EditCount` error.
        break;  // unknown bond symbols are skipped
    }
  }
  // These are changes to add, not final charges, and they pair with the query atoms by position. A
  // '0' is therefore needed to pass over an atom that keeps its charge: "-0+" touches the first
  // and third atoms.
  for (char c : charges) {
    switch (c) {
      case '+':
        out.charges.push_back(1);
        break;
      case '-':
        out.charges.push_back(-1);
        break;
      case '0':
        out.charges.push_back(0);
        break;
      default:
        // One unknown symbol, a blank or carriage return included, refuses the whole transform.
        return fail(TautomerTransformError::ChargeSymbolNotRecognised{});
    }
  }
  auto graph = search::parse_smarts(smarts);
  if (!graph) {
    return fail(
        TautomerTransformError::CannotParseSmarts{.smarts = std::string(smarts), .source = std::move(graph).error()});
  }
  // The name has to be set while the graph is still here. The next step moves the graph into the
  // compiler, and `name()` later reads the property from the compiled query.
  search::set_query_graph_name(*graph, name);
  auto compiled = search::compile_query(*std::move(graph));
  if (!compiled) return fail(TautomerTransformError::QueryCompile{std::move(compiled).error()});
  out.query = *std::move(compiled);
  return out;
}

// All or nothing: the first source that fails ends the build, and the transforms made so far are
// dropped with the local catalogue. On success the transforms stand in source order, and an empty
// span gives an empty catalogue.
Result<SharedTautomerCatalog, TautomerCatalogError> build_tautomer_catalog(
    std::span<const TautomerTransformSource> sources) {
  auto catalog = std::make_shared<TautomerCatalog>();
  catalog->reserve(sources.size());
  for (const Source& s : sources) {
    auto transform = make_tautomer_transform(s.name, s.smarts, s.bonds, s.charges);
    if (!transform) return fail(TautomerCatalogError::Transform{std::move(transform).error()});
    catalog->push_back(*std::move(transform));
  }
  return SharedTautomerCatalog(std::move(catalog));
}

// The span points at a table with static storage, so it stays valid for the whole run. These are
// raw rows; pass them to `build_tautomer_catalog` to get transforms.
std::span<const TautomerTransformSource> v1_tautomer_sources() { return k_v1; }

SharedTautomerCatalog builtin_tautomer_catalog() {
  // The static local is built on the first call, and the language makes concurrent first calls
  // wait for that one build. Later calls hand out another owner of the same catalogue.
  static const SharedTautomerCatalog catalog = [] {
    auto built = build_tautomer_catalog(k_builtin);
    // The table is fixed at compile time, so a failure here means a bad edit to `k_builtin` and
    // not bad input. Run this function after changing a row.
    QM_ASSERT(built.has_value());  // verified source builtin catalog
    return *std::move(built);
  }();
  return catalog;
}

Result<SharedTautomerCatalog, TautomerCatalogError> read_tautomer_catalog_file(std::string_view path) {
  // An empty path means the built-in table. It is compiled anew here instead of being taken from
  // `builtin_tautomer_catalog`, so the result is a separate object and a build failure comes back
  // as an error.
  if (path.empty()) return build_tautomer_catalog(k_builtin);
  const std::string file(path);
  // Its lines are short (see k_max_line_bytes): a file without line breaks stops at the line limit.
  auto text = platform::read_file(file, true);
  if (!text) {
    return fail(TautomerCatalogError::BadInputFile{
        .path = file, .source = errors::OsError{.code = text.error().code, .message_ = text.error().message()}});
  }
  return parse_tautomer_catalog_text(*text);
}

// Turns the text into sources line by line and compiles them only after the last line has been
// read. A line that is too long or not UTF-8 is therefore reported ahead of a bad pattern on an
// earlier line. Text with no usable lines gives an empty catalogue, not the built-in one.
Result<SharedTautomerCatalog, TautomerCatalogError> parse_tautomer_catalog_text(std::string_view text) {
  std::vector<Source> sources;
  std::string_view rest = text;
  std::uint64_t line_number = 0;
  while (!rest.empty()) {
    // Counted from 1 and before any skip, so comment and empty lines are included and the number
    // matches what an editor shows.
    ++line_number;
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed is still read, and a closing line feed adds no extra line:
    // "a\nb" and "a\nb\n" both give two lines.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // A line runs to its line feed, so a carriage return before it belongs to the last field: a
    // bond string skips it like any unknown symbol, a charge string refuses it.
    if (line.size() > k_max_line_bytes) {
      // The length is tested on the full line, ahead of the cut at a zero byte and the comment
      // test, so a long comment is refused too. 511 bytes pass and 512 do not.
      return fail(TautomerCatalogError::LineTooLong{.line = line_number, .limit = k_max_line_bytes});
    }
    // Whatever follows a zero byte is ignored, and since the cut comes first, it is not checked
    // for UTF-8 either.
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    if (auto bad = platform::check_utf8(line)) {
      // Without an error length from the checker, the bad part is taken to run to the end of the
      // line: with 10 bytes of which 8 are valid, the length is 2. Offsets count from the start of
      // the line, not of the file.
      const std::uint64_t length = bad->error_len ? *bad->error_len : line.size() - bad->valid_up_to;
      return fail(TautomerCatalogError::InvalidUtf8{
          errors::Utf8ConversionError{.valid_up_to = bad->valid_up_to, .length = length}});
    }
    // The slashes must be the first two bytes. A comment with a blank in front of it is read as
    // data.
    if (line.empty() || line.starts_with("//")) continue;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The test is `<=` because a line ending in a tab leaves `start` equal to the size. That last
    // round finds no tab, sees an empty piece and leaves the loop.
    while (start <= line.size()) {
      const std::size_t tab = line.find('\t', start);
      const std::string_view piece =
          line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      // Empty pieces are dropped, so a run of tabs separates like a single one. To give charges
      // without bonds, the bond field must hold a blank: name, SMARTS, " " and "-+" make four
      // pieces, and the blank is then stripped to an empty bond string.
      if (!piece.empty()) pieces.push_back(piece);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // A line with fewer than two fields is passed over without an error.
    if (pieces.size() < 2) continue;
    Source s;
    if (pieces.size() <= 4) {
      // Blanks inside names go as well: "my shift f" is stored as "myshiftf". The compiled-in
      // tables do not pass through here and keep theirs, so the same transform can carry a
      // different name when it is read from text.
      s.name = without_blanks(pieces[0]);
      s.smarts = without_blanks(pieces[1]);
      if (pieces.size() > 2) s.bonds = without_blanks(pieces[2]);
      if (pieces.size() > 3) s.charges = without_blanks(pieces[3]);
    }
    sources.push_back(std::move(s));
  }
  return build_tautomer_catalog(sources);
}

}  // namespace quillmere::tautomer
