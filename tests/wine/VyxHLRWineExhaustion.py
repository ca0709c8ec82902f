"""Runs one case of VyxHLRWineExhaustionChild.exe under Wine with the Wine
process's address space capped, and judges what happened.

    VyxHLRWineExhaustion.py --emulator <wine-run.sh> <prefix> --child <exe>
        --nm <nm> --objdump <objdump> --case <case>
        --pre-touch <none|own|module> --pool-lock <0|1> [--raise <site>]
        --expect <caught | failure name> [--expect ...] [--cap-kib N] [--timeout S]

--case, --pre-touch, --pool-lock and --raise are the child's own arguments (see
the top of VyxHLRWineExhaustionChild.cpp). The Wine server is started first, without
the cap (wine-run.sh --boot), so that only the program's own process is capped:
RLIMIT_AS, which Wine's processes inherit, the hard limit as well as the soft
one, since Wine lifts the soft limit to the hard one as it starts. The program
is killed, with everything it started, after --timeout seconds: a hang fails.
Without Wine, the wrapper's skip mark is printed and the case fails, which
ctest reports as skipped.

Outcomes:
  caught            the program ended with 0: every raise was caught as the
                    kernel's VyxError with the chunk's file, line and amount;
  <failure name>    the program's fault report, its frames named from the
                    modules' symbol tables, is one of the toolchain's failures
                    in KNOWN_FAILURES below;
  anything else     (a fault not in the list, a wrong raise, a missing report,
                    a timeout) fails.
The case passes when its outcome is one of the --expect values; an outcome
that is known but not expected (a runtime that throws now, where it failed
before) fails too, so that the change is noticed and the documentation with it.
"""

import argparse
import bisect
import os
import re
import resource
import signal
import subprocess
import sys

# The toolchain's failures: the name, the exception code of the fault report,
# and symbols of which at least one must be among its frames. Each is
# described in docs/windows.md ("Out of memory under MinGW").
KNOWN_FAILURES = [
    # libstdc++'s emergency exception pool is guarded by a winpthreads mutex
    # whose object is made with malloc on its first lock. Once malloc fails, the
    # lock fails, libstdc++ throws __concurrence_lock_error, whose allocation
    # goes to the same pool: the throws recurse until the stack overflows.
    ("emergency-pool-lock", 0xC00000FD, {"__gnu_cxx::__throw_concurrence_lock_error()"}),
    # libgcc's emulated thread-local storage (libstdc++'s per-thread exception
    # globals live in it) allocates a thread's block on its first access, and
    # aborts when malloc fails.
    ("emutls-abort", 0xE0000003, {"__emutls_get_address"}),
    # winpthreads' pthread_once records its once object in memory from an
    # unchecked calloc, and writes through it: met when a module's own
    # thread_local is first used once malloc has failed (emulated TLS sets
    # itself up with pthread_once). No test expects it: the stand-ins use none.
    ("once-object-null-write", 0xC0000005, {"enterOnceObject"}),
    # winpthreads keeps a record for each thread; one it did not start (a
    # Win32 thread, the main thread) gets its record from malloc on its first
    # pthread call. Emulated TLS's first access on such a thread, in a
    # thread's first throw, calls pthread_getspecific, which locks the record's
    # spin lock without checking that the record was made.
    ("thread-record-null", 0xC0000005, {"pthread_getspecific"}),
]

FAULT = re.compile(r"^fault (0x[0-9a-f]+) (\S+) (0x[0-9a-f]+)$")
FRAME = re.compile(r"^frame (\S+) (0x[0-9a-f]+)$")


class Symbols:
    """Names the function holding an address of a module, from its symbol table."""

    def __init__(self, nm, objdump, folder):
        self._nm = nm
        self._objdump = objdump
        self._folder = folder
        self._modules = {}

    def _load(self, module):
        path = os.path.join(self._folder, module)
        entries = []
        image_base = None
        if os.path.isfile(path):
            listing = subprocess.run(
                [self._nm, "-n", "-C", path], capture_output=True, text=True, check=False
            ).stdout
            for line in listing.splitlines():
                match = re.match(r"([0-9a-f]+) ([tTwWiI]) (.*)", line)
                if match:
                    entries.append((int(match.group(1), 16), match.group(3)))
            headers = subprocess.run(
                [self._objdump, "-p", path], capture_output=True, text=True, check=False
            ).stdout
            match = re.search(r"^ImageBase\s+([0-9a-fA-F]+)$", headers, re.MULTILINE)
            if match:
                image_base = int(match.group(1), 16)
        entries.sort()
        return image_base, [address for address, _ in entries], [name for _, name in entries]

    def name(self, module, relative):
        if module not in self._modules:
            self._modules[module] = self._load(module)
        image_base, addresses, names = self._modules[module]
        if image_base is None or not addresses:
            return f"{module}+{relative:#x}"
        index = bisect.bisect_right(addresses, image_base + relative) - 1
        if index < 0:
            return f"{module}+{relative:#x}"
        text = names[index]
        # Local functions of an archive member show as their section's name.
        if text.startswith(".text$"):
            text = text[len(".text$") :]
        return f"{text} [{module}]"


def boot(emulator):
    """True once the Wine server is up; else prints why (the wrapper's skip
    mark among it, when there is no Wine)."""
    result = subprocess.run(
        emulator + ["--boot"],
        timeout=180,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        check=False,
    )
    if result.returncode != 0:
        print(result.stdout + result.stderr, end="")
    return result.returncode == 0


def run_capped(command, cap_bytes, timeout):
    """Output, error text and exit code of `command` under the cap; None as
    the code when it was killed at the timeout."""

    def cap():
        # The hard limit too: Wine raises the soft limit of its processes to
        # the hard one as it starts.
        resource.setrlimit(resource.RLIMIT_AS, (cap_bytes, cap_bytes))

    env = dict(os.environ)
    # Wine's own word on a stack that overflows past the handlers.
    env.setdefault("WINEDEBUG", "-all,err+virtual")
    process = subprocess.Popen(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        errors="replace",
        preexec_fn=cap,
        start_new_session=True,
        env=env,
    )
    try:
        out, err = process.communicate(timeout=timeout)
        return out, err, process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return out, err, None


def judge(out, err, code, symbols):
    """The outcome's name, and the lines that show it."""
    if code is None:
        return "timeout", ["no end within the time allowed: killed"]
    if code == 0:
        return "caught", [line for line in out.splitlines() if line.startswith("raise ")]
    fault = None
    accessed = None
    frames = []
    for line in err.splitlines():
        match = FAULT.match(line)
        if match and fault is None:
            fault = int(match.group(1), 16)
            frames.append(symbols.name(match.group(2), int(match.group(3), 16)))
            continue
        if line.startswith("accessed ") and fault is not None:
            accessed = line.split()[1]
            continue
        if line.startswith("skipped ") and fault is not None:
            frames.append(f"... {line.split()[1]} frames ...")
            continue
        match = FRAME.match(line)
        if match and fault is not None:
            frames.append(symbols.name(match.group(1), int(match.group(2), 16)))
    if fault is None:
        return "unexplained", [f"exit code {code}, no fault report"]
    what = f"fault {fault:#x} in {frames[0]}"
    if accessed is not None:
        what += f", accessing {accessed}"
    shown = [what] + [f"  called from {f}" for f in frames[1:]]
    for name, fault_code, markers in KNOWN_FAILURES:
        if fault == fault_code and markers & {frame.split(" [")[0] for frame in frames}:
            return name, shown
    return "unknown-fault", shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", nargs=2, required=True)
    parser.add_argument("--child", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--pre-touch", default="none")
    parser.add_argument("--pool-lock", choices=["0", "1"], default="0")
    parser.add_argument("--raise", dest="raise_site", default="chunk")
    parser.add_argument("--expect", action="append", required=True)
    parser.add_argument("--cap-kib", type=int, default=3000000)
    parser.add_argument("--timeout", type=float, default=60)
    arguments = parser.parse_args()

    emulator = list(arguments.emulator)
    if not boot(emulator):
        return 1
    out, err, code = run_capped(
        emulator
        + [
            arguments.child,
            arguments.case,
            arguments.pre_touch,
            arguments.pool_lock,
            arguments.raise_site,
        ],
        arguments.cap_kib * 1024,
        arguments.timeout,
    )
    symbols = Symbols(
        arguments.nm, arguments.objdump, os.path.dirname(os.path.abspath(arguments.child))
    )
    outcome, shown = judge(out, err, code, symbols)

    print(
        f"case {arguments.case}, raise {arguments.raise_site},"
        f" pre-touch {arguments.pre_touch},"
        f" pool lock made first {arguments.pool_lock}: {outcome}"
    )
    for line in shown:
        print("  " + line)
    if outcome not in arguments.expect:
        print(f"expected: {' or '.join(arguments.expect)}")
        print("--- output\n" + out + "--- errors\n" + err, end="")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
