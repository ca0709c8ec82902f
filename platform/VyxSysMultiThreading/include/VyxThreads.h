/// \file
/// Stand-in for the thread library's thread class.

/// \class VyxThreads
/// A VyxThreads runs one thread function at a time on a thread of its own:
/// SetFunction chooses the function, Begin(argument) starts it, Join waits for
/// it and GetThreadReturnCode gives what it returned. A thread still running
/// when the object is destroyed is joined first, so none is left running;
/// only a thread function that destroys its own object lets its thread go,
/// which then ends on its own when the function returns.
///
/// Copying copies the construction arguments and the chosen function, never a
/// running thread: a copy starts idle, and an assigned-to object keeps its own
/// thread, status and return code.
///
/// Status: 0 never begun, 1 running, 2 finished (the function has returned).
/// Thread ids count up from 1 across the process; 0 means never begun. Begin
/// sets the id before the function runs, so the function may ask for it. A
/// function that leaves by an exception finishes its thread with code -1.
/// Kill does not stop a thread: it waits for it, as Join does, and then
/// records the given code. Traces are not kept.
///
/// Nothing here throws. When the object's state cannot be allocated, the
/// object is made without it and answers as an idle thread that was never
/// begun: Begin, Run and SetFunction give -1, the status, id and return code
/// are 0, and Join, End, Kill and EmitTrace do nothing. When the thread cannot
/// be created, Begin gives -1 and the status is 0.
///
/// One object is driven by one thread at a time, which may change from run to
/// run; what the started thread writes (status, return code) may be read from
/// the driving thread meanwhile.
#ifndef VYX_SYS_MULTI_THREADING_VYX_THREADS_H
#define VYX_SYS_MULTI_THREADING_VYX_THREADS_H

#include <cstdint>

#include "VyxSysMultiThreadingExport.h"

// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): non-virtual, as the library has it
class VYXSYSMULTITHREADING_EXPORT VyxThreads {
public:
  /// A thread function: called with the argument of Begin (or the value of
  /// Run), its result is the thread's return code.
  using ThreadFunction = int (*)(void*);

  /// Keeps the arguments and allocates the object's state; starts no thread.
  VyxThreads(const char* name, void* argument, int first, int second, int third);
  /// Takes the construction arguments and the chosen function of `other`;
  /// starts idle.
  VyxThreads(const VyxThreads& other);
  /// Where this object has its state, takes the construction arguments and
  /// the chosen function of `other`; keeps its own thread, status and return
  /// code.
  VyxThreads& operator=(const VyxThreads& other);
  /// Not virtual, as the thread library declares it: never delete a derived
  /// thread through a VyxThreads pointer.
  ~VyxThreads();

  /// Calls the chosen function on the calling thread with `value` as its
  /// argument and gives its result; -1 when no function is chosen.
  virtual int Run(std::uint64_t value);
  /// Starts the chosen function with `argument` on a thread of its own; 0, or
  /// -1 when no function is chosen or a run is still going.
  virtual int Begin(void* argument);
  /// Chooses the function that Begin and Run call; gives 0.
  virtual int SetFunction(ThreadFunction function);
  /// Waits for the started thread to finish; returns at once when there is none.
  virtual void Join();
  /// The run going finishes with `code` as its return code, whatever its
  /// function returns; with no run going, `code` is the return code at once.
  virtual void End(int code);
  /// Waits for the thread as Join does, then records `code` as its return code.
  virtual void Kill(int code);
  /// 1 while the started thread runs, otherwise 0.
  virtual unsigned int IsRunning();
  /// 0 never begun, 1 running, 2 finished.
  virtual unsigned int GetStatus();
  /// The id of the thread begun last, or 0 before the first Begin.
  virtual unsigned int GetThreadId();
  /// What the last run's function returned, or the code End or Kill recorded.
  virtual int GetThreadReturnCode();
  /// Does nothing: traces are not kept.
  virtual void EmitTrace(char* text);

private:
  // What the constructor was given.
  struct ConstructionArguments {
    const char* name;
    void* argument;
    int first;
    int second;
    int third;
  };

  struct State;
  State* _State;  // owned, from malloc; null when it could not be allocated
  ConstructionArguments _Arguments;

  friend class VyxThreadsTestAccess;
};

#endif
