// The remainder of a 32-bit hash by a bucket count, by multiplications only.
// Internal to the module: not installed, nothing here is exported.
#ifndef VYXHLR_BUCKET_DIVISOR_H
#define VYXHLR_BUCKET_DIVISOR_H

#include <cstdint>

// hash % divisor for one divisor and many hashes. With the reciprocal
// m = floor((2^64 - 1) / d) + 1 (that is, ceil(2^64 / d) modulo 2^64), hash % d
// is the high 64 bits of the 128-bit product (m * hash mod 2^64) * d. The result
// is exact for every 32-bit hash and every 32-bit divisor d >= 1 (Lemire, Kaser
// and Kurz, "Faster remainder by direct computation", 2019); for d = 1 the
// reciprocal wraps to 0 and every remainder is 0, as it should be.
//
// A growth re-links every record into the new bucket count; a division per
// record would cost more than the rest of the re-link, and this costs three
// multiplications. The table's lookups keep the plain `%`: they take one
// remainder each, and the re-link asserts in debug builds that both agree.
class VyxHLRBucketDivisor {
public:
  constexpr explicit VyxHLRBucketDivisor(std::uint32_t divisor)
      : _Divisor(divisor), _Reciprocal(~std::uint64_t{0} / divisor + 1) {}

  constexpr std::uint32_t Remainder(std::uint32_t hash) const {
    const std::uint64_t fraction = _Reciprocal * hash;
    // High 64 bits of the 96-bit fraction * divisor, from two 64-bit products:
    // (high32 * d + ((low32 * d) >> 32)) >> 32 loses nothing, and the sum stays
    // below 2^64 because both halves and d are below 2^32.
    const std::uint64_t low = ((fraction & 0xFFFFFFFFU) * _Divisor) >> 32;
    return static_cast<std::uint32_t>(((fraction >> 32) * _Divisor + low) >> 32);
  }

private:
  std::uint64_t _Divisor;     // the bucket count, widened for the products
  std::uint64_t _Reciprocal;  // ceil(2^64 / divisor) modulo 2^64
};

#endif
