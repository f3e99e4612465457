// The tautomer vocabulary of the binding: parameters, catalogues, candidates, enumeration state and
// callbacks, scores and their terms, named in the facade. Only names; each is the tautomer library's
// own.
#pragma once

#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::facade {

using tautomer::IndexSet;
using tautomer::SharedTautomerCatalog;
using tautomer::TautomerCandidate;
using tautomer::TautomerEnumerationCallback;
using tautomer::TautomerEnumerationState;
using tautomer::TautomerEnumerationStatus;
using tautomer::TautomerError;
using tautomer::TautomerParams;
using tautomer::TautomerScore;
using tautomer::TautomerScorer;
using tautomer::TautomerScoreTerm;
using tautomer::TautomerTransformSource;

using tautomer::build_tautomer_catalog;
using tautomer::default_tautomer_score_terms;
using tautomer::make_tautomer_score_term;
using tautomer::read_tautomer_catalog_file;
using tautomer::score_tautomer;
using tautomer::v1_tautomer_sources;

}  // namespace quillmere::facade
