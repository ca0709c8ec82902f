// Facts of the module's design that tests check against, written down apart
// from the module's own sources so that a change on either side shows.
#ifndef VYXHLR_TESTS_MODEL_H
#define VYXHLR_TESTS_MODEL_H

#include <cstddef>
#include <limits>

namespace VyxHLRModel {

// A block holds at most this many records, whatever size the table asks for.
constexpr int largestBlockSize = 300;

// A manager's name field: 23 characters and the zero that ends them.
constexpr std::size_t nameFieldBytes = 24;

// The growth test computes 5 * buckets in an int: no table has more buckets.
constexpr int largestBucketCount = std::numeric_limits<int>::max() / 5;  // 429,496,729
// The largest size whose GetGoodSize (429,496,723 itself) keeps within it;
// from 429,496,724 on GetGoodSize gives 429,496,733, five times which is past
// the int range.
constexpr int largestTableSize = 429'496'723;

}  // namespace VyxHLRModel

#endif
