// Stand-in for the thread library's thread class.
//
// A VyxThreads runs one thread function at a time on a thread of its own:
// SetFunction chooses the function, Begin(argument) starts it, Join waits for
// it and GetThreadReturnCode gives what it returned. A thread still running
// when the object is destroyed is joined first, so none is left running;
// only a thread function that destroys its own object lets its thread go,
// which then ends on its own when the function returns.
//
// Copying copies the construction arguments and the chosen function, never a
// running thread: a copy starts idle, and an assigned-to object keeps its own
// thread, status and return code.
//
// Status: 0 never begun, 1 running, 2 finished (the function has returned).
// Thread ids count up from 1 across the process; 0 means never begun. Begin
// sets the id before the function runs, so the function may ask for it. A
// function that leaves by an exception finishes its thread with code -1.
// Kill cannot stop a thread in standard C++: it waits for it, as Join does,
// and then records the given code. Traces are not kept.
//
// One object is driven by one thread at a time, which may change from run to
// run; what the started thread writes (status, return code) may be read from
// the driving thread meanwhile.
#ifndef VYX_SYS_MULTI_THREADING_VYX_THREADS_H
#define VYX_SYS_MULTI_THREADING_VYX_THREADS_H

#include <cstdint>

#include "VyxSysMultiThreadingExport.h"

class VYXSYSMULTITHREADING_EXPORT VyxThreads {
public:
  using ThreadFunction = int (*)(void*);

  // What the constructor was given, kept for tests.
  struct ConstructionArguments {
    const char* name;
    void* argument;
    int first;
    int second;
    int third;
  };

  VyxThreads(const char* name, void* argument, int first, int second, int third);
  VyxThreads(const VyxThreads& other);
  VyxThreads& operator=(const VyxThreads& other);
  // Not virtual, as in the real library.
  ~VyxThreads();

  virtual int Run(std::uint64_t value);
  virtual int Begin(void* argument);
  virtual int SetFunction(ThreadFunction function);
  virtual void Join();
  virtual void End(int code);
  virtual void Kill(int code);
  virtual unsigned int IsRunning();
  virtual unsigned int GetStatus();
  virtual unsigned int GetThreadId();
  virtual int GetThreadReturnCode();
  virtual void EmitTrace(char* text);

  ConstructionArguments GetConstructionArguments() const;

private:
  struct State;
  State* _State;  // owned; the running thread, its function and results
  ConstructionArguments _Arguments;
};

#endif
