// Key sets and container adapters shared by the association-table benchmarks.
//
// Keys are what clients use: addresses of allocated objects (in the order they
// were allocated, or shuffled) and integers. Each set comes with as many keys
// that are not in it (other objects of the same allocation run, or integers
// beyond the range) for the missed lookups.
#ifndef VYXHLR_BENCH_KEYS_H
#define VYXHLR_BENCH_KEYS_H

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "VyxBenchRun.h"
#include "VyxHLRObjectLinker.h"

namespace VyxBench {

enum class KeyKind { Pointers, ShuffledPointers, Integers };

inline const char* NameOf(KeyKind kind) {
  switch (kind) {
  case KeyKind::Pointers:
    return "pointers";
  case KeyKind::ShuffledPointers:
    return "shuffled_pointers";
  case KeyKind::Integers:
    return "integers";
  }
  return "?";
}

// A client object: keys point at these.
struct Object {
  std::int64_t payload[4];
};

struct KeySet {
  std::vector<std::uint64_t> present;  // associated, in association order
  std::vector<std::uint64_t> probes;   // the present keys in lookup order
  std::vector<std::uint64_t> absent;   // never associated, in lookup order
};

inline std::uint64_t WordOf(const void* pointer) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The objects behind pointer keys, allocated one by one and alternately given
// to the present and the absent set, kept for the whole run.
inline const std::vector<std::unique_ptr<Object>>& Objects(std::size_t count) {
  static std::vector<std::unique_ptr<Object>> objects;
  while (objects.size() < count) {
    objects.push_back(std::make_unique<Object>());
  }
  return objects;
}

// The key set of `kind` with `count` keys; the last one asked for is kept.
inline const KeySet& Keys(KeyKind kind, std::size_t count) {
  static KeySet cached;
  static KeyKind cachedKind = KeyKind::Integers;
  static std::size_t cachedCount = 0;
  if (cachedCount == count && cachedKind == kind) {
    return cached;
  }
  cached = KeySet{};
  cached.present.reserve(count);
  cached.absent.reserve(count);
  if (kind == KeyKind::Integers) {
    for (std::size_t index = 0; index < count; ++index) {
      cached.present.push_back(index + 1);
      cached.absent.push_back(count + index + 1);
    }
  } else {
    const auto& objects = Objects(2 * count);
    for (std::size_t index = 0; index < count; ++index) {
      cached.present.push_back(WordOf(objects[2 * index].get()));
      cached.absent.push_back(WordOf(objects[2 * index + 1].get()));
    }
  }
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): fixed, so that each run times the same keys
  std::mt19937_64 random(20261222);
  cached.probes = cached.present;
  if (kind != KeyKind::Pointers) {
    // Associated in one order and looked up in another: a lookup order equal
    // to the association order would walk the peers' nodes, allocated one by
    // one, in address order.
    std::shuffle(cached.present.begin(), cached.present.end(), random);
    std::shuffle(cached.probes.begin(), cached.probes.end(), random);
    std::shuffle(cached.absent.begin(), cached.absent.end(), random);
  }
  cachedKind = kind;
  cachedCount = count;
  return cached;
}

inline void* PointerOf(std::uint64_t word) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

// The table with its bucket count readable (a derived class sees it).
class Linker : public VyxHLRObjectLinker {
public:
  Linker(int size, int pointerKeys) : VyxHLRObjectLinker(size, pointerKeys) {}
  int Buckets() const { return _BucketCount; }
};

// One interface over the three tables: Put, Find, Load (records per bucket).
// `sized` asks for room for `count` associations up front.
struct LinkerTable {
  static constexpr const char* Name = "VyxHLRObjectLinker";
  mutable Linker table;  // the table's lookups are not const operations
  bool integerKeys;
  LinkerTable(KeyKind kind, std::size_t count, bool sized)
      : table(sized ? static_cast<int>(count) : 97, kind == KeyKind::Integers ? 0 : 1),
        integerKeys(kind == KeyKind::Integers) {}
  void Put(std::uint64_t key, void* value) {
    if (integerKeys) {
      table.Associate(static_cast<std::int64_t>(key), value);
    } else {
      table.Associate(PointerOf(key), value);
    }
  }
  void* Find(std::uint64_t key) const {
    return integerKeys ? table.RetrieveObject(static_cast<std::int64_t>(key))
                       : table.RetrieveObject(PointerOf(key));
  }
  double Load(std::size_t count) const { return static_cast<double>(count) / table.Buckets(); }
};

// Peers keyed by the type a client would use: a pointer or an integer.
template <class Map, class Key>
struct PeerTable {
  Map map;
  PeerTable(KeyKind /*kind*/, std::size_t count, bool sized) {
    if (sized) {
      map.reserve(count);
    }
  }
  static Key KeyOf(std::uint64_t word) {
    Key key;
    static_assert(sizeof key == sizeof word, "keys are one 64-bit word");
    std::memcpy(&key, &word, sizeof key);
    return key;
  }
  void Put(std::uint64_t key, void* value) { map.insert_or_assign(KeyOf(key), value); }
  void* Find(std::uint64_t key) const {
    const auto found = map.find(KeyOf(key));
    return found != map.end() ? found->second : nullptr;
  }
  double Load(std::size_t /*count*/) const { return static_cast<double>(map.load_factor()); }
};

template <class Key>
struct StdTable : PeerTable<std::unordered_map<Key, void*>, Key> {
  static constexpr const char* Name = "std::unordered_map";
  using PeerTable<std::unordered_map<Key, void*>, Key>::PeerTable;
};

template <class Key>
struct AbslTable : PeerTable<absl::flat_hash_map<Key, void*>, Key> {
  static constexpr const char* Name = "absl::flat_hash_map";
  using PeerTable<absl::flat_hash_map<Key, void*>, Key>::PeerTable;
};

// Reads --max-associations=N from the command line, removing it; 10^7 unless given.
inline std::size_t TakeMaxAssociations(int& argc, char** argv) {
  std::size_t largest = 10000000;
  const char* const flag = "--max-associations=";
  int kept = 1;
  for (int index = 1; index < argc; ++index) {
    if (std::strncmp(argv[index], flag, std::strlen(flag)) == 0) {
      largest =
          static_cast<std::size_t>(std::strtoull(argv[index] + std::strlen(flag), nullptr, 10));
    } else {
      argv[kept++] = argv[index];
    }
  }
  argc = kept;
  return largest;
}

// 10^3, 10^4, ... up to `largest`.
inline std::vector<std::size_t> Sizes(std::size_t largest) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1000; size <= largest; size *= 10) {
    sizes.push_back(size);
  }
  return sizes;
}

}  // namespace VyxBench

#endif
