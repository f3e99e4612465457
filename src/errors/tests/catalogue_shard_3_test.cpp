// Shard 3 of the sweep over every error variant (see support/catalogue_check.hpp).
#include <gtest/gtest.h>

#include "support/catalogue_check.hpp"

namespace quillmere::errors {
namespace {

TEST(Catalogue, EveryVariantKeepsItsContractShard3) { catalogue::sweep_shard<3>(); }

}  // namespace
}  // namespace quillmere::errors
