// Helpers shared by the harnesses: a reader over the fuzzer's bytes, a check
// that stops the run with a message (libFuzzer keeps the input as a crash),
// and the rows of a harness's table of operations with their compile-time check.
#ifndef VYXHLR_FUZZ_SUPPORT_H
#define VYXHLR_FUZZ_SUPPORT_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Prints "<file>:<line>: check failed: <condition>" on stderr and aborts.
[[noreturn]] inline void VyxFuzzCheckFailed(const char* file, int line, const char* condition) {
  char number[16] = {};
  std::to_chars(number, number + sizeof number - 1, line);
  const char* const parts[] = {file, ":", number, ": check failed: ", condition, "\n"};
  for (const char* part : parts) {
    static_cast<void>(std::fputs(part, stderr));
  }
  std::abort();
}

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): the condition's text, file and line
#define VYX_FUZZ_CHECK(condition)                         \
  do {                                                    \
    if (!(condition)) {                                   \
      VyxFuzzCheckFailed(__FILE__, __LINE__, #condition); \
    }                                                     \
  } while (false)

// A row of a harness's table of step codes: the operation a code selects and
// what it may change.
template <typename Operation, typename Changes>
struct VyxFuzzStep {
  Operation operation;
  Changes changes;
};

// Whether a table of steps, indexed by the code an input gives, holds at each
// code the operation of that value, or one that sits at its own smaller value
// (an operation given several codes, to run more often).
template <typename Operation, typename Changes, std::size_t count>
constexpr bool VyxFuzzStepsAtTheirValues(const VyxFuzzStep<Operation, Changes> (&steps)[count]) {
  for (std::size_t code = 0; code < count; ++code) {
    const auto value = static_cast<std::size_t>(steps[code].operation);
    if (value > code || steps[value].operation != steps[code].operation) {
      return false;
    }
  }
  return true;
}

// Reads the input front to back; past its end every read gives zero.
class VyxFuzzInput {
public:
  VyxFuzzInput(const std::uint8_t* data, std::size_t size) : _Data(data), _Size(size) {}

  bool AtEnd() const { return _Position >= _Size; }

  std::uint8_t Byte() { return _Position < _Size ? _Data[_Position++] : 0; }

  std::uint16_t Word16() {
    const auto low = static_cast<std::uint16_t>(Byte());
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }

  std::uint64_t Word64() {
    std::uint64_t word = 0;
    for (int shift = 0; shift < 64; shift += 8) {
      word |= static_cast<std::uint64_t>(Byte()) << shift;
    }
    return word;
  }

private:
  const std::uint8_t* _Data;  // the fuzzer's input, not owned
  std::size_t _Size;          // bytes at _Data
  std::size_t _Position = 0;  // next byte to read
};

#endif
