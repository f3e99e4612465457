// SMARTS parse events: bracket atoms gathered into one event, ring numbers read, bond symbols unified.
#include <algorithm>

#include "smarts_parser.hpp"

namespace quillmere::search::detail {
namespace {

using errors::SmartsParseError;
using K = SmartsTokenKind;

// An offset at or past the end of the source reads as 0, so an error can be built for a token at
// the end of the text without a bounds check at the call.
std::uint8_t source_byte(std::string_view source, std::uint64_t offset) noexcept {
  return offset < source.size() ? static_cast<std::uint8_t>(source[offset]) : 0;
}

// Two positions are kept apart: `begin` indexes the source text, while `rel_begin` is the one
// reported in errors. The caller fills in whatever else its kind of event carries.
Event event_of(EventKind kind, const SmartsToken& t) {
  Event e;
  e.kind = kind;
  e.offset = t.begin;
  e.position = t.rel_begin;
  return e;
}

// Turns the token list into events in one forward pass. `run` dispatches on the token at hand and
// hands "[" to `bracket` and "%" to `ring_number`, which consume several tokens and return the
// index to go on from.
class EventBuilder {
 public:
  // The list is emptied first, so a caller can pass the same one again. No path makes more events
  // than it consumes tokens, so the reservation covers the whole run.
  EventBuilder(std::string_view source, std::span<const SmartsToken> tokens, EventList& list)
      : source_(source), tokens_(tokens), list_(list) {
    list_.events.clear();
    list_.sub_tokens.clear();
    list_.events.reserve(tokens.size());
  }

  Result<void, SmartsParseError> run() {
    std::size_t i = 1;  // past Start
    while (i < tokens_.size()) {
      const SmartsToken& t = tokens_[i];
      switch (t.kind) {
        case K::OrganicElement:
        case K::AtomElement:
          push_text(EventKind::ElementSymbol, t);
          break;
        case K::AromaticElement:
          push_text(EventKind::AromaticSymbol, t);
          break;
        case K::SimpleAtomQuery: {
          Event e = event_of(EventKind::SimpleAtom, t);
          e.byte = t.payload;
          list_.events.push_back(e);
          break;
        }
        // A bad character is not a failure here: it becomes the last event and the run ends in
        // success, leaving the events before it in place for whoever reads the list.
        case K::BadCharacter: {
          Event e = event_of(EventKind::BadByte, t);
          e.byte = t.payload;
          list_.events.push_back(e);
          return {};
        }
        case K::AtomOpen: {
          QM_TRY(const std::size_t next, bracket(i));
          // Zero cannot be a real index: the scan starts at token 1 and a closed bracket takes at
          // least two tokens, so a normal return is 3 or more.
          if (next == 0) return {};  // a bad character ended the list
          i = next;
          continue;
        }
        case K::BondSpec:
          push_bond(t, BondForm::Symbol, t.payload);
          break;
        // Both dative forms carry the same '-' byte as a plain minus, so `form` has to be looked
        // at to tell them apart.
        case K::DativeRight:
          push_bond(t, BondForm::DativeRight, '-');
          break;
        case K::DativeLeft:
          push_bond(t, BondForm::DativeLeft, '-');
          break;
        // These symbols count as bonds only because `bracket` swallows everything up to the
        // matching "]"; the ones that reach this switch stand outside a bracket.
        case K::At:
          push_bond(t, BondForm::Symbol, '@');
          break;
        case K::Colon:
          push_bond(t, BondForm::Symbol, ':');
          break;
        case K::Hash:
          push_bond(t, BondForm::Symbol, '#');
          break;
        case K::Minus:
          push_bond(t, BondForm::Symbol, '-');
          break;
        case K::GroupOpen:
          list_.events.push_back(event_of(EventKind::BranchOpen, t));
          break;
        case K::GroupClose:
          list_.events.push_back(event_of(EventKind::BranchClose, t));
          break;
        case K::Digit: {
          Event e = event_of(EventKind::RingDigit, t);
          e.byte = t.payload;
          list_.events.push_back(e);
          break;
        }
        case K::Percent: {
          QM_TRY(i, ring_number(i));
          continue;
        }
        case K::And:
          list_.events.push_back(event_of(EventKind::AndOperator, t));
          break;
        case K::Semi:
          list_.events.push_back(event_of(EventKind::SemicolonOperator, t));
          break;
        case K::Or:
          list_.events.push_back(event_of(EventKind::OrOperator, t));
          break;
        case K::Not:
          list_.events.push_back(event_of(EventKind::NotOperator, t));
          break;
        case K::Separator:
          list_.events.push_back(event_of(EventKind::ComponentSeparator, t));
          break;
        case K::EndOfStream:
          list_.events.push_back(event_of(EventKind::EndOfText, t));
          return {};
        // A "]" with no open bracket ends up here, since `bracket` consumes the matched ones.
        default:
          return fail(
              SmartsParseError::UnexpectedCharacter{t.rel_begin, source_byte(source_, t.begin),
                                                    "unexpected " + token_debug(t) + " token in molecule SMARTS"});
      }
      ++i;
    }
    // Reached only when the tokens run out without an end-of-stream token; no `EndOfText` event is
    // added then.
    return {};
  }

 private:
  void push_text(EventKind kind, const SmartsToken& t) {
    Event e = event_of(kind, t);
    e.text = t.text;
    e.atomic_number = simple_atom_number(kind, t.text);
    list_.events.push_back(e);
  }
  void push_bond(const SmartsToken& t, BondForm form, std::uint8_t byte) {
    Event e = event_of(EventKind::BondSymbol, t);
    e.form = form;
    e.byte = byte;
    list_.events.push_back(e);
  }

  // The bracket atom opened at token `open`: returns the token after its "]", or 0 when a bad
  // character inside it ended the list.
  Result<std::size_t, SmartsParseError> bracket(std::size_t open) {
    const SmartsToken& first = tokens_[open];
    Event e = event_of(EventKind::BracketAtom, first);
    // The sub-tokens of all brackets share one flat list, and an event owns the slice given by
    // `sub_begin` and `sub_count`. A nested bracket only raises `depth`, so its sub-tokens fall
    // into the outer atom's slice.
    e.sub_begin = static_cast<std::uint32_t>(list_.sub_tokens.size());
    const std::uint64_t text_begin = first.end;
    std::size_t depth = 1;
    for (std::size_t j = open + 1; j < tokens_.size(); ++j) {
      const SmartsToken& t = tokens_[j];
      if (t.kind == K::AtomOpen) {
        ++depth;
      } else if (t.kind == K::AtomClose) {
        if (--depth == 0) {
          // The text leaves out both brackets: with "[" at offset 4 and its "]" at 9, it is the 4
          // bytes from offset 5.
          e.text = source_.substr(text_begin, t.begin - text_begin);
          e.sub_count = static_cast<std::uint32_t>(list_.sub_tokens.size() - e.sub_begin);
          list_.events.push_back(e);
          return j + 1;
        }
      } else if (t.kind == K::BadCharacter) {
        // What was read before the bad character is kept as a shortened bracket atom, placed ahead
        // of the bad byte. When the bad character directly follows "[", there is nothing to keep
        // and only the bad byte is added.
        if (t.begin > text_begin) {
          e.text = source_.substr(text_begin, std::min<std::uint64_t>(t.begin, source_.size()) - text_begin);
          e.sub_count = static_cast<std::uint32_t>(list_.sub_tokens.size() - e.sub_begin);
          list_.events.push_back(e);
        }
        Event bad = event_of(EventKind::BadByte, t);
        bad.byte = t.payload;
        list_.events.push_back(bad);
        return std::size_t{0};
      } else if (t.kind == K::AromaticElement || t.kind == K::SimpleAtomQuery) {
        // Offsets are relative to the text after "[", so they index the event's own text and not
        // the source.
        list_.sub_tokens.push_back(BracketSubToken{t.kind, t.payload, t.begin - text_begin, t.text});
      }
    }
    // End of stream has no branch in the loop, so an unclosed bracket runs through to here and is
    // reported at its "[".
    return fail(SmartsParseError::UnclosedBracket{first.rel_begin});
  }

  // "%nn" or "%(n...)" starting at token `percent`: returns the token after the number.
  Result<std::size_t, SmartsParseError> ring_number(std::size_t percent) {
    const SmartsToken& first = tokens_[percent];
    const auto failing = [&](std::size_t j) -> SmartsParseError {
      if (j >= tokens_.size() || tokens_[j].kind == K::EndOfStream)
        return SmartsParseError::UnexpectedEnd{"expected ring closure number"};
      const SmartsToken& t = tokens_[j];
      const std::uint8_t byte = source_byte(source_, t.begin);
      if (t.kind == K::BadCharacter)
        return SmartsParseError::UnexpectedCharacter{t.rel_begin, byte, "unexpected character in SMARTS string"};
      return SmartsParseError::UnexpectedCharacter{t.rel_begin, byte, "invalid ring closure number"};
    };
    const auto is = [&](std::size_t j, K kind) { return j < tokens_.size() && tokens_[j].kind == kind; };
    std::size_t j = percent + 1;
    std::uint32_t number = 0;
    if (is(j, K::GroupOpen)) {
      ++j;
      std::size_t digits = 0;
      // Five digits at most, so the number stays within 99999; a sixth fails the check for ")"
      // below and is reported itself. Leading zeros are accepted in this form.
      while (digits < 5 && is(j, K::Digit)) {
        number = number * 10 + tokens_[j].payload;
        ++digits;
        ++j;
      }
      if (digits == 0 || !is(j, K::GroupClose)) return fail(failing(j));
      ++j;
    } else {
      // Without parentheses exactly two digits are read and the first must not be zero, giving 10
      // to 99: "%123" yields ring 12, and the 3 becomes a ring digit of its own.
      if (!is(j, K::Digit) || tokens_[j].payload == 0) return fail(failing(j));
      if (!is(j + 1, K::Digit)) return fail(failing(j + 1));
      number = tokens_[j].payload * 10u + tokens_[j + 1].payload;
      j += 2;
    }
    // The event takes its position from the "%", not from the digits.
    Event e = event_of(EventKind::RingNumber, first);
    e.ring = number;
    list_.events.push_back(e);
    return j;
  }

  std::string_view source_;
  std::span<const SmartsToken> tokens_;
  EventList& list_;
};

}  // namespace

Result<void, SmartsParseError> parse_smarts_token_stream(std::string_view source, std::span<const SmartsToken> tokens,
                                                         EventList& events) {
  QM_TRY_VOID(EventBuilder(source, tokens, events).run());
  // Counted only after a successful run. A bracket is one atom whatever it contains, a shortened
  // one included, and ring events count each written number, not pairs: "C1CC1" gives 3 atoms and
  // 2 ring events.
  events.atom_events = 0;
  events.ring_events = 0;
  for (const Event& e : events.events) {
    if (e.kind == EventKind::ElementSymbol || e.kind == EventKind::AromaticSymbol || e.kind == EventKind::SimpleAtom ||
        e.kind == EventKind::BracketAtom)
      ++events.atom_events;
    if (e.kind == EventKind::RingDigit || e.kind == EventKind::RingNumber) ++events.ring_events;
  }
  return {};
}

}  // namespace quillmere::search::detail
