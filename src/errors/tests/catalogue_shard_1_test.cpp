// Shard 1 of the sweep over every error variant (see support/catalogue_check.hpp).
#include <gtest/gtest.h>

#include "support/catalogue_check.hpp"

namespace quillmere::errors {
namespace {

TEST(Catalogue, EveryVariantKeepsItsContractShard1) { catalogue::sweep_shard<1>(); }

}  // namespace
}  // namespace quillmere::errors
