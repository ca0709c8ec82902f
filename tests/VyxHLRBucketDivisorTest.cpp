// The fast remainder that a growth's re-link uses in place of `%`: a record
// put into another bucket than the one a lookup computes is lost to lookups,
// so it must be exact. Checked for every bucket count that growth can reach
// from the sizes a table accepts, for every 32-bit hash of a few divisors, at
// the edge hashes, and over many random pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "VyxHLRBucketDivisor.h"
#include "VyxHLRModel.h"

namespace {

constexpr std::uint32_t largestHash = std::numeric_limits<std::uint32_t>::max();

// Remainders that differ from `%`, with the first of them for the message.
struct Mismatches {
  std::uint64_t count = 0;
  std::uint32_t divisor = 0;
  std::uint32_t hash = 0;

  void Check(const VyxHLRBucketDivisor& fast, std::uint32_t checkedDivisor,
             std::uint32_t checkedHash, std::uint32_t expected) {
    if (fast.Remainder(checkedHash) != expected) {
      if (count++ == 0) {
        divisor = checkedDivisor;
        hash = checkedHash;
      }
    }
  }
};

::testing::AssertionResult None(const Mismatches& mismatches) {
  if (mismatches.count == 0) {
    return ::testing::AssertionSuccess();
  }
  const VyxHLRBucketDivisor fast(mismatches.divisor);
  return ::testing::AssertionFailure()
         << mismatches.count << " wrong remainders, the first " << mismatches.hash << " % "
         << mismatches.divisor << ": " << fast.Remainder(mismatches.hash) << " instead of "
         << mismatches.hash % mismatches.divisor;
}

// Bucket counts are the numbers with no factor among 2, 3, 5, ..., 19 (what
// GetGoodSize gives); they repeat with the period of that product, so one
// period's residues enumerate them all.
class GoodNumbers {
public:
  static constexpr std::uint32_t Period = 2U * 3 * 5 * 7 * 11 * 13 * 17 * 19;  // 9,699,690

  GoodNumbers() {
    std::vector<bool> hasSmallFactor(Period, false);
    for (const std::uint32_t prime : {2U, 3U, 5U, 7U, 11U, 13U, 17U, 19U}) {
      for (std::uint32_t multiple = 0; multiple < Period; multiple += prime) {
        hasSmallFactor[multiple] = true;
      }
    }
    for (std::uint32_t residue = 1; residue < Period; ++residue) {
      if (!hasSmallFactor[residue]) {
        _Residues.push_back(residue);
      }
    }
  }

  // The smallest good number not below n, n >= 1: GetGoodSize(n).
  std::uint64_t AtLeast(std::uint64_t n) const {
    const std::uint64_t base = n - n % Period;
    const auto next = std::lower_bound(_Residues.begin(), _Residues.end(), n % Period);
    return next != _Residues.end() ? base + *next : base + Period + _Residues.front();
  }

  // Walks the good numbers upward from the smallest not below `start`.
  class Cursor {
  public:
    Cursor(const GoodNumbers& good, std::uint64_t start) : _Good(good) {
      const std::uint64_t first = good.AtLeast(start);
      _Base = first - first % Period;
      _Index = static_cast<std::size_t>(
          std::lower_bound(good._Residues.begin(), good._Residues.end(), first % Period) -
          good._Residues.begin());
    }
    std::uint64_t Value() const { return _Base + _Good._Residues[_Index]; }
    void Next() {
      if (++_Index == _Good._Residues.size()) {
        _Index = 0;
        _Base += Period;
      }
    }

  private:
    const GoodNumbers& _Good;  // the residues walked
    std::uint64_t _Base = 0;   // the multiple of the period the value lies in
    std::size_t _Index = 0;    // the value's residue
  };

private:
  std::vector<std::uint32_t> _Residues;  // the good numbers below the period, ascending
};

// The hashes where a remainder by d is hardest: both sides of the first
// multiple of d and of the last below 2^32, and the largest hash.
void CheckEdges(std::uint32_t d, Mismatches& mismatches) {
  const VyxHLRBucketDivisor fast(d);
  const std::uint32_t lastRemainder = largestHash % d;
  const std::uint32_t lastMultiple = largestHash - lastRemainder;
  mismatches.Check(fast, d, d - 1, d - 1);
  mismatches.Check(fast, d, d, 0);
  mismatches.Check(fast, d, lastMultiple - 1, d - 1);
  mismatches.Check(fast, d, lastMultiple, 0);
  mismatches.Check(fast, d, largestHash, lastRemainder);
}

// A table accepts sizes 0 to 429,496,723; their bucket counts are every good
// number up to there. A growth from a count n (the growth test needs 5n to fit
// an int) re-links into GetGoodSize(3n): up to about 1.29e9 for the largest.
TEST(VyxHLRBucketDivisorTest, ExactForEveryBucketCountGrowthCanReach) {
  const GoodNumbers good;
  const std::uint64_t largestCount = VyxHLRModel::largestBucketCount;
  Mismatches mismatches;
  std::uint64_t divisors = 0;
  std::uint64_t known = 0;  // of 23, 97, 293, 881, 429,496,723 seen
  // Growth targets above the counts that sizes give, walked alongside.
  GoodNumbers::Cursor grown(good, largestCount + 1);
  std::uint64_t lastGrown = 0;
  for (GoodNumbers::Cursor count(good, 1); count.Value() <= largestCount; count.Next()) {
    const std::uint64_t n = count.Value();
    CheckEdges(static_cast<std::uint32_t>(n), mismatches);
    ++divisors;
    known += n == 23 || n == 97 || n == 293 || n == 881 || n == 429'496'723 ? 1 : 0;
    const std::uint64_t tripled = 3 * n;
    if (tripled + GoodNumbers::Period <= largestCount) {
      continue;  // GetGoodSize(3n) is a count that sizes give as well
    }
    std::uint64_t target = 0;
    if (tripled <= grown.Value()) {
      target = good.AtLeast(tripled);
    } else {
      while (grown.Value() < tripled) {
        grown.Next();
      }
      target = grown.Value();
    }
    if (target > largestCount && target != lastGrown) {
      CheckEdges(static_cast<std::uint32_t>(target), mismatches);
      ++divisors;
      lastGrown = target;
    }
  }
  EXPECT_TRUE(None(mismatches));
  EXPECT_EQ(known, 5U);
  // The last growth target is that of the largest count.
  EXPECT_EQ(lastGrown, static_cast<std::uint64_t>(
                           VyxHLRModel::GrownBucketCount(VyxHLRModel::largestTableSize)));
  RecordProperty("bucket_counts", std::to_string(divisors));
}

// Checks the hashes first, first + 1, ..., last against a remainder stepped
// along with them, so that no division is needed.
::testing::AssertionResult AgreeOnRun(std::uint32_t d, std::uint32_t first, std::uint32_t last) {
  const VyxHLRBucketDivisor fast(d);
  std::uint32_t expected = first % d;
  std::uint32_t differs = 0;  // or-ed differences: no branch in the loop
  std::uint32_t hash = first;
  for (;;) {
    differs |= fast.Remainder(hash) ^ expected;
    if (hash == last) {
      break;
    }
    ++hash;
    expected = expected + 1 == d ? 0 : expected + 1;
  }
  if (differs == 0) {
    return ::testing::AssertionSuccess();
  }
  Mismatches mismatches;
  for (hash = first; mismatches.count == 0; ++hash) {
    mismatches.Check(fast, d, hash, hash % d);
  }
  return None(mismatches);
}

// Every 32-bit hash for 23, the smallest bucket array a table makes.
TEST(VyxHLRBucketDivisorTest, ExactForEveryHashOfTheSmallestBucketCount) {
  EXPECT_TRUE(AgreeOnRun(23, 0, largestHash));
}

// For more small divisors, every hash of the lowest and the highest 2^24 (the
// fraction's error grows with the hash) and runs spread between.
TEST(VyxHLRBucketDivisorTest, ExactForTheLowAndHighHashesOfSmallDivisors) {
  constexpr std::uint32_t run = 1U << 24;
  for (const std::uint32_t d : {1U, 2U, 3U, 71U, 97U, 293U, 881U, 65537U}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(AgreeOnRun(d, 0, run - 1));
    EXPECT_TRUE(AgreeOnRun(d, largestHash - (run - 1), largestHash));
    for (std::uint32_t start = run; start < largestHash - 2 * run; start += 61 * run) {
      EXPECT_TRUE(AgreeOnRun(d, start, start + (1U << 16)));
    }
  }
}

TEST(VyxHLRBucketDivisorTest, ExactAtTheEdgeHashes) {
  const std::uint32_t divisors[] = {1,          2,          3,          7,           23,
                                    71,         97,         293,        307,         881,
                                    65535,      65536,      65537,      429'496'723, 1'288'490'171,
                                    0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE,  0xFFFFFFFF};
  Mismatches mismatches;
  for (const std::uint32_t d : divisors) {
    const VyxHLRBucketDivisor fast(d);
    const std::uint32_t lastMultiple = largestHash - largestHash % d;
    for (const std::uint32_t hash :
         {0U, 1U, 2U, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0xFFFFU, 0x10000U, 0x7FFFFFFFU,
          0x80000000U, 0x80000001U, 0xFFFFFFFEU, largestHash, lastMultiple - 1, lastMultiple}) {
      mismatches.Check(fast, d, hash, hash % d);
    }
  }
  EXPECT_TRUE(None(mismatches));
}

TEST(VyxHLRBucketDivisorTest, ExactForRandomPairs) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): a fixed seed, so that a failure repeats
  std::mt19937_64 random(20261222);
  Mismatches mismatches;
  for (int pair = 0; pair < 20'000'000; ++pair) {
    const std::uint64_t bits = random();
    const auto hash = static_cast<std::uint32_t>(bits);
    // Half of the divisors small, where bucket counts are; half anywhere.
    auto d = static_cast<std::uint32_t>(bits >> 32);
    d = (pair & 1) != 0 ? d % 100'000U + 1 : (d == 0 ? 1 : d);
    mismatches.Check(VyxHLRBucketDivisor(d), d, hash, hash % d);
  }
  EXPECT_TRUE(None(mismatches));
}

}  // namespace
