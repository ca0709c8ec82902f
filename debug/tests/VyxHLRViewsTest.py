"""Runs the debugger views in real gdb or lldb, in batch mode, and compares what
they print with the table of cases below.

    VyxHLRViewsTest.py gdb  --gdb PATH  --program P --prefix DIR --libdir L --viewsdir V --work DIR
    VyxHLRViewsTest.py lldb --lldb PATH --program P --prefix DIR --libdir L --viewsdir V --work DIR
    VyxHLRViewsTest.py dll  --gdb PATH  --module DLL
    VyxHLRViewsTest.py session --gdb PATH --program P --prefix DIR --readme README.md --work DIR

The program (VyxHLRViewsProgram.cpp) is built with -g against the installed
package in DIR and stops in ViewsStop with every specimen alive. gdb loads the
views by itself, from the library's .debug_gdb_scripts entry, once the prefix is
a safe path; lldb imports them from the installed views folder.

Both debuggers print a view as a summary line and, when expanded, one line per
child; the comparison takes that shape from either, so that one expected text
serves both: they must print the same. An expected text may hold placeholders
{hex:NAME}, the program's fact NAME as 0x..., read raw first.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

MARK = "@@views-case "


class Case:
    """A view's expected summary and children; or, with `raw`, a view that the
    library leaves alone: the debugger's default display is its raw one, and
    holds the text `raw`."""

    def __init__(self, name, expression, summary=None, children=None, raw=None):
        self.name = name
        self.expression = expression
        self.summary = summary
        self.children = children or []
        self.raw = raw


# Every specimen in its state, as both debuggers must show it.
CASES = [
    Case(
        "default table, empty",
        "specimens.empty",
        "bucketed, 0 associations, 97 buckets, load 0.00,"
        " 1 block of 97 records, 97 free, pointer keys",
    ),
    Case(
        "single-slot table holding its one association",
        "specimens.singleSlot",
        "single-slot, 1 association, 1 block of 1 record, 0 free, integer keys",
        ["[42] = 16896 (0x4200)"],
    ),
    Case(
        "bucketed table, three keys",
        "specimens.bucketed",
        "bucketed, 3 associations, 23 buckets, load 0.13,"
        " 1 block of 23 records, 20 free, pointer keys",
        ["[0x1000] = 40960 (0xa000)", "[0x1008] = 40968 (0xa008)", "[0x1010] = 40976 (0xa010)"],
    ),
    Case(
        "one key associated twice: newest first, the older one shadowed",
        "specimens.twice",
        "bucketed, 3 associations, 23 buckets, load 0.13,"
        " 1 block of 23 records, 20 free, pointer keys",
        [
            "[0x2000] = 45058 (0xb002)",
            "[0x2000] (shadowed) = 45057 (0xb001)",
            "[0x2008] = 49152 (0xc000)",
        ],
    ),
    Case("released table", "specimens.released", "released"),
    Case(
        "no bucket array after a refused growth: the records read from the blocks",
        "specimens.noBuckets",
        "no bucket array (growth to 71 buckets refused), 5 associations, 1 block of 23 records, "
        "18 free, pointer keys",
        [
            "[0x5008] = 57348 (0xe004)",
            "[0x5008] (shadowed) = 57345 (0xe001)",
            "[0x5000] = 57347 (0xe003)",
            "[0x5000] (shadowed) = 57344 (0xe000)",
            "[0x5010] = 57346 (0xe002)",
        ],
    ),
    Case(
        "a chain that loops shows its records once, then the loop",
        "specimens.looped",
        "bucketed, 2 associations, 23 buckets, load 0.09,"
        " 1 block of 23 records, 21 free, pointer keys",
        [
            "[0x60b8] = 61441 (0xf001)",
            "[0x6000] = 61440 (0xf000)",
            '[note] = "bucket 13: chain loops back to record {hex:loopedNewer}"',
        ],
    ),
    Case(
        "a bucket count out of range: named, and no bucket read",
        "specimens.badCount",
        "bucketed, 1 association, 1 block of 23 records, 22 free, pointer keys, "
        "bucket count 2000000000 out of range 1..429496729",
    ),
    Case(
        "a first block that cannot be read: named, and nothing read through it",
        "specimens.wildBlock",
        "bucketed, 23 buckets, pointer keys, first block 0x8 unreadable",
    ),
    Case("arena, empty", "specimens.arenaEmpty", '"edge scratch", 0 chunks, 48 bytes'),
    Case(
        "arena holding two buffers: newest first, each buffer's address and size",
        "specimens.arenaHolding",
        '"face buffers", 2 chunks, 192 bytes',
        ["[{hex:holdingNewest}] = 104", "[{hex:holdingOldest}] = 8"],
    ),
    Case(
        "arena with a word count out of range and an unterminated name",
        "specimens.arenaCorrupt",
        '"xxxxxxxxxxxxxxxxxxxxxxxx" (not terminated), 104 bytes, '
        "chunk {hex:corruptChunk}: word count 1 out of range",
        ['[note] = "chunk {hex:corruptChunk}: word count 1 out of range"'],
    ),
    Case(
        "pointer keys with numbers for values: each value read both ways, a top-bit "
        "pointer among them",
        "specimens.signedValues",
        "bucketed, 4 associations, 23 buckets, load 0.17,"
        " 1 block of 23 records, 19 free, pointer keys",
        [
            "[0xffff800000009000] = -10485760 (0xffffffffff600000)",
            "[0x9000] = -1 (0xffffffffffffffff)",
            "[0x9008] = -7 (0xfffffffffffffff9)",
            "[0x9008] (shadowed) = 1000 (0x3e8)",
        ],
    ),
    Case(
        "negative integer keys holding pointers",
        "specimens.signedKeys",
        "bucketed, 3 associations, 23 buckets, load 0.13,"
        " 1 block of 23 records, 20 free, integer keys",
        [
            "[5] = 20480 (0x5000)",
            "[-7] = -140737488351232 (0xffff800000001000)",
            "[-1] = 4096 (0x1000)",
        ],
    ),
    # The tools library's timer and the thread library's VyxThreads are theirs
    # to view: a module object that holds one shows as the debugger shows it raw.
    Case(
        "timer never started: the tool timer as the debugger shows it",
        "specimens.timerIdle",
        raw="_ToolTimer",
    ),
    Case("timer running", "specimens.timerRunning", raw="_ToolTimer"),
    Case("timer stopped", "specimens.timerStopped", raw="_ToolTimer"),
    Case(
        "lockable thread: its VyxThreads base as the debugger shows it",
        "specimens.thread",
        raw="VyxThreads",
    ),
    Case(
        "record at the end of its chain",
        "*specimens.otherTwice",
        "key 8200 (0x2008), value 49152 (0xc000), next 0x0",
    ),
    Case(
        "record with an older one behind it",
        "*specimens.newestTwice",
        "key 8192 (0x2000), value 45058 (0xb002), next {hex:twiceOlderRecord}",
    ),
    Case("one-record block", "*specimens.singleBlock", "1 record inline, last block"),
    Case(
        "block of an array of records",
        "*specimens.grownFirstBlock",
        "23 records at {hex:grownFirstRecords}, next block {hex:grownSecondBlock}",
    ),
]

# Last, with the debugger's cap on children at 4: a table after a growth from
# 23 to 71 buckets, listed bucket by bucket (key k in bucket k % 71).
CAPPED = Case(
    "grown table, capped at four entries",
    "specimens.grown",
    "bucketed, 139 associations, 71 buckets, load 1.96, 7 blocks of 23 records, 22 free, "
    "integer keys",
    ["[71] = 710 (0x2c6)", "[0] = 0 (0x0)", "[72] = 720 (0x2d0)", "[1] = 10 (0xa)", "..."],
)

# Run without the library's .debug files: the arena's class is described only
# there, since the compiler emits a class with virtual functions beside its key
# function, inside the library.
INCOMPLETE = Case(
    "arena without the library's debug files",
    "specimens.arenaHolding",
    "incomplete type: no debug information for VyxHLRMemoryManager; "
    "the package's .debug files belong beside its libraries",
)

FACTS = "specimens.facts"


class Debugger:
    """One batch session: a script of commands, its output cut at the marks."""

    def __init__(self, path, program, environment):
        self.path = path
        self.program = program
        self.environment = environment

    def run(self, work, name, cases, capped=None):
        lines = self.prologue() + [self.mark("facts"), self.raw(FACTS)]
        for index, case in enumerate(cases):
            lines += [self.mark(index), self.show(case.expression)]
            if case.raw is not None:
                lines += [self.mark("%d raw" % index), self.raw(case.expression)]
        if capped is not None:
            lines += self.cap(4) + [self.mark("capped"), self.show(capped.expression)]
        script = os.path.join(work, name + self.suffix)
        with open(script, "w") as stream:
            stream.write("\n".join(lines) + "\n")
        result = subprocess.run(
            self.command(script), capture_output=True, text=True, env=self.environment, timeout=240
        )
        output = result.stdout + result.stderr
        with open(os.path.join(work, name + ".out"), "w") as stream:
            stream.write(output)
        return sections(output)


class Gdb(Debugger):
    suffix = ".gdb"

    def __init__(self, path, program, environment, safe_path):
        super().__init__(path, program, environment)
        self.safe_path = safe_path

    def prologue(self):
        return [
            "set pagination off",
            "set width 0",
            "set print pretty on",
            "set confirm off",
            "break ViewsStop",
            "run",
        ]

    def mark(self, label):
        return "echo \\n%s%s\\n" % (MARK, label)

    def show(self, expression):
        return "print %s" % expression

    def raw(self, expression):
        return "print/r %s" % expression

    def cap(self, count):
        return ["set print elements %d" % count]

    def command(self, script):
        return [
            self.path,
            "-batch",
            "-nx",
            "-iex",
            "add-auto-load-safe-path %s" % self.safe_path,
            "-x",
            script,
            self.program,
        ]


class Lldb(Debugger):
    suffix = ".lldb"

    def __init__(self, path, program, environment, views):
        super().__init__(path, program, environment)
        self.views = views

    def prologue(self):
        return [
            "settings set auto-confirm true",
            "settings set interpreter.stop-command-source-on-error false",
            "command script import %s" % os.path.join(self.views, "VyxHLRLldb.py"),
            "breakpoint set --name ViewsStop",
            "run",
        ]

    def mark(self, label):
        return 'script print("%s%s")' % (MARK, label)

    def show(self, expression):
        if expression.startswith("*"):
            # What a clang-built client only declares (a class whose constructor
            # is defined in the library), `frame variable` cannot dereference in
            # lldb-14; the expression evaluator takes the full type from the
            # library. Without JIT it runs nothing in the program.
            return "expression --allow-jit false -- %s" % expression
        return "frame variable %s" % expression

    def raw(self, expression):
        return "frame variable --raw %s" % expression

    def cap(self, count):
        return ["settings set target.max-children-count %d" % count]

    def command(self, script):
        return [self.path, "--batch", "--no-lldbinit", "--source", script, self.program]


def sections(output):
    """The output after each mark, by the mark's label."""
    found = {}
    label = None
    for line in output.splitlines():
        if line.startswith(MARK):
            label = line[len(MARK) :].strip()
            found[label] = []
        elif label is not None:
            found[label].append(line)
    return found


VALUE_PREFIX = re.compile(r"^(\$\d+ = |\([^)]*(\([^)]*\))?[^)]*\) \S+ = )")


def view_of(lines):
    """(summary, children) from a printed value of either debugger, or None."""
    lines = [
        line
        for line in lines
        if line.strip() and not line.startswith(("(lldb)", "***")) and "@@" not in line
    ]
    for index, line in enumerate(lines):
        prefix = VALUE_PREFIX.match(line)
        if prefix is None:
            continue
        first = line[prefix.end() :]
        opened = re.search(r"( = \{| \{)$", first)
        if opened is None:
            return first, []
        children = []
        for child in lines[index + 1 :]:
            child = child.strip()
            if child == "}":
                break
            children.append(child.rstrip(","))
        return first[: opened.start()], children
    return None


def facts_of(lines):
    return {name: int(value) for name, value in re.findall(r"(\w+) = (-?\d+)", "\n".join(lines))}


def matcher(expected, facts):
    """A regular expression for an expected text and its placeholders."""
    pattern = ""
    position = 0
    for placeholder in re.finditer(r"\{hex:(\w+)\}", expected):
        pattern += re.escape(expected[position : placeholder.start()])
        pattern += re.escape("0x%x" % facts[placeholder.group(1)])
        position = placeholder.end()
    return re.compile(pattern + re.escape(expected[position:]) + "$")


def matches(expected, actual, facts):
    return matcher(expected, facts).match(actual) is not None


def compare(case, lines, facts):
    """None when the case shows as expected, otherwise what went wrong."""
    view = view_of(lines or [])
    if view is None:
        return "no value printed; the debugger said:\n    " + "\n    ".join(lines or ["(nothing)"])
    summary, children = view
    problems = []
    if not matches(case.summary, summary, facts):
        problems.append("summary\n    expected: %s\n    actual:   %s" % (case.summary, summary))
    if len(children) != len(case.children) or not all(
        matches(want, got, facts) for want, got in zip(case.children, children)
    ):
        problems.append(
            "children\n    expected: %s\n    actual:   %s"
            % (
                "\n              ".join(case.children) or "(none)",
                "\n              ".join(children) or "(none)",
            )
        )
    return "; ".join(problems) or None


def display_of(lines):
    """A printed value of either debugger without its `$N = ` or `(type) name = `."""
    lines = [
        line
        for line in lines or []
        if line.strip() and not line.startswith(("(lldb)", "***")) and "@@" not in line
    ]
    for index, line in enumerate(lines):
        prefix = VALUE_PREFIX.match(line)
        if prefix is not None:
            return "\n".join([line[prefix.end() :]] + lines[index + 1 :])
    return None


def compare_raw(case, shown, raw):
    """None when the display holds case.raw and, where the debugger's raw display
    holds it too, is that raw display. (lldb-14 shows `{}` raw for a class that
    the client only declares; the view then shows the same object through the
    library's full type.)"""
    shown, raw = display_of(shown), display_of(raw)
    if shown is None or raw is None:
        return "no value printed:\n    %s\n    raw: %s" % (shown, raw)
    if case.raw not in shown:
        return "the display lacks %s:\n    %s" % (case.raw, shown)
    if case.raw in raw and shown != raw:
        return "a view applies\n    shown: %s\n    raw:   %s" % (shown, raw)
    return None


def check(results, cases, capped, failures):
    facts = facts_of(results.get("facts", []))
    if "holdingNewest" not in facts:
        failures.append(
            "the program's facts were not printed; the session said:\n"
            + "\n".join(sum(results.values(), []))
        )
        return
    labelled = [(str(index), case) for index, case in enumerate(cases)]
    if capped is not None:
        labelled.append(("capped", capped))
    for label, case in labelled:
        if case.raw is not None:
            trouble = compare_raw(case, results.get(label), results.get(label + " raw"))
        else:
            trouble = compare(case, results.get(label), facts)
        print("%s: %s" % ("ok  " if trouble is None else "FAIL", case.name))
        if trouble is not None:
            failures.append("%s (%s): %s" % (case.name, case.expression, trouble))


def without_debug_files(prefix, libdir, work):
    """A copy of the installed modules without their .debug files, beside a link
    to the installed data folder, so that the views still load from it."""
    root = os.path.join(work, "stripped")
    shutil.rmtree(root, ignore_errors=True)
    copies = os.path.join(root, "lib")
    os.makedirs(copies)
    for module in glob.glob(os.path.join(prefix, libdir, "lib*.so*")):
        if not module.endswith(".debug"):
            shutil.copy(module, copies, follow_symlinks=False)
    os.symlink(os.path.join(prefix, "share"), os.path.join(root, "share"))
    return copies


def lldb_python_path(lldb_path):
    root = os.path.dirname(os.path.dirname(os.path.realpath(lldb_path)))
    found = glob.glob(os.path.join(root, "lib", "python3*", "dist-packages"))
    return [folder for folder in found if os.path.isdir(os.path.join(folder, "lldb"))]


# The Debian packages that bring each debugger.
PACKAGES = {
    "gdb": "the Debian package gdb",
    "lldb": "the Debian packages lldb-14 and python3-lldb-14",
}


def skip(arguments, reason):
    """Ends the test as skipped: ctest knows it by the mark."""
    print("%s views.%s: %s" % (arguments.skip_mark, arguments.debugger, reason))
    sys.exit(0)


def lldb_runs_python(lldb_path, environment):
    # lldb echoes the command: the text it prints is joined only by Python.
    probe = "views-python-probe"
    result = subprocess.run(
        [
            lldb_path,
            "--batch",
            "--no-lldbinit",
            "--one-line",
            "script print('views-' + 'python-probe')",
        ],
        capture_output=True,
        text=True,
        env=environment,
        timeout=120,
    )
    return probe in result.stdout


def run_views(arguments):
    debugger_path = arguments.gdb if arguments.debugger == "gdb" else arguments.lldb
    if not debugger_path or not os.path.exists(debugger_path):
        package = PACKAGES[arguments.debugger]
        skip(arguments, "no %s found: install %s" % (arguments.debugger, package))
    os.makedirs(arguments.work, exist_ok=True)
    environment = dict(os.environ)
    if arguments.debugger == "lldb":
        # lldb-14 on Debian 12 looks for its Python module in a folder that does
        # not exist: the package's own folder goes in front. Its embedded Python
        # takes its home from the first python3 on PATH: the one beside lldb,
        # not one a version manager put first.
        paths = lldb_python_path(debugger_path) + [environment.get("PYTHONPATH", "")]
        environment["PYTHONPATH"] = os.pathsep.join(path for path in paths if path)
        environment["PATH"] = os.pathsep.join(
            [os.path.dirname(os.path.abspath(debugger_path)), environment.get("PATH", "")]
        )
        if not lldb_runs_python(debugger_path, environment):
            skip(arguments, "%s runs no Python: install python3-lldb-14" % debugger_path)
    views = os.path.join(arguments.prefix, arguments.viewsdir)

    def session(environment, prefix):
        if arguments.debugger == "gdb":
            return Gdb(debugger_path, arguments.program, environment, prefix)
        return Lldb(debugger_path, arguments.program, environment, views)

    failures = []
    check(
        session(environment, arguments.prefix).run(arguments.work, "views", CASES, CAPPED),
        CASES,
        CAPPED,
        failures,
    )
    copies = without_debug_files(arguments.prefix, arguments.libdir, arguments.work)
    stripped = session(dict(environment, LD_LIBRARY_PATH=copies), os.path.dirname(copies))
    check(stripped.run(arguments.work, "incomplete", [INCOMPLETE]), [INCOMPLETE], None, failures)
    return failures


# Heap addresses: where the allocator puts the specimens, not what a view shows.
HEAP_ADDRESS = re.compile(r"0x[0-9a-f]{9,}")
# clang names a class's virtual-table pointer _vptr$Base where gcc, whose
# session the README shows, writes _vptr.Base.
CLANG_VPTR = re.compile(r"_vptr\$")


def readme_session(path):
    """(command, output lines) of the gdb session that README.md shows: the
    first fenced block after its heading "A session in gdb"."""
    with open(path, encoding="utf-8") as stream:
        section = stream.read().split("## A session in gdb", 1)[1]
    pairs = []
    for line in section.split("```", 2)[1].strip("\n").splitlines():
        if line.startswith("(gdb) "):
            pairs.append((line[len("(gdb) ") :], []))
        elif pairs:
            pairs[-1][1].append(line)
    return pairs


def run_session(arguments):
    """The README's gdb session, run as written on the views program: each
    command's output as the README shows it, heap addresses aside."""
    if not arguments.gdb or not os.path.exists(arguments.gdb):
        skip(arguments, "no gdb found: install %s" % PACKAGES["gdb"])
    os.makedirs(arguments.work, exist_ok=True)
    pairs = readme_session(arguments.readme)
    gdb = Gdb(arguments.gdb, arguments.program, dict(os.environ), arguments.prefix)
    lines = gdb.prologue()
    for index, (command, _) in enumerate(pairs):
        lines += [gdb.mark(index), command]
    script = os.path.join(arguments.work, "session.gdb")
    with open(script, "w") as stream:
        stream.write("\n".join(lines) + "\n")
    result = subprocess.run(gdb.command(script), capture_output=True, text=True, timeout=240)
    found = sections(result.stdout + result.stderr)
    failures = []
    for index, (command, expected) in enumerate(pairs):
        actual = [line.rstrip() for line in found.get(str(index), []) if line.strip()]
        want = [HEAP_ADDRESS.sub("0x...", line.rstrip()) for line in expected]
        got = [CLANG_VPTR.sub("_vptr.", HEAP_ADDRESS.sub("0x...", line)) for line in actual]
        print("%s: (gdb) %s" % ("ok  " if got == want else "FAIL", command))
        if got != want:
            failures.append(
                "(gdb) %s\n    README.md:\n      %s\n    gdb:\n      %s"
                % (command, "\n      ".join(expected), "\n      ".join(actual))
            )
    if not pairs:
        failures.append("%s shows no gdb session" % arguments.readme)
    return failures


def run_dll(arguments):
    """The DLL's entry, as the host's gdb reads it from the file: the script runs
    and registers the printers from the build tree's views folder."""
    if not arguments.gdb or not os.path.exists(arguments.gdb):
        skip(arguments, "no gdb found: install %s" % PACKAGES["gdb"])
    folder = os.path.dirname(os.path.realpath(arguments.module))
    result = subprocess.run(
        [
            arguments.gdb,
            "-batch",
            "-nx",
            "-iex",
            "add-auto-load-safe-path %s" % folder,
            "-ex",
            "info auto-load python-scripts",
            "-ex",
            "info pretty-printer",
            arguments.module,
        ],
        capture_output=True,
        text=True,
        timeout=120,
    )
    output = result.stdout + result.stderr
    failures = []
    if not re.search(r"^Yes\s+gdb\.inlined-script\.VyxTesHLRUtilities\s*$", output, re.M):
        failures.append("the DLL's .debug_gdb_scripts entry was not run")
    if not re.search(r"^\s+VyxTesHLRUtilities$", output, re.M):
        failures.append("the entry registered no printers")
    if failures:
        failures.append("gdb said:\n" + output)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("debugger", choices=("gdb", "lldb", "dll", "session"))
    parser.add_argument("--gdb")
    parser.add_argument("--lldb")
    parser.add_argument("--program")
    parser.add_argument("--prefix")
    parser.add_argument("--libdir", default="lib")
    parser.add_argument("--viewsdir")
    parser.add_argument("--module")
    parser.add_argument("--work")
    parser.add_argument("--readme", help="the README.md whose gdb session is run")
    parser.add_argument("--skip-mark", default="skipped:", help="what tells ctest of a skip")
    arguments = parser.parse_args()
    run = {"dll": run_dll, "session": run_session}.get(arguments.debugger, run_views)
    failures = run(arguments)
    for failure in failures:
        print("\nFAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
