// Shard 2 of the sweep over every error variant (see support/catalogue_check.hpp).
#include <gtest/gtest.h>

#include "support/catalogue_check.hpp"

namespace quillmere::errors {
namespace {

TEST(Catalogue, EveryVariantKeepsItsContractShard2) { catalogue::sweep_shard<2>(); }

}  // namespace
}  // namespace quillmere::errors
