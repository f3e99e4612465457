// PNG images: the SVG document of the drawing read back by a reader that knows exactly the elements
// and attributes the writer emits, drawn by cairo with the embedded font (FreeType reads it from
// memory; no font configuration is consulted), and encoded by libpng with straight alpha.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <variant>
#include <vector>

#include "quillmere/depict/render.hpp"

extern "C" {
// The font is linked in as raw bytes between these two symbols; its size is their distance.
extern const unsigned char qm_embedded_font_begin[];
extern const unsigned char qm_embedded_font_end[];
}

namespace quillmere::depict {
namespace {

// Cairo refuses image surfaces wider or taller than this.
constexpr std::uint64_t k_max_side = 32767;
// At most 2^28 pixels (1 GiB of RGBA): a bound on the memory one picture may ask for.
constexpr std::uint64_t k_max_pixels = std::uint64_t{1} << 28;

struct SvgColour {
  double r = 0, g = 0, b = 0, a = 1;
};

struct SvgPath {
  std::vector<std::pair<char, std::pair<double, double>>> commands;  // 'M', 'L' or 'Z'
  std::optional<SvgColour> fill;
  std::optional<SvgColour> stroke;
  double stroke_width = 1.0;
  std::vector<double> dashes;
};

struct SvgText {
  double x = 0, y = 0, size = 0;
  SvgColour fill;
  std::uint32_t code_point = 0;
};

struct SvgRect {
  double x = 0, y = 0, width = 0, height = 0;
  SvgColour fill;
};

struct SvgItem {
  std::variant<SvgPath, SvgText, SvgRect> shape;
};

struct SvgDocument {
  double width = 0, height = 0;
  // Items keep document order, which is also paint order: later ones cover earlier ones.
  std::vector<SvgItem> items;
};

// Reads the document in one forward pass with pos_ as the cursor. Unknown elements, shape
// attributes and style properties are errors, so a change in the writer shows up as a failure and
// not as a silently wrong picture. The reader holds a view, so the text must outlive it.
class SvgReader {
 public:
  explicit SvgReader(std::string_view text) : t_(text) {}

  Result<SvgDocument, DrawingError> read();

 private:
  std::unexpected<DrawingError> error(std::string what) const {
    return fail(DrawingError(DrawingError::SvgParse{what + " at byte " + std::to_string(pos_)}));
  }
  void skip_space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' || t_[pos_] == '\t' || t_[pos_] == '\r')) ++pos_;
  }
  bool take(std::string_view s) {
    if (t_.substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }
  Result<std::vector<std::pair<std::string, std::string>>, DrawingError> attributes(bool& self_closing);
  Result<std::string, DrawingError> text_content();

  std::string_view t_;
  std::size_t pos_ = 0;
};

// The whole trimmed text must be one finite number: "12" and " 1.5 " pass, "12a", "inf" and an
// empty string fail. out may have changed even on failure, so the result has to be checked first.
bool parse_number(std::string_view s, double& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool parse_length(std::string_view s, double& out) {
  if (s.ends_with("px")) s.remove_suffix(2);
  return parse_number(s, out);
}

// Accepts #RRGGBB and #RRGGBBAA; without the last pair alpha stays 255. "#FF8000" gives 1, 0.502,
// 0 and opacity 1.
bool parse_colour(std::string_view s, SvgColour& c) {
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  unsigned v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    auto r = std::from_chars(s.data() + 1 + i, s.data() + 3 + i, v[i / 2], 16);
    // Both digits must be consumed, otherwise "1g" would pass as 1.
    if (r.ec != std::errc() || r.ptr != s.data() + 3 + i) return false;
  }
  c = {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
  return true;
}

using Style = std::vector<std::pair<std::string_view, std::string_view>>;

// Splits "name:value;name:value" without trimming, so a space after ';' becomes part of the next
// name. Empty items, such as after a doubled ';', are skipped. The results are views into s, which
// has to live as long as out is used.
bool parse_style(std::string_view s, Style& out) {
  while (!s.empty()) {
    const std::size_t end = s.find(';');
    std::string_view item = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
    if (item.empty()) continue;
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return false;
    out.emplace_back(item.substr(0, colon), item.substr(colon + 1));
  }
  return true;
}

// Starts behind the tag name and ends behind the closing bracket, with self_closing telling
// whether a slash came before it. Values are returned as written, with entities not decoded.
Result<std::vector<std::pair<std::string, std::string>>, DrawingError> SvgReader::attributes(bool& self_closing) {
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    skip_space();
    if (take("/>")) {
      self_closing = true;
      return out;
    }
    if (take(">")) {
      self_closing = false;
      return out;
    }
    const std::size_t name_start = pos_;
    while (pos_ < t_.size() && t_[pos_] != '=' && t_[pos_] != ' ' && t_[pos_] != '>' && t_[pos_] != '\n') ++pos_;
    const std::string name(t_.substr(name_start, pos_ - name_start));
    // At the end of the text the name is empty, so a cut-off tag ends in an error and not in an
    // endless loop.
    if (name.empty() || !take("=")) return error("malformed attribute");
    if (pos_ >= t_.size() || (t_[pos_] != '\'' && t_[pos_] != '"')) return error("unquoted attribute value");
    const char quote = t_[pos_++];
    const std::size_t close = t_.find(quote, pos_);
    if (close == std::string_view::npos) return error("unterminated attribute value");
    out.emplace_back(name, std::string(t_.substr(pos_, close - pos_)));
    pos_ = close + 1;
  }
}

// The one character of a text element: a plain byte or one entity or character reference.
Result<std::string, DrawingError> SvgReader::text_content() {
  const std::size_t close = t_.find("</text>", pos_);
  if (close == std::string_view::npos) return error("unterminated text element");
  std::string out(t_.substr(pos_, close - pos_));
  pos_ = close + 7;
  return out;
}

// Turns the element's content into one code point. A character written as several raw bytes is
// refused; it has to come as a reference, where hexadecimal E9 and decimal 233 give the same
// result.
Result<std::uint32_t, DrawingError> character_of(std::string_view s) {
  if (s.size() == 1) return static_cast<unsigned char>(s[0]);
  static constexpr std::pair<std::string_view, std::uint32_t> k_entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [name, cp] : k_entities)
    if (s == name) return cp;
  if (s.size() > 3 && s.starts_with("&#") && s.back() == ';') {
    std::uint32_t cp = 0;
    const bool hex = s[2] == 'x';
    const char* first = s.data() + (hex ? 3 : 2);
    // The range stops before the semicolon and must be used up in full. The upper limit is the
    // highest Unicode code point.
    auto r = std::from_chars(first, s.data() + s.size() - 1, cp, hex ? 16 : 10);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size() - 1 && cp <= 0x10FFFF) return cp;
  }
  return fail(DrawingError::SvgParse{"text element content is not one character"});
}

// Loops over the top-level pieces of the document, with in_svg and closed as its state: together
// they refuse shapes before the svg element, a second svg element and content after the end.
Result<SvgDocument, DrawingError> SvgReader::read() {
  SvgDocument doc;
  bool in_svg = false, closed = false;
  for (;;) {
    skip_space();
    if (pos_ >= t_.size()) break;
    // Tested before the tags, so even a comment after the end is refused; white space was skipped
    // above.
    if (closed) return error("content after the closing svg tag");
    if (take("<?xml")) {
      const std::size_t end = t_.find("?>", pos_);
      if (end == std::string_view::npos) return error("unterminated XML declaration");
      pos_ = end + 2;
      continue;
    }
    if (take("<!--")) {
      const std::size_t end = t_.find("-->", pos_);
      if (end == std::string_view::npos) return error("unterminated comment");
      pos_ = end + 3;
      continue;
    }
    if (take("</svg>")) {
      if (!in_svg) return error("closing svg tag without an opening one");
      closed = true;
      continue;
    }
    bool self_closing = false;
    if (take("<svg ")) {
      if (in_svg) return error("nested svg element");
      QM_TRY(auto attrs, attributes(self_closing));
      in_svg = true;
      bool w = false, h = false;
      // Other attributes of the svg element are passed over, unlike those of the shapes.
      for (const auto& [k, v] : attrs) {
        if (k == "width") w = parse_length(v, doc.width);
        if (k == "height") h = parse_length(v, doc.height);
      }
      if (!w || !h) return error("svg element without a width and a height");
      if (self_closing) closed = true;
      continue;
    }
    if (!in_svg) return error("element outside the svg element");
    if (take("<rect ")) {
      QM_TRY(auto attrs, attributes(self_closing));
      SvgRect rect;
      bool fill = false;
      for (const auto& [k, v] : attrs) {
        bool ok = true;
        if (k == "x")
          ok = parse_length(v, rect.x);
        else if (k == "y")
          ok = parse_length(v, rect.y);
        else if (k == "width")
          ok = parse_length(v, rect.width);
        else if (k == "height")
          ok = parse_length(v, rect.height);
        else if (k == "style") {
          Style style;
          ok = parse_style(v, style);
          for (const auto& [sk, sv] : style) {
            // fill is assigned here, not compared: it records that a colour was read. A rect
            // without one is dropped later, as there is nothing to paint.
            if (sk == "fill")
              ok = ok && (fill = parse_colour(sv, rect.fill));
            else if (sk != "opacity")
              ok = false;
          }
        } else {
          ok = false;
        }
        if (!ok) return error("unsupported rect attribute " + k);
      }
      if (!self_closing) {
        skip_space();
        if (!take("</rect>")) return error("rect element with content");
      }
      if (fill) doc.items.push_back({rect});
      continue;
    }
    if (take("<path ")) {
      QM_TRY(auto attrs, attributes(self_closing));
      if (!self_closing) return error("path element with content");
      SvgPath path;
      for (const auto& [k, v] : attrs) {
        if (k == "class") continue;
        if (k == "d") {
          std::string_view d = v;
          // Each drawing command needs its own letter and a pair that ends at the next space. "M
          // 1,2 L 3,4 Z" gives three commands; "M 1,2 3,4" fails, because 3 is not a command
          // letter.
          while (!d.empty()) {
            while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
            if (d.empty()) break;
            const char c = d.front();
            d.remove_prefix(1);
            if (c == 'Z') {
              path.commands.push_back({'Z', {0, 0}});
              continue;
            }
            if (c != 'M' && c != 'L') return error("unsupported path command");
            while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
            const std::size_t end = d.find(' ');
            const std::string_view pair = d.substr(0, end);
            d = end == std::string_view::npos ? std::string_view{} : d.substr(end);
            const std::size_t comma = pair.find(',');
            double x = 0, y = 0;
            if (comma == std::string_view::npos || !parse_number(pair.substr(0, comma), x) ||
                !parse_number(pair.substr(comma + 1), y))
              return error("malformed path point");
            path.commands.push_back({c, {x, y}});
          }
          continue;
        }
        if (k != "style") return error("unsupported path attribute " + k);
        Style style;
        if (!parse_style(v, style)) return error("malformed style");
        // Collected first and multiplied in after the loop, as fill-opacity may stand before fill
        // in the style.
        double fill_opacity = 1, stroke_opacity = 1;
        for (const auto& [sk, sv] : style) {
          bool ok = true;
          SvgColour c;
          if (sk == "fill") {
            if (sv != "none") ok = parse_colour(sv, c), path.fill = c;
          } else if (sk == "stroke") {
            if (sv != "none") ok = parse_colour(sv, c), path.stroke = c;
          } else if (sk == "stroke-width") {
            ok = parse_length(sv, path.stroke_width);
          } else if (sk == "fill-opacity") {
            ok = parse_number(sv, fill_opacity);
          } else if (sk == "stroke-opacity") {
            ok = parse_number(sv, stroke_opacity);
          } else if (sk == "stroke-dasharray") {
            std::string_view rest = sv;
            while (ok && !rest.empty()) {
              const std::size_t comma = rest.find(',');
              double v2 = 0;
              ok = parse_number(rest.substr(0, comma), v2);
              path.dashes.push_back(v2);
              rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
          } else if (sk == "fill-rule") {
            // This and the next three properties are checked but not stored: the accepted values
            // are the ones draw sets on the context. Supporting another value means changing both
            // places.
            ok = sv == "evenodd";
          } else if (sk == "stroke-linecap") {
            ok = sv == "butt";
          } else if (sk == "stroke-linejoin") {
            ok = sv == "miter";
          } else if (sk == "stroke-miterlimit") {
            ok = sv == "10";
          } else {
            ok = false;
          }
          if (!ok) return error("unsupported path style " + std::string(sk));
        }
        // Both alphas count: half from the colour and 0.5 here leave a quarter.
        if (path.fill) path.fill->a *= fill_opacity;
        if (path.stroke) path.stroke->a *= stroke_opacity;
      }
      doc.items.push_back({std::move(path)});
      continue;
    }
    if (take("<text ")) {
      QM_TRY(auto attrs, attributes(self_closing));
      if (self_closing) return error("empty text element");
      SvgText text;
      for (const auto& [k, v] : attrs) {
        bool ok = true;
        if (k == "x")
          ok = parse_number(v, text.x);
        else if (k == "y")
          ok = parse_number(v, text.y);
        else if (k == "class")
          ok = true;
        else if (k == "style") {
          Style style;
          ok = parse_style(v, style);
          for (const auto& [sk, sv] : style) {
            // Style properties other than size and colour must have the one value listed, so a
            // different weight or anchor is an error and is not ignored.
            if (sk == "font-size")
              ok = ok && parse_length(sv, text.size);
            else if (sk == "fill")
              ok = ok && parse_colour(sv, text.fill);
            else if (sk == "font-style" || sk == "font-weight")
              ok = ok && sv == "normal";
            else if (sk == "fill-opacity")
              ok = ok && sv == "1";
            else if (sk == "stroke")
              ok = ok && sv == "none";
            else if (sk == "font-family")
              ok = ok && sv == "sans-serif";
            else if (sk == "text-anchor")
              ok = ok && sv == "start";
            else
              ok = false;
          }
        } else {
          ok = false;
        }
        if (!ok) return error("unsupported text attribute " + k);
      }
      QM_TRY(std::string content, text_content());
      QM_TRY(text.code_point, character_of(content));
      doc.items.push_back({text});
      continue;
    }
    return error("unsupported element");
  }
  // Catches an empty document and one that ends early.
  if (!in_svg || !closed) return error("document without a complete svg element");
  return doc;
}

// Written as !(r > 0) so that NaN gives 0 too. Huge values are clamped, because converting a
// double beyond the target's range is undefined.
std::uint32_t pixel_size(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(r);
}

// The sides are tested first, which keeps the product far from overflow. The pixel bound matters
// on its own: 16384 by 16384 just fits, 32767 by 32767 does not.
bool pixels_fit(std::uint64_t width, std::uint64_t height) {
  return width <= k_max_side && height <= k_max_side && width * height <= k_max_pixels;
}

// The face of the embedded font with its own FreeType library, freed with cairo's font face.
struct FontHandles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// Cairo identifies user data by this key's address; its content plays no part.
const cairo_user_data_key_t k_font_key{};

// Cairo calls this when the last reference to the font face goes. The face must be closed before
// the library it came from.
void release_font(void* data) {
  auto* handles = static_cast<FontHandles*>(data);
  FT_Done_Face(handles->face);
  FT_Done_FreeType(handles->library);
  delete handles;
}

// face is owned and released here; ft is borrowed from the handles attached to face and is valid
// only as long as they live. Pass it by reference: a copy would release the face twice.
struct CairoFont {
  cairo_font_face_t* face = nullptr;
  FT_Face ft = nullptr;
  ~CairoFont() {
    if (face != nullptr) cairo_font_face_destroy(face);
  }
};

// Until cairo has accepted the user data, the failing branches free the FreeType objects
// themselves; after that release_font does it.
bool load_embedded_font(CairoFont& font) {
  auto handles = std::make_unique<FontHandles>();
  if (FT_Init_FreeType(&handles->library) != 0) return false;
  const auto size = static_cast<FT_Long>(qm_embedded_font_end - qm_embedded_font_begin);
  // FreeType does not copy the bytes, so they must stay in place while the face is open; the
  // linked-in array does.
  if (FT_New_Memory_Face(handles->library, qm_embedded_font_begin, size, 0, &handles->face) != 0) {
    FT_Done_FreeType(handles->library);
    return false;
  }
  font.ft = handles->face;
  // Cairo does not take over the FreeType face, hence the user data below that closes it together
  // with the cairo face.
  font.face = cairo_ft_font_face_create_for_ft_face(handles->face, 0);
  if (cairo_font_face_set_user_data(font.face, &k_font_key, handles.get(), release_font) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font.face);
    font.face = nullptr;
    FT_Done_Face(handles->face);
    FT_Done_FreeType(handles->library);
    return false;
  }
  // From here release_font deletes the handles; keeping them in the unique_ptr would delete them
  // twice.
  handles.release();
  return true;
}

void set_source(cairo_t* cr, const SvgColour& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Paints the items in document order, with document coordinates used directly as pixels. The state
// set at the top matches the fixed path style values the reader accepts.
void draw(cairo_t* cr, const SvgDocument& doc, const CairoFont& font) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10.0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (const SvgItem& item : doc.items) {
    if (const auto* rect = std::get_if<SvgRect>(&item.shape)) {
      cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
      set_source(cr, rect->fill);
      cairo_fill(cr);
    } else if (const auto* path = std::get_if<SvgPath>(&item.shape)) {
      cairo_new_path(cr);
      for (const auto& [c, p] : path->commands) {
        if (c == 'M') cairo_move_to(cr, p.first, p.second);
        if (c == 'L') cairo_line_to(cr, p.first, p.second);
        if (c == 'Z') cairo_close_path(cr);
      }
      if (path->fill) {
        set_source(cr, *path->fill);
        // Keeps the path for the stroke, which is then painted over the edge of the fill.
        cairo_fill_preserve(cr);
      }
      if (path->stroke && path->stroke_width > 0) {
        set_source(cr, *path->stroke);
        cairo_set_line_width(cr, path->stroke_width);
        bool dashed = !path->dashes.empty();
        // A negative length or a sum of zero would put the cairo context into an error state and
        // stop later drawing, so such a pattern is drawn as a solid line.
        for (double v : path->dashes) dashed = dashed && v >= 0;
        double total = 0;
        for (double v : path->dashes) total += v;
        if (dashed && total > 0) {
          cairo_set_dash(cr, path->dashes.data(), static_cast<int>(path->dashes.size()), 0);
        } else {
          cairo_set_dash(cr, nullptr, 0, 0);
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
      }
      // Clears a path kept by the fill when no stroke consumed it.
      cairo_new_path(cr);
    } else {
      const auto& text = std::get<SvgText>(item.shape);
      // A size of zero, also the default without font-size, makes the font matrix singular and
      // would fail the context.
      if (text.size <= 0) continue;
      // The index comes from the same FreeType face that cairo draws with, so the two agree. A
      // character the font lacks has index 0, its missing-glyph shape.
      cairo_glyph_t glyph{FT_Get_Char_Index(font.ft, text.code_point), text.x, text.y};
      cairo_set_font_face(cr, font.face);
      cairo_set_font_size(cr, text.size);
      set_source(cr, text.fill);
      cairo_show_glyphs(cr, &glyph, 1);
    }
  }
}

struct PngWriteState {
  std::string out;
  std::string message;
  std::jmp_buf jump{};
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->out.append(reinterpret_cast<const char*>(data), length);
}

// libpng requires that this function does not return. The text is copied before the jump, as
// encode_png reads it afterwards.
void png_failure(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  state->message = message != nullptr ? message : "libpng error";
  std::longjmp(state->jump, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Encodes straight-alpha RGBA rows; libpng reports failures through a jump back here.
Result<std::string, DrawingError> encode_png(const std::vector<unsigned char>& rgba, std::uint32_t width,
                                             std::uint32_t height) {
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_failure, png_warning_ignored);
  if (png == nullptr) return fail(DrawingError::PngEncode{"cannot create the PNG writer"});
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail(DrawingError::PngEncode{"cannot create the PNG header"});
  }
  // Built before setjmp, so a jump back does not skip its destructor and its contents stay
  // defined.
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4);
  // Zero on the direct call; a later libpng error arrives here a second time with 1, and the
  // writer is freed in this branch.
  if (setjmp(state.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return fail(DrawingError::PngEncode{state.message});
  }
  png_set_write_fn(png, &state, png_append, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Drawings are mostly flat background: the cheap left-neighbour filter and fast compression keep
  // the files small, and adaptive filtering at the default level cost several times the drawing.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(state.out);
}

}  // namespace

// Renders to SVG, parses that, paints it with cairo, undoes the premultiplied alpha and encodes. A
// width or height of zero skips the first size check; the size stated by the document is tested in
// either case.
Result<std::string, DrawingError> render_png(const core::MoleculeRef& view, std::uint32_t width, std::uint32_t height) {
  // The document states exactly the canvas size, so an oversized canvas is refused before drawing.
  if (width != 0 && height != 0 && !pixels_fit(width, height))
    return fail(DrawingError::PixmapAllocation{width, height});
  QM_TRY(std::string svg, render_svg(view, width, height, false));
  QM_TRY(SvgDocument doc, SvgReader(svg).read());
  const std::uint32_t w0 = pixel_size(doc.width), h0 = pixel_size(doc.height);
  // A drawing that rounds to nothing still gets one pixel per side.
  const std::uint32_t w = w0 == 0 ? 1 : w0, h = h0 == 0 ? 1 : h0;
  // Passing pixels_fit also keeps the int casts below in range.
  if (w0 > 536870911U || !pixels_fit(w, h)) return fail(DrawingError::PixmapAllocation{w, h});

  // Bytes per row as cairo wants them; the copy loop steps through the source by this value and
  // through the output by w * 4.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(w));
  std::vector<unsigned char> pixels;
  try {
    pixels.assign(static_cast<std::size_t>(stride) * h, 0);
  } catch (const std::bad_alloc&) {
    return fail(DrawingError::PixmapAllocation{w, h});
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(w), static_cast<int>(h), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fail(DrawingError::PixmapAllocation{w, h});
  }
  {
    // On the normal path this scope lets the font go after the context that used it and before the
    // surface is destroyed.
    CairoFont font;
    if (!load_embedded_font(font)) {
      cairo_surface_destroy(surface);
      return fail(DrawingError::SvgParse{"the embedded font cannot be read"});
    }
    cairo_t* cr = cairo_create(surface);
    draw(cr, doc, font);
    cairo_destroy(cr);
  }
  // Finishes pending drawing before the bytes are read directly. The pixels belong to the vector
  // and outlive the surface.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);

  // Cairo's pixels are native-endian ARGB words with premultiplied colour; PNG wants straight RGBA.
  std::vector<unsigned char> rgba;
  try {
    rgba.resize(static_cast<std::size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    return fail(DrawingError::PixmapAllocation{w, h});
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t word = 0;
      // Copies the word in native byte order, so the shifts below work on either endianness;
      // memcpy also avoids a cast between pointer types.
      std::memcpy(&word, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + x * 4U, 4);
      const unsigned a = word >> 24, r = (word >> 16) & 255U, g = (word >> 8) & 255U, b = word & 255U;
      unsigned char* out = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      if (a == 0 || a == 255) {  // nothing to undo: transparent, or the opaque background and lines
        out[0] = static_cast<unsigned char>(r), out[1] = static_cast<unsigned char>(g);
        out[2] = static_cast<unsigned char>(b), out[3] = static_cast<unsigned char>(a);
        continue;
      }
      // Divides by alpha with rounding: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
      // min holds back a channel larger than its alpha.
      out[0] = static_cast<unsigned char>(std::min(255U, (r * 255U + a / 2) / a));
      out[1] = static_cast<unsigned char>(std::min(255U, (g * 255U + a / 2) / a));
      out[2] = static_cast<unsigned char>(std::min(255U, (b * 255U + a / 2) / a));
      out[3] = static_cast<unsigned char>(a);
    }
  }
  return encode_png(rgba, w, h);
}

}  // namespace quillmere::depict
