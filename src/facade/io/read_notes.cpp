// Notes of failed reads in the reader's terms.
#include "quillmere/facade/io/read_notes.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/errors/error_ref.hpp"

namespace quillmere::facade {
namespace {

constexpr std::size_t k_shown_text = 120;

std::string quoted(std::string_view text) {
  if (text.size() <= k_shown_text) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, k_shown_text)) + "...' (" + std::to_string(text.size()) + " characters)";
}

const errors::KekulizeError::NotKekulizable* not_kekulizable(errors::ErrorRef e) {
  for (; e; e = e.source()) {
    if (const auto* k = e.as<errors::KekulizeError>())
      if (const auto* n = k->get_if<errors::KekulizeError::NotKekulizable>()) return n;
    // Hydrogen removal names its sanitize failure without reporting it as its cause.
    if (const auto* h = e.as<errors::HydrogenError>())
      if (const auto* s = h->get_if<errors::HydrogenError::Sanitize>())
        return not_kekulizable(errors::ErrorRef::of(*s->inner));
  }
  return nullptr;
}

std::string symbol_as_written(const model::Atom& atom) {
  std::string symbol(atom.element.symbol());
  if (atom.properties.is_aromatic && symbol[0] >= 'A' && symbol[0] <= 'Z')
    symbol[0] = static_cast<char>(symbol[0] - 'A' + 'a');
  return symbol;
}

// Whether the read's own sanitize failed on the topology the text reads as when nothing after the
// parse changes it: no hydrogen atom to remove, no dummy atom whose bonds the read places or marks,
// and no extension block (its wedges are cleared from a read that does not sanitize). The failure
// then names the atoms as written already, and sanitizing that topology again would fail the same.
bool sanitized_as_written(std::string_view text, const errors::SmilesError& error, const model::Topology& raw) {
  const bool in_sanitize = error.get_if<errors::SmilesError::Sanitize>() != nullptr || [&] {
    const auto* h = error.get_if<errors::SmilesError::Hydrogen>();
    return h != nullptr && h->inner->get_if<errors::HydrogenError::Sanitize>() != nullptr;
  }();
  if (!in_sanitize || text.find('|') != std::string_view::npos || core::has_hydrogen_atom(raw)) return false;
  return std::ranges::none_of(raw.atoms(), [](const model::Atom& a) { return a.element.is_dummy(); });
}

}  // namespace

std::string smiles_failure_note(std::string_view text, const smiles::SmilesParseParams& params,
                                const errors::SmilesError& error) {
  std::string note = "while reading the SMILES " + quoted(text);
  const auto* failed = not_kekulizable(errors::ErrorRef::of(error));
  if (failed == nullptr) return note;
  // The reported atoms are those of the molecule after hydrogen removal. Read as written and then
  // sanitized, the same failure names them in the order the text writes them.
  std::vector<types::AtomId> atoms = failed->problem_atoms;
  const model::Topology* written = nullptr;
  smiles::SmilesParseParams as_written = params;
  as_written.sanitize = false;
  as_written.remove_hydrogens = false;
  auto raw = molecule_from_smiles(text, as_written);
  if (raw && sanitized_as_written(text, error, raw->topology())) {
    written = &raw->topology();
  } else if (raw) {
    auto sanitized = sanitize_with_params(*raw, core::SanitizeOperations::all());
    if (!sanitized)
      if (const auto* again = not_kekulizable(errors::ErrorRef::of(sanitized.error()))) {
        atoms = again->problem_atoms;
        written = &raw->topology();
      }
  }
  note += ": no Kekule form: the aromatic atoms ";
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (i > 0) note += ", ";
    note += std::to_string(types::index(atoms[i]));
  }
  if (written != nullptr) {
    note += " (";
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (i > 0) note += " ";
      note += symbol_as_written(written->atoms()[types::index(atoms[i])]);
    }
    note += "; counted from 0 in the order written)";
  }
  note +=
      " cannot take alternating single and double bonds. Check the ring closures and which atoms are written "
      "aromatic; an aromatic nitrogen that carries a hydrogen is written [nH]";
  return note;
}

}  // namespace quillmere::facade
