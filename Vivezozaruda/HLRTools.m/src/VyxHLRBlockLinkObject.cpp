#include "VyxHLRBlockLinkObject.h"

#include <cstddef>
#include <new>

#include "VyxHLRKernelCalls.h"

namespace {
const char* const blockSourceFile = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRBlockLinkObject";
// The line that the raise reports, fixed for the module's callers; not a line
// of this file.
constexpr int recordArrayRaiseLine = 55;
// One allocation holds at most this many records, whatever the table asks.
constexpr int largestBlockSize = 300;
}  // namespace

// _InlineRecord is left uninitialised on purpose: only a one-record block uses it.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
VyxHLRBlockLinkObject::VyxHLRBlockLinkObject(VyxHLRBlockLinkObject* previous, int requestedSize)
    : _Records(nullptr), _NextBlock(nullptr), _Size(0) {
  if (previous != nullptr) {
    previous->_NextBlock = this;
  }
  const int size = requestedSize > largestBlockSize ? largestBlockSize : requestedSize;
  if (size < 2) {
    _InlineRecord._Key = 0;
    _InlineRecord._Value = 0;
    _InlineRecord._Next = nullptr;
    _Records = &_InlineRecord;
    _Size = 1;
    return;
  }
  const auto count = static_cast<std::size_t>(size);
  _Records = new (std::nothrow) VyxHLRLinkObject[count];
  if (_Records == nullptr) {
    // The new-expression that made this block frees it as the raise leaves:
    // take it off the list first so the previous block points at nothing freed.
    if (previous != nullptr) {
      previous->_NextBlock = nullptr;
    }
    VyxHLRRaiseOutOfMemory(count * sizeof(VyxHLRLinkObject), blockSourceFile, recordArrayRaiseLine);
  }
  _Size = size;
}

VyxHLRBlockLinkObject::~VyxHLRBlockLinkObject() {
  _NextBlock = nullptr;
  if (_Records != &_InlineRecord) {
    delete[] _Records;
  }
  // Left empty, no records and no successor, for whoever still holds this
  // block's address (a derived table walking its list, a debugger): in builds
  // that keep these stores it reads an empty block, not the freed array. An
  // optimised build may drop them, as nothing may read a destroyed object.
  _Size = 0;
  _Records = nullptr;
  _InlineRecord._Next = nullptr;
}
