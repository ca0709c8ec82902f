// The table's out-of-memory raises as a test makes them when memory has
// really run out (the Wine exhaustion child, tests/wine; the MSVC-ABI
// program's exhaustion run, tests/msvc): one object per raise, set up while
// memory is there, provoked when malloc is starved, checked once memory is
// back. No GoogleTest and no standard header that the MSVC-ABI build's
// programs must not see; nothing here allocates but the tables and the holes.
//
// Each site's operation and the raise it must make:
//
//   chunk               an arena's 16-byte buffer             VyxHLRMemoryManager 184
//   first-block         a table made                          VyxHLRObjectLinker   64
//   bucket-array        a table made, its block had           VyxHLRObjectLinker   72
//   new-block           Associate with the last block full    VyxHLRObjectLinker  185
//   record-array        the same, the block object had        VyxHLRBlockLinkObject 55
//   grown-bucket-array  Associate growing a one-bucket table  VyxHLRObjectLinker  306
//   copy-at-once        a copy assignment's first block       VyxHLRObjectLinker  185
//   copy-part-way       a copy's second block's record array  VyxHLRBlockLinkObject 55
//   copy-bucket-array   a copy's bucket array, blocks had     VyxHLRObjectLinker   72
//
// A hole is a block of exactly an allocation's size, taken while memory is
// there and given back just before the operation: the starved heap serves
// the same request from it, and the refused allocation is larger than any
// hole. Holes are the heap's, not the thread's: run a site that takes them
// (TakesHoles) where no other thread starves malloc again meanwhile. What one
// raise gives back (a constructor's block, a copy's blocks) can serve
// another's refused allocation when that is no larger: run those sites
// (RunsAlone) once per starvation.
#ifndef VYXHLR_TESTS_TABLE_RAISES_H
#define VYXHLR_TESTS_TABLE_RAISES_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxHLRObjectLinker.h"

namespace VyxHLRTableRaises {

namespace Model = VyxHLRModel;

enum class Site {
  chunk,
  firstBlock,
  bucketArray,
  newBlock,
  recordArray,
  grownBucketArray,
  copyAtOnce,
  copyPartWay,
  copyBucketArray
};

struct SiteName {
  const char* name;
  Site site;
};

inline constexpr SiteName siteNames[] = {{"chunk", Site::chunk},
                                         {"first-block", Site::firstBlock},
                                         {"bucket-array", Site::bucketArray},
                                         {"new-block", Site::newBlock},
                                         {"record-array", Site::recordArray},
                                         {"grown-bucket-array", Site::grownBucketArray},
                                         {"copy-at-once", Site::copyAtOnce},
                                         {"copy-part-way", Site::copyPartWay},
                                         {"copy-bucket-array", Site::copyBucketArray}};

// The default table: 97 buckets, blocks of 97 records.
inline constexpr int defaultSize = 97;
inline constexpr int defaultBlock = Model::BlockSizeFor(defaultSize);
// A table whose bucket array (1,009 heads, 8,072 bytes) is larger than its
// first block and the block's 300 records (7,200 bytes) together: once these
// are had, the array is refused whatever else malloc keeps.
inline constexpr int wideSize = 1009;
inline constexpr int wideBlock = Model::BlockSizeFor(wideSize);
static_assert(Model::GoodSize(wideSize) == wideSize && wideBlock == Model::largestBlockSize,
              "the wide table has 1,009 buckets and blocks of 300");
static_assert(Model::BucketArray(wideSize).amount >
                  Model::FirstBlock().amount + Model::RecordArray(wideBlock).amount,
              "the wide table's bucket array is larger than its first block");
inline constexpr std::uint64_t blockObjectBytes = Model::FirstBlock().amount;

// The table key and value of the index-th association.
inline void* KeyOf(int index) {
  return Model::AlignedKey(index);
}
inline void* ValueOf(int index) {
  return Model::AlignedKey(100000 + index);
}

// One of the table's raises, made by one thread: set up with memory (the
// tables, and the holes that serve the allocations made before the refused
// one), provoked under the starvation, checked once memory is back. A hole is
// a block of exactly an allocation's size, taken before malloc is starved and
// given back just before the operation: the heap serves the same request from
// it, and the refused allocation is larger than any hole.
class TableRaise {
public:
  TableRaise() = default;
  TableRaise(const TableRaise&) = delete;
  TableRaise& operator=(const TableRaise&) = delete;

  // With memory: makes the tables and takes the holes for `site`.
  void Prepare(Site site) {
    _Site = site;
    switch (site) {
    case Site::chunk:
    case Site::firstBlock:
      break;
    case Site::bucketArray:
      TakeHoles({blockObjectBytes, Model::RecordArray(wideBlock).amount});
      break;
    case Site::newBlock:
      MakeTable(defaultSize, defaultBlock);
      break;
    case Site::recordArray:
      MakeTable(defaultSize, defaultBlock);
      TakeHoles({blockObjectBytes});
      break;
    case Site::grownBucketArray:
      MakeTable(0, 1);  // one bucket, one record, taken: the next grows first
      break;
    case Site::copyAtOnce:
      MakeTable(defaultSize, defaultBlock + 1);
      MakeTarget(defaultSize);
      break;
    case Site::copyPartWay:
      MakeTable(defaultSize, defaultBlock + 1);
      MakeTarget(defaultSize);
      TakeHoles({blockObjectBytes, Model::RecordArray(defaultBlock).amount, blockObjectBytes});
      break;
    case Site::copyBucketArray:
      MakeTable(wideSize, 1);
      MakeTarget(defaultSize);
      TakeHoles({blockObjectBytes, Model::RecordArray(wideBlock).amount});
      break;
    }
    if (_Table != nullptr) {
      _TableBefore = _Table->Shape();
    }
    if (_Target != nullptr) {
      _TargetBefore = _Target->Shape();
    }
  }

  Model::Allocation Expected() const {
    switch (_Site) {
    case Site::chunk:
      return Model::Chunk(16);
    case Site::firstBlock:
      return Model::FirstBlock();
    case Site::bucketArray:
    case Site::copyBucketArray:
      return Model::BucketArray(wideSize);
    case Site::newBlock:
    case Site::copyAtOnce:
      return Model::NewBlock(defaultBlock);
    case Site::recordArray:
    case Site::copyPartWay:
      return Model::RecordArray(defaultBlock);
    case Site::grownBucketArray:
      return Model::GrownBucketArray(Model::GrownBucketCount(1));
    }
    return {};
  }

  // Under the starvation: gives the holes back and makes the operation, which
  // raises.
  void Provoke(VyxHLRMemoryManager& arena) {
    GiveHolesBack();
    switch (_Site) {
    case Site::chunk:
      arena.GiveBuffer(16);
      break;
    case Site::firstBlock:
      Construct(defaultSize);
      break;
    case Site::bucketArray:
      Construct(wideSize);
      break;
    case Site::newBlock:
    case Site::recordArray:
    case Site::grownBucketArray:
      _Table->Associate(KeyOf(_Associations + 1), ValueOf(_Associations + 1));
      break;
    case Site::copyAtOnce:
    case Site::copyPartWay:
    case Site::copyBucketArray:
      *_Target = *_Table;
      break;
    }
  }

  // Once memory is back: what raised is as it was, then does what it was
  // refused.
  bool Usable() {
    switch (_Site) {
    case Site::chunk:
      return true;
    case Site::firstBlock:
      return Constructs(defaultSize);
    case Site::bucketArray:
      return Constructs(wideSize);
    case Site::newBlock:
    case Site::recordArray:
      return _Table->Shape() == _TableBefore && Holds(*_Table, _Associations) &&
             _Table->RetrieveObject(KeyOf(_Associations + 1)) == nullptr && AssociatesOneMore();
    case Site::grownBucketArray: {
      // A refused growth keeps the grown count without its array (the
      // lookups report null until then); the next Associate makes it again.
      Model::TableShape refused = _TableBefore;
      refused.bucketCount = Model::GrownBucketCount(_TableBefore.bucketCount);
      return _Table->Shape() == refused && AssociatesOneMore();
    }
    case Site::copyAtOnce:
    case Site::copyPartWay:
    case Site::copyBucketArray:
      if (!(_Target->Shape() == _TargetBefore) || !Holds(*_Target, targetAssociations, 50000) ||
          !(_Table->Shape() == _TableBefore) || !Holds(*_Table, _Associations)) {
        return false;
      }
      *_Target = *_Table;
      return _Target->Shape() == _TableBefore && Holds(*_Target, _Associations);
    }
    return false;
  }

  ~TableRaise() {
    delete _Table;
    delete _Target;
    GiveHolesBack();
  }

private:
  static constexpr int targetAssociations = 10;
  static constexpr int maxHoles = 3;

  void MakeTable(int size, int associations) {
    _Table = new Model::ObservedLinker(size);
    for (int index = 1; index <= associations; ++index) {
      _Table->Associate(KeyOf(index), ValueOf(index));
    }
    _Associations = associations;
  }

  // A copy's target, with contents of its own.
  void MakeTarget(int size) {
    _Target = new Model::ObservedLinker(size);
    for (int index = 1; index <= targetAssociations; ++index) {
      _Target->Associate(KeyOf(50000 + index), ValueOf(50000 + index));
    }
  }

  void TakeHoles(std::initializer_list<std::uint64_t> sizes) {
    for (const std::uint64_t size : sizes) {
      assert(_HoleCount < maxHoles && "at most three holes");
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): a block of malloc's own
      _Holes[_HoleCount++] = std::malloc(static_cast<std::size_t>(size));
    }
  }

  void GiveHolesBack() {
    for (int index = 0; index < _HoleCount; ++index) {
      std::free(_Holes[index]);  // NOLINT(cppcoreguidelines-no-malloc)
    }
    _HoleCount = 0;
  }

  // Whether `table` gives the value of each of `count` associations from `first`.
  static bool Holds(Model::ObservedLinker& table, int count, int first = 0) {
    for (int index = first + 1; index <= first + count; ++index) {
      if (table.RetrieveObject(KeyOf(index)) != ValueOf(index)) {
        return false;
      }
    }
    return true;
  }

  bool AssociatesOneMore() {
    ++_Associations;
    _Table->Associate(KeyOf(_Associations), ValueOf(_Associations));
    return Holds(*_Table, _Associations);
  }

  static void Construct(int size) {
    const Model::ObservedLinker table(size);
    static_cast<void>(table);
  }

  static bool Constructs(int size) {
    Model::ObservedLinker table(size);
    table.Associate(KeyOf(1), ValueOf(1));
    return table.Shape() == Model::AfterAssociations(size, 1) &&
           table.RetrieveObject(KeyOf(1)) == ValueOf(1);
  }

  Site _Site = Site::chunk;
  Model::ObservedLinker* _Table = nullptr;   // the table that raises, or the copy's source
  Model::ObservedLinker* _Target = nullptr;  // a copy's target
  int _Associations = 0;                     // made in _Table, keys 1 to this
  Model::TableShape _TableBefore{};
  Model::TableShape _TargetBefore{};
  void* _Holes[maxHoles] = {};
  int _HoleCount = 0;
};

// The site named `name` (as in the table above); false when there is none.
inline bool SiteNamed(const char* name, Site& site) {
  for (const SiteName& named : siteNames) {
    if (std::strcmp(name, named.name) == 0) {
      site = named.site;
      return true;
    }
  }
  return false;
}

inline const char* NameOf(Site site) {
  for (const SiteName& named : siteNames) {
    if (named.site == site) {
      return named.name;
    }
  }
  return "(no site)";
}

// Whether `site` needs holes.
constexpr bool TakesHoles(Site site) {
  return site == Site::bucketArray || site == Site::recordArray || site == Site::copyPartWay ||
         site == Site::copyBucketArray;
}

// Whether another raise of the same site can serve the refused allocation of
// `site` with what it gives back.
constexpr bool RunsAlone(Site site) {
  return site == Site::bucketArray || site == Site::copyPartWay || site == Site::copyBucketArray;
}

}  // namespace VyxHLRTableRaises

#endif
