// One case of memory running out for real on Windows, in a process of its own.
// Run by VyxHLRWineExhaustion.py under Wine, with the address space of the
// Wine process capped from outside: a Windows program cannot cap itself.
//
//   VyxHLRWineExhaustionChild.exe <case> <pre-touch> <pool lock first: 0 | 1>
//                                 [<raise site>]
//
// Every thread that will raise is started and every object made before malloc
// is starved: blocks are taken, largest first, until `malloc(16)` fails. Then
// each raising thread makes one of the module's raises (by default an arena's
// 16-byte buffer, whose chunk the stand-in kernel's DLL refuses; or one of the
// table's, see TableRaise) and catches the kernel's VyxError. After malloc is
// fed again each thread checks that what raised is as it was and usable, and
// the program prints one line per raise:
//
//   raise <thread> <file> <line> <amount> <as expected: 1 | 0> <usable: 1 | 0>
//   done <raises> <expected raises>
//
// A fault that nothing catches (an access violation, a stack overflow, the
// runtime's abort) is handed to a reporter thread started at the beginning
// (an overflowed stack has no room left to walk itself), which prints it from
// stack buffers straight to the standard error handle and ends the process:
//
//   fault <exception code> <module file> <address relative to its image>
//   accessed <address>                  (an access violation: what it touched)
//   frame <module file> <address relative to its image>      (its callers)
//   skipped <count>        (the frames between the first 24 and the last 16)
//
// so that the driver can name the frames from the modules' symbol tables.
// Nothing here prints while malloc is starved.
//
// Cases: process (the first raise of the process, on the main thread); thread
// (the first raise of a fresh Win32 thread, once the main thread has raised
// with memory); stdthread (the same on a std::thread, which winpthreads
// starts); repeated (the main thread raises three times); threads32 (32 Win32
// threads, each its first raise, all let go at once).
//
// Pre-touch, made on each raising thread before the starvation: none; own (a
// throw and catch of this program's own); module (a raise through the module,
// a buffer too large for any kernel, caught as VyxError).
//
// Pool lock first: 1 makes the lock of libstdc++'s emergency exception pool in
// the kernel's DLL before the raises, under the starvation (see
// MakeEmergencyPoolLock); the main thread raises with memory before that.
// Without it, the first raise of the process needs the lock made.
//
// Raise sites: chunk (the arena's, the default), or one of the table's, as
// tests/support/VyxHLRTableRaises.h names them.
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "VyxError.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxHLRTableRaises.h"
#include "VyxMallocStarver.h"

namespace {

namespace Model = VyxHLRModel;
using VyxHLRTableRaises::Site;
using VyxHLRTableRaises::TableRaise;

// The raise every thread makes.
Site site = Site::chunk;

// ---------------------------------------------------------------- output
// Formatting on the stack, writing with WriteFile: nothing here allocates.
class Line {
public:
  Line& Text(const char* text) {
    while (*text != '\0' && _Length < sizeof _Text - 2) {
      _Text[_Length++] = *text++;
    }
    return *this;
  }

  Line& Number(std::uint64_t value, unsigned base = 10) {
    char digits[24] = {};
    std::size_t count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    if (base == 16) {
      Text("0x");
    }
    while (count != 0 && _Length < sizeof _Text - 2) {
      _Text[_Length++] = digits[--count];
    }
    return *this;
  }

  Line& Space() { return Text(" "); }

  void Write(DWORD handle) {
    _Text[_Length++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(handle), _Text, static_cast<DWORD>(_Length), &written, nullptr);
  }

private:
  char _Text[512] = {};
  std::size_t _Length = 0;
};

// ---------------------------------------------------------------- faults
// The module holding `address` and the address relative to its image; false
// for an address in no module.
bool ModuleOf(DWORD64 address, char (&file)[MAX_PATH], DWORD64& relative) {
  HMODULE module = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(address), &module) == 0) {
    return false;
  }
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  const char* name = path;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') {
      name = path + i + 1;
    }
  }
  std::size_t at = 0;
  while (name[at] != '\0' && at < MAX_PATH - 1) {
    file[at] = name[at];
    ++at;
  }
  file[at] = '\0';
  relative = address - reinterpret_cast<DWORD64>(module);
  return true;
}

void WriteFrame(const char* kind, DWORD64 address, DWORD code, bool withCode) {
  char file[MAX_PATH] = {};
  DWORD64 relative = 0;
  Line line;
  line.Text(kind).Space();
  if (withCode) {
    line.Number(code, 16).Space();
  }
  if (ModuleOf(address, file, relative)) {
    line.Text(file).Space().Number(relative, 16);
  } else {
    line.Text("(none)").Space().Number(address, 16);
  }
  line.Write(STD_ERROR_HANDLE);
}

// The first fault's context, handed from the faulting thread to the reporter.
// A thread whose stack has overflowed has too little left to walk it itself.
CONTEXT faultContext;
DWORD faultCode = 0;
ULONG_PTR faultAddress = 0;    // what an access violation read or wrote
volatile LONG faultState = 0;  // 0: none; 1: a thread is copying its fault; 2: copied

// Hands the fault over to the reporter and waits, without a call, for the end.
[[noreturn]] void HandOver(const CONTEXT& context, DWORD code, ULONG_PTR address = 0) {
  if (InterlockedCompareExchange(&faultState, 1, 0) == 0) {
    faultContext = context;
    faultCode = code;
    faultAddress = address;
    InterlockedExchange(&faultState, 2);
  }
  for (;;) {
    YieldProcessor();
  }
}

// Walks the faulting thread's stack from the fault's context with the
// system's unwind tables, prints it and ends the process with the fault's code.
[[noreturn]] void ReportFault() {
  CONTEXT context = faultContext;
  WriteFrame("fault", context.Rip, faultCode, true);
  if (faultCode == EXCEPTION_ACCESS_VIOLATION) {
    Line line;
    line.Text("accessed ").Number(faultAddress, 16).Write(STD_ERROR_HANDLE);
  }
  // The first frames, then the last ones: a recursion that overflowed the
  // stack shows its loop at the top and what started it at the bottom.
  constexpr int shownFirst = 24;
  constexpr int shownLast = 16;
  DWORD64 last[shownLast] = {};
  int depth = 0;
  for (; depth < 100000; ++depth) {
    DWORD64 imageBase = 0;
    RUNTIME_FUNCTION* const function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) {
      // A leaf function: its return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
    } else {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisher, nullptr);
    }
    if (context.Rip == 0) {
      break;
    }
    // A return address: its call instruction is the byte before.
    if (depth < shownFirst) {
      WriteFrame("frame", context.Rip - 1, 0, false);
    }
    last[depth % shownLast] = context.Rip - 1;
  }
  const int firstUnshown = depth > shownFirst + shownLast ? depth - shownLast : shownFirst;
  if (firstUnshown > shownFirst) {
    Line skipped;
    skipped.Text("skipped ")
        .Number(static_cast<std::uint64_t>(firstUnshown - shownFirst))
        .Write(STD_ERROR_HANDLE);
  }
  for (int i = firstUnshown; i < depth; ++i) {
    WriteFrame("frame", last[i % shownLast], 0, false);
  }
  TerminateProcess(GetCurrentProcess(), faultCode);
  for (;;) {
    Sleep(INFINITE);
  }
}

// Started before memory is short, with a stack of its own.
DWORD WINAPI ReporterMain(void* /*unused*/) {
  while (faultState != 2) {
    Sleep(10);
  }
  ReportFault();
}

// Faults that no C++ handler may see first: the vectored handler runs before
// any frame's handler, on the little stack an overflow leaves.
LONG WINAPI FirstChance(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_ACCESS_VIOLATION) {
    HandOver(*pointers->ContextRecord, code, pointers->ExceptionRecord->ExceptionInformation[1]);
  }
  if (code == EXCEPTION_STACK_OVERFLOW) {
    HandOver(*pointers->ContextRecord, code);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI LastChance(EXCEPTION_POINTERS* pointers) {
  HandOver(*pointers->ContextRecord, pointers->ExceptionRecord->ExceptionCode);
}

// The runtime's abort() raises SIGABRT: reported with our own code.
constexpr DWORD abortCode = 0xE0000003;

void OnAbort(int /*signal*/) {
  CONTEXT context{};
  RtlCaptureContext(&context);
  HandOver(context, abortCode);
}

// ---------------------------------------------------------------- starving malloc
// Every block malloc can still give, largest first from 1 GiB (VyxMallocStarver.h).
VyxMallocStarver starvation;

// ---------------------------------------------------------------- raising
enum class PreTouch { none, own, module };

PreTouch preTouch = PreTouch::none;

struct Raise {
  bool caught = false;
  bool otherException = false;
  const char* file = nullptr;  // the raiser's static text
  int line = 0;
  std::uint64_t amount = 0;
  Model::Allocation expected{};  // the raise the refusal must make
  bool usable = false;           // as it was, and usable, once memory was back
};

constexpr int maxRaises = 64;
Raise raises[maxRaises];
LONG raiseCount = 0;
int raiseThread[maxRaises];

// A raise through the module while memory is there: a buffer too large for any
// kernel, which the arena refuses without asking.
void RaiseWithMemory(VyxHLRMemoryManager& arena) {
  try {
    arena.GiveBuffer(std::numeric_limits<std::uint64_t>::max());
  } catch (const VyxError&) {
  }
}

// Blocks of 16 to 144 bytes, one of each size class, taken before the
// starvation and given back to make the pool's lock: each smaller than an
// exception (its header alone is 128 bytes), and one of them fits the mutex's
// object in whichever size class the heap keeps it. A 16-byte spacer, taken
// after each, keeps the heap from merging them into a block that would hold
// an exception.
constexpr int poolHoleCount = 9;
void* poolHoles[poolHoleCount] = {};
void* poolSpacers[poolHoleCount] = {};

void TakePoolHoles() {
  for (int i = 0; i < poolHoleCount; ++i) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
    poolHoles[i] = std::malloc(16 * static_cast<std::size_t>(i + 1));
    poolSpacers[i] = std::malloc(16);  // NOLINT(cppcoreguidelines-no-malloc)
  }
}

void GiveBack(void* (&blocks)[poolHoleCount]) {
  for (void*& block : blocks) {
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    block = nullptr;
  }
}

void PreTouchThisThread(VyxHLRMemoryManager& arena) {
  if (preTouch == PreTouch::own) {
    try {
      throw 1;
    } catch (int) {
    }
  } else if (preTouch == PreTouch::module) {
    RaiseWithMemory(arena);
  }
}

// The emergency pool's mutex made for the kernel's copy of libstdc++: one
// raise whose exception malloc refuses, while the holes leave room for
// winpthreads' object of the mutex and for nothing else the raise needs (the
// 4 KiB chunk, the exception). malloc is starved again afterwards. The calling
// thread must have raised before, with memory.
bool MakeEmergencyPoolLock(VyxHLRMemoryManager& arena) {
  GiveBack(poolHoles);
  bool caught = false;
  try {
    arena.GiveBuffer(4096);
  } catch (const VyxError&) {
    caught = true;
  }
  GiveBack(poolSpacers);
  starvation.Starve(std::size_t{1} << 30);
  return caught;
}

// One raise, of the site asked for, prepared beforehand; its slot in `raises`.
LONG RaiseOnce(VyxHLRMemoryManager& arena, TableRaise& raising, int thread) {
  Raise raise;
  raise.expected = raising.Expected();
  try {
    raising.Provoke(arena);
  } catch (const VyxError& error) {
    raise.caught = true;
    raise.file = error.GetFile();
    raise.line = error.GetLine();
    raise.amount = error.GetAmount();
  } catch (...) {
    raise.otherException = true;
  }
  const LONG slot = InterlockedIncrement(&raiseCount) - 1;
  if (slot < maxRaises) {
    raises[slot] = raise;
    raiseThread[slot] = thread;
  }
  return slot;
}

// Once memory is back.
void CheckUsable(TableRaise& raising, LONG slot) {
  const bool usable = raising.Usable();
  if (slot < maxRaises) {
    raises[slot].usable = usable;
  }
}

struct Worker {
  HANDLE thread = nullptr;
  int index = 0;
  HANDLE ready = nullptr;   // set once the worker has pre-touched and prepared its raise
  HANDLE raised = nullptr;  // set once the worker has made its raises
};

// Manual reset, both. Every worker waits for `go` to raise, and then for
// `finish`: a thread that ends frees memory (its emulated thread-local
// storage), which would feed the others' raises.
HANDLE go = nullptr;
HANDLE finish = nullptr;

DWORD WINAPI WorkerMain(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  VyxHLRMemoryManager arena("worker");
  PreTouchThisThread(arena);
  TableRaise raising;
  raising.Prepare(site);
  SetEvent(worker.ready);
  WaitForSingleObject(go, INFINITE);
  const LONG slot = RaiseOnce(arena, raising, worker.index);
  SetEvent(worker.raised);
  WaitForSingleObject(finish, INFINITE);
  CheckUsable(raising, slot);
  return 0;
}

// Writes the raises; true when each is the raise expected of its site, and
// what raised was usable afterwards.
bool Report(int expected) {
  bool allExpected = raiseCount == expected;
  for (LONG i = 0; i < raiseCount && i < maxRaises; ++i) {
    const Raise& raise = raises[i];
    const bool asExpected = raise.caught && raise.file != nullptr &&
                            std::strcmp(raise.file, raise.expected.site.file) == 0 &&
                            raise.line == raise.expected.site.line &&
                            raise.amount == raise.expected.amount;
    allExpected = allExpected && asExpected && raise.usable;
    Line line;
    line.Text("raise ").Number(static_cast<std::uint64_t>(raiseThread[i])).Space();
    if (raise.caught) {
      line.Text(raise.file == nullptr ? "(null)" : raise.file)
          .Space()
          .Number(static_cast<std::uint64_t>(raise.line))
          .Space()
          .Number(raise.amount);
    } else {
      line.Text(raise.otherException ? "(another exception)" : "(nothing)");
    }
    line.Space().Number(asExpected ? 1 : 0).Space().Number(raise.usable ? 1 : 0);
    line.Write(STD_OUTPUT_HANDLE);
  }
  Line done;
  done.Text("done ")
      .Number(static_cast<std::uint64_t>(raiseCount))
      .Space()
      .Number(static_cast<std::uint64_t>(expected))
      .Write(STD_OUTPUT_HANDLE);
  return allExpected;
}

int Usage() {
  Line line;
  line.Text(
          "usage: <process|thread|stdthread|repeated|threads32> <none|own|module> <pool: 0|1>"
          " [<raise site>]")
      .Write(STD_ERROR_HANDLE);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(LastChance);
  AddVectoredExceptionHandler(1, FirstChance);
  if (CreateThread(nullptr, 0, ReporterMain, nullptr, 0, nullptr) == nullptr) {
    return 2;
  }
  static_cast<void>(std::signal(SIGABRT, OnAbort));
  // No error box, no debugger: the handler above reports and ends the process.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc != 4 && argc != 5) {
    return Usage();
  }
  if (argc == 5 && !VyxHLRTableRaises::SiteNamed(argv[4], site)) {
    return Usage();
  }
  const char* const name = argv[1];
  if (std::strcmp(argv[2], "own") == 0) {
    preTouch = PreTouch::own;
  } else if (std::strcmp(argv[2], "module") == 0) {
    preTouch = PreTouch::module;
  } else if (std::strcmp(argv[2], "none") != 0) {
    return Usage();
  }
  const bool makePoolLock = std::strcmp(argv[3], "1") == 0;

  int workerCount = 0;
  int mainRaises = 0;
  bool mainRaisedBefore = false;
  bool startedByWinpthreads = false;
  if (std::strcmp(name, "process") == 0) {
    mainRaises = 1;
  } else if (std::strcmp(name, "thread") == 0 || std::strcmp(name, "stdthread") == 0) {
    workerCount = 1;
    mainRaisedBefore = true;
    startedByWinpthreads = name[0] == 's';
  } else if (std::strcmp(name, "repeated") == 0) {
    mainRaises = 3;
  } else if (std::strcmp(name, "threads32") == 0) {
    workerCount = 32;
  } else {
    return Usage();
  }

  VyxHLRMemoryManager arena("main");
  if (mainRaisedBefore || makePoolLock) {
    RaiseWithMemory(arena);
  }
  if (mainRaises != 0) {
    PreTouchThisThread(arena);
  }
  static TableRaise mainRaising[3];
  for (int i = 0; i < mainRaises; ++i) {
    mainRaising[i].Prepare(site);
  }
  go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  static Worker workers[32];
  std::thread winpthreadsWorker;
  for (int i = 0; i < workerCount; ++i) {
    workers[i].index = i + 1;
    workers[i].ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    workers[i].raised = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (startedByWinpthreads) {
      winpthreadsWorker = std::thread(WorkerMain, &workers[i]);
    } else {
      workers[i].thread = CreateThread(nullptr, 0, WorkerMain, &workers[i], 0, nullptr);
    }
    if ((workers[i].thread == nullptr && !startedByWinpthreads) || workers[i].ready == nullptr ||
        workers[i].raised == nullptr) {
      return 2;
    }
    WaitForSingleObject(workers[i].ready, INFINITE);
  }

  if (makePoolLock) {
    TakePoolHoles();
  }
  starvation.Starve(std::size_t{1} << 30);
  const bool poolLockMade = makePoolLock && MakeEmergencyPoolLock(arena);
  const bool starved = VyxMallocStarver::Starved();
  LONG mainSlots[3] = {};
  for (int i = 0; i < mainRaises; ++i) {
    mainSlots[i] = RaiseOnce(arena, mainRaising[i], 0);
  }
  SetEvent(go);
  for (int i = 0; i < workerCount; ++i) {
    WaitForSingleObject(workers[i].raised, INFINITE);
  }
  starvation.Feed();
  for (int i = 0; i < mainRaises; ++i) {
    CheckUsable(mainRaising[i], mainSlots[i]);
  }
  SetEvent(finish);
  for (int i = 0; i < workerCount; ++i) {
    if (workers[i].thread != nullptr) {
      WaitForSingleObject(workers[i].thread, INFINITE);
    }
  }
  if (winpthreadsWorker.joinable()) {
    winpthreadsWorker.join();
  }

  Line taken;
  taken.Text("starved ")
      .Number(starved ? 1 : 0)
      .Space()
      .Number(starvation.Taken())
      .Write(STD_OUTPUT_HANDLE);
  if (makePoolLock) {
    Line made;
    made.Text("pool lock made ").Number(poolLockMade ? 1 : 0).Write(STD_OUTPUT_HANDLE);
  }
  const bool allExpected = Report(mainRaises + workerCount);
  return starved && allExpected && poolLockMade == makePoolLock ? 0 : 1;
}
