// The reaction vocabulary of the binding: reactions and their parsing, validation, running,
// template-removal and writing parameters, named in the facade. Only names; each is the reaction
// library's own.
#pragma once

#include "quillmere/reaction/reaction.hpp"
#include "quillmere/reaction/run.hpp"

namespace quillmere::facade {

using reaction::Reaction;
using reaction::ReactionApplyParams;
using reaction::ReactionCoordinateSelection;
using reaction::ReactionParseParams;
using reaction::ReactionRunParams;
using reaction::ReactionSingleRunParams;
using reaction::ReactionTemplateRemoval;
using reaction::ReactionTemplateRemovalParams;
using reaction::ReactionValidationParams;
using reaction::ReactionWriteParams;

}  // namespace quillmere::facade
