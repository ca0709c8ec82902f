#!/usr/bin/env python3
"""Turns the benchmark programs' JSON into a report (benchmarks.md) and its charts.

The charts go beside the report. Target run_benchmarks writes it into the build
tree; target update_benchmark_report copies it into docs/.

Usage: make_report.py --out REPORT_DIR/benchmarks.md [--gnuplot PATH] [--compiler TEXT]
                      [--flags TEXT] [--build-type TEXT] [--load-start PATH]
                      [--hardened RESULT.json --unhardened RESULT.json ...] RESULT.json...
       make_report.py --record-load PATH

Without a gnuplot that runs (--gnuplot empty, CMake's "...-NOTFOUND", or a path
that is no program), the report comes out without charts, and charts of an
earlier run are removed from REPORT_DIR so that none is copied with it.

The second form, run before the first program, writes the time and the load average
that the report's header gives for the start of the run. --hardened and --unhardened
name the runs of the module and of its unhardened copy, one file per run, for the
section on the cost of hardening.

Every figure is per operation: the time of one association, one lookup or one
buffer (drawn and given back), in nanoseconds; the median of the repetitions
where a benchmark was repeated. Ratios compare figures of the same run.
"""

import argparse
import json
import math
import os
import platform
import re
import shutil
import subprocess
import tempfile
import time

LINKER = "VyxHLRObjectLinker"
STD = "std::unordered_map"
ABSL = "absl::flat_hash_map"
KEYS = ["pointers", "shuffled_pointers", "integers"]
KEY_TEXT = {
    "pointers": "pointers, allocation order",
    "shuffled_pointers": "pointers, shuffled",
    "integers": "integers, shuffled",
}
SIZINGS = ["default", "sized"]
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def base_name(entry):
    name = entry.get("run_name", entry["name"])
    return re.sub(r"/(manual_time|real_time|repeats:\d+|iterations:\d+)", "", name)


def load_results(paths):
    """name -> {"ns": per-operation time, counters...}, plus the first context."""
    results, context = {}, None
    for path in paths:
        with open(path, encoding="utf-8") as stream:
            data = json.load(stream)
        context = context or data.get("context", {})
        for entry in data.get("benchmarks", []):
            if entry.get("error_occurred"):
                raise SystemExit(f"{path}: {entry['name']}: {entry.get('error_message')}")
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
                continue
            name = base_name(entry)
            if entry.get("run_type") != "aggregate" and name in results:
                continue  # a median, when there is one, wins over the single runs
            ops = entry.get("ops", 1.0) or 1.0
            figure = dict(entry)
            figure["ns"] = entry["real_time"] * UNIT_NS[entry["time_unit"]] / ops
            results[name] = figure
    return results, context


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as stream:
            for line in stream:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def fmt(value, digits=1):
    return "–" if value is None else f"{value:.{digits}f}"


def signed_percent(value):
    return "–" if value is None else f"{value:+.1%}"


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator == 0:
        return None
    return numerator / denominator


class Report:
    def __init__(self, results):
        self.results = results
        self.lines = []
        self.sizes = sorted(
            {
                int(name.rsplit("/", 1)[1])
                for name in results
                if name.startswith(("build/", "hit/", "miss/"))
            }
        )

    def ns(self, name):
        figure = self.results.get(name)
        return None if figure is None else figure["ns"]

    def counter(self, name, key):
        figure = self.results.get(name)
        return None if figure is None else figure.get(key)

    def add(self, *lines):
        self.lines.extend(lines)

    def table_figures(self, what, keys, sizing, size):
        return {
            table: self.ns(f"{what}/{table}/{keys}/{sizing}/{size}")
            for table in (LINKER, STD, ABSL)
        }

    def timing_table(self, what, title, speedup):
        self.add(
            f"### {title}",
            "",
            "| keys | table | associations | load | "
            + LINKER
            + " ns | "
            + STD
            + " ns | "
            + ABSL
            + " ns | "
            + ("speed-up over std" if speedup else "time / std")
            + " | "
            + ("speed-up over absl" if speedup else "time / absl")
            + " |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|",
        )
        for keys in KEYS:
            for sizing in SIZINGS:
                for size in self.sizes:
                    figures = self.table_figures(what, keys, sizing, size)
                    load = self.counter(f"hit/{LINKER}/{keys}/{sizing}/{size}", "load")
                    if speedup:
                        to_std = ratio(figures[STD], figures[LINKER])
                        to_absl = ratio(figures[ABSL], figures[LINKER])
                    else:
                        to_std = ratio(figures[LINKER], figures[STD])
                        to_absl = ratio(figures[LINKER], figures[ABSL])
                    self.add(
                        f"| {KEY_TEXT[keys]} | {sizing} | {size:,} | {fmt(load, 2)} | "
                        f"{fmt(figures[LINKER])} | {fmt(figures[STD])} | "
                        f"{fmt(figures[ABSL])} | {fmt(to_std, 2)}× | {fmt(to_absl, 2)}× |"
                    )
        self.add("")

    def footprint_rows(self):
        """(sizing, size, {table: {"asked", "allocations", "held"}}) where all are known."""
        rows = []
        for sizing in SIZINGS:
            for size in self.sizes:
                figure = {}
                for table in (LINKER, STD, ABSL):
                    counted = self.results.get(f"footprint/{table}/{sizing}/{size}")
                    held = self.counter(
                        f"build/{table}/integers/{sizing}/{size}", "held_bytes_per_association"
                    )
                    if counted is None:
                        break
                    figure[table] = {
                        "asked": counted["bytes_per_association"],
                        "allocations": counted["allocations_per_association"],
                        "held": held if held is not None and held > 0 else None,
                    }
                if len(figure) == 3:
                    rows.append((sizing, size, figure))
        return rows

    def arena_figures(self, batch):
        return {
            variant: self.ns(f"arena/{variant}/{batch}")
            for variant in ("VyxHLRMemoryManager", "kernel_arrays", "malloc_free", "pmr_monotonic")
        }

    def arena_overhead(self, batch):
        """The arena's time over the bare kernel calls' less one: from the paired run
        (both in turn, batch by batch) when there is one, else from the separate runs."""
        paired = self.counter(f"arena/paired/{batch}", "overhead")
        if paired is not None:
            return paired
        figures = self.arena_figures(batch)
        overall = ratio(figures["VyxHLRMemoryManager"], figures["kernel_arrays"])
        return None if overall is None else overall - 1

    def sweep_rows(self):
        rows = []
        for name, figure in self.results.items():
            match = re.match(r"sweep/" + LINKER + r"/(\w+)/default/(\d+)$", name)
            if match:
                peer = self.ns(f"sweep/{STD}/{match.group(1)}/default/{match.group(2)}")
                rows.append((int(match.group(2)), figure.get("load"), figure["ns"], peer))
        return sorted(rows)


def spread(cells):
    """(lowest, median, highest) of [(ratio, where)] where the ratio is known, or None."""
    cells = sorted((cell for cell in cells if cell[0] is not None), key=lambda cell: cell[0])
    if not cells:
        return None
    middle = len(cells) // 2
    values = [cell[0] for cell in cells]
    median = values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
    return cells[0], median, cells[-1]


def timing_cells(report, what, sizing, peer, speedup):
    cells = []
    for keys in KEYS:
        for size in report.sizes:
            figures = report.table_figures(what, keys, sizing, size)
            if speedup:
                value = ratio(figures[peer], figures[LINKER])
            else:
                value = ratio(figures[LINKER], figures[peer])
            cells.append((value, f"{KEY_TEXT[keys]}, {size:,}"))
    return cells


def bytes_cells(report, measure, sizing, peer):
    return [
        (ratio(figure[LINKER][measure], figure[peer][measure]), f"{size:,}")
        for row_sizing, size, figure in report.footprint_rows()
        if row_sizing == sizing
    ]


# The headline rows: (measure, the detailed section and the program it comes
# from, the cells of one sizing against one peer).
SUMMARY_ROWS = [
    (
        "building: speed-up",
        "[Building](#building-ns-per-association), `VyxHLRObjectLinkerBench`",
        lambda report, sizing, peer: timing_cells(report, "build", sizing, peer, True),
    ),
    (
        "hit lookup: time ratio",
        "[Successful lookups](#successful-lookups-ns-per-lookup), `VyxHLRObjectLinkerBench`",
        lambda report, sizing, peer: timing_cells(report, "hit", sizing, peer, False),
    ),
    (
        "missed lookup: time ratio",
        "[Missed lookups](#missed-lookups-ns-per-lookup), `VyxHLRObjectLinkerBench`",
        lambda report, sizing, peer: timing_cells(report, "miss", sizing, peer, False),
    ),
    (
        "bytes held per association: ratio",
        "[Bytes held](#bytes-held-per-association), `VyxHLRObjectLinkerBench`",
        lambda report, sizing, peer: bytes_cells(report, "held", sizing, peer),
    ),
    (
        "bytes asked per association: ratio",
        "[Bytes held](#bytes-held-per-association), `VyxHLRObjectLinkerFootprint`",
        lambda report, sizing, peer: bytes_cells(report, "asked", sizing, peer),
    ),
]


def summary_section(report, notes_title):
    report.add("## What the table and the arena cost or gain", "")
    rows = []
    for measure, source, cells_of in SUMMARY_ROWS:
        for sizing in SIZINGS:
            for peer in (STD, ABSL):
                found = spread(cells_of(report, sizing, peer))
                if found is not None:
                    rows.append((measure, source, sizing, peer, found))
    if rows:
        report.add(
            f"`{LINKER}` against `{STD}` and `{ABSL}`, as ratios of this run. Each row is the "
            "range of one ratio over the cells of a table below: every size from "
            f"{report.sizes[0]:,} to {report.sizes[-1]:,} associations and, for times, every "
            "key kind (bytes are counted with integer keys); *lowest* and *highest* name the "
            "cell they come from. *Default* tables grow as they fill; *sized* ones are made "
            "for their number of associations, the peers after `reserve(N)`.",
            "",
            "- *speed-up*: the peer's time over the table's; above 1× the table builds faster;",
            "- *time ratio*: the table's time over the peer's; below 1× the table is faster;",
            "- bytes *ratio*: the table's bytes per association over the peer's; below 1× the "
            "table takes less. *Held* counts what the system allocator holds, its headers "
            "included (glibc's `mallinfo2`); *asked*, what was asked of `operator new`.",
            "",
            "| measure | tables | against | lowest | median | highest | from |",
            "|---|---|---|---|---:|---|---|",
        )
        for measure, source, sizing, peer, (lowest, median, highest) in rows:
            report.add(
                f"| {measure} | {sizing} | `{peer}` | {lowest[0]:.2f}× ({lowest[1]}) | "
                f"{median:.2f}× | {highest[0]:.2f}× ({highest[1]}) | {source} |"
            )
        report.add("")
    if report.arena_figures("small")["VyxHLRMemoryManager"] is not None:
        report.add(
            "`VyxHLRMemoryManager` (draw a batch of buffers, then `Reset`) against `malloc` "
            "and `free` per buffer and `std::pmr::monotonic_buffer_resource` then `release`: "
            "the arena's time per buffer over the peer's (below 1×: the arena is faster), "
            "and over the stand-in kernel's calls that it makes, measured in turn with them "
            "(its own cost). From [Buffer arena](#buffer-arena), "
            "`VyxHLRMemoryManagerBench`.",
            "",
            "| buffers | arena / malloc and free | arena / pmr monotonic | arena over its "
            "kernel calls |",
            "|---|---:|---:|---:|",
        )
        for batch, text in (
            ("small", "small (8 to 64 bytes, batches of 1000)"),
            ("large", "large (4 KiB, batches of 100)"),
        ):
            figures = report.arena_figures(batch)
            arena = figures["VyxHLRMemoryManager"]
            report.add(
                f"| {text} | {fmt(ratio(arena, figures['malloc_free']), 2)}× | "
                f"{fmt(ratio(arena, figures['pmr_monotonic']), 2)}× | "
                f"{signed_percent(report.arena_overhead(batch))} |"
            )
        report.add("")
    text = (
        "On a shared machine times move from run to run: read the ratios of one run, and a "
        "cell against its neighbours rather than alone."
    )
    if notes_title:
        text += (
            f" [{notes_title}](#{anchor(notes_title)}), at the end, says where the time and "
            "the bytes go, from the profiles of an earlier run."
        )
    report.add(text, "")


def anchor(title):
    """The link target a Markdown renderer gives a heading."""
    return re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")


def read_notes():
    """The dated note that ends the report, and its title; ("", "") without one."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report-notes.md")
    if not os.path.exists(path):
        return "", ""
    with open(path, encoding="utf-8") as stream:
        text = stream.read().rstrip()
    first = text.splitlines()[0] if text else ""
    return text, first.lstrip("#").strip() if first.startswith("#") else ""


def gnuplot_version(gnuplot):
    result = subprocess.run([gnuplot, "--version"], capture_output=True, text=True, check=False)
    return result.stdout.strip() or "gnuplot"


def stand_in_section(report):
    """Threads drawing from arenas of their own, over the stand-in kernel as it ships."""
    threads = {
        count: report.counter(f"arena/threads/16B/threads:{count}", "items_per_second")
        for count in (1, 8)
    }
    if all(value is None for value in threads.values()):
        return
    report.add(
        "One more measure of the arena over the stand-in kernel as the stand-in platform ships "
        "it: separate arenas on 1 and 8 threads (each its own `VyxHLRMemoryManager`, 16-byte "
        "buffers in batches of 1000; they share only the kernel), in buffers per second of all "
        "threads over the wall time.",
        "",
        "| measure | figure |",
        "|---|---:|",
    )
    for count, rate in threads.items():
        if rate is not None:
            scale = ratio(rate, threads[1]) if count != 1 else None
            report.add(
                f"| buffers per second, {count} thread{'s' if count != 1 else ''} | "
                f"{rate / 1e6:.1f} M"
                + ("" if scale is None else f" ({scale:.2f}× one thread)")
                + " |"
            )
    report.add("")


def hardening_runs(paths):
    """name -> the per-operation times of that benchmark, one per JSON file."""
    runs = {}
    for path in paths:
        results, _ = load_results([path])
        for name, figure in results.items():
            runs.setdefault(name, []).append(figure["ns"])
    return runs


def middle(values):
    values = sorted(values)
    half = len(values) // 2
    return values[half] if len(values) % 2 else (values[half - 1] + values[half]) / 2


# The rows of the cost of hardening: (what, the benchmarks' name prefix, text).
HARDENING_ROWS = [
    ("building", "build/" + LINKER, "ns per association"),
    ("successful lookups", "hit/" + LINKER, "ns per lookup"),
    ("missed lookups", "miss/" + LINKER, "ns per lookup"),
]


def hardening_section(report, hardened_paths, unhardened_paths):
    """The table and the arena timed with the hardened module and an unhardened copy of
    it, in turn in the same run (bench/CMakeLists.txt): the ratio of the two times."""
    hardened = hardening_runs(hardened_paths)
    unhardened = hardening_runs(unhardened_paths)
    cells = {
        name: (middle(unhardened[name]), middle(hardened[name]))
        for name in hardened
        if name in unhardened
    }
    if not cells:
        return
    rounds = min(len(hardened_paths), len(unhardened_paths)) // 2
    sizes = sorted(
        {
            int(name.rsplit("/", 1)[1])
            for name in cells
            if name.startswith(("build/", "hit/", "miss/"))
        }
    )

    def cost(name):
        before, after = cells.get(name, (None, None))
        return ratio(after, before)

    report.add(
        "## Cost of hardening",
        "",
        "The module as it ships is hardened (`VYXHLR_HARDENING`, "
        "[options](options.md#how-it-is-built)): on Linux full RELRO, immediate binding, a "
        "non-executable stack, `-fstack-protector-strong`, `-fcf-protection` and "
        "`_FORTIFY_SOURCE=3`; every figure above is the hardened module's. Here the same "
        "benchmarks time it against a copy built without those flags, in turn in this run "
        f"(hardened, unhardened, unhardened, hardened: {rounds} runs of each, their medians "
        "compared), with the same stand-in kernel, for tables of up to "
        f"{max(sizes) if sizes else 0:,} associations, where the module's own instructions "
        "rather than the memory's latency make the time. Each cell is the hardened time over "
        "the unhardened one: above 1× the hardening costs, below it the difference is noise.",
        "",
        "| measure | tables | lowest | median | highest |",
        "|---|---|---|---:|---|",
    )
    for what, prefix, _ in HARDENING_ROWS:
        for sizing in SIZINGS:
            found = spread(
                [
                    (cost(f"{prefix}/{keys}/{sizing}/{size}"), f"{KEY_TEXT[keys]}, {size:,}")
                    for keys in KEYS
                    for size in sizes
                ]
            )
            if found is not None:
                lowest, median, highest = found
                report.add(
                    f"| {what} | {sizing} | {lowest[0]:.3f}× ({lowest[1]}) | {median:.3f}× | "
                    f"{highest[0]:.3f}× ({highest[1]}) |"
                )
    for batch in ("small", "large"):
        value = cost(f"arena/VyxHLRMemoryManager/{batch}")
        if value is not None:
            report.add(f"| arena, `GiveBuffer` then `Reset` | {batch} buffers | | {value:.3f}× | |")
    report.add(
        "",
        "| measure | keys | tables | associations | unhardened ns | hardened ns | hardened / "
        "unhardened |",
        "|---|---|---|---:|---:|---:|---:|",
    )
    for what, prefix, unit in HARDENING_ROWS:
        for keys in KEYS:
            for sizing in SIZINGS:
                for size in sizes:
                    name = f"{prefix}/{keys}/{sizing}/{size}"
                    if name in cells:
                        before, after = cells[name]
                        report.add(
                            f"| {what} ({unit}) | {KEY_TEXT[keys]} | {sizing} | {size:,} | "
                            f"{fmt(before, 2)} | {fmt(after, 2)} | {fmt(cost(name), 3)}× |"
                        )
    for batch in ("small", "large"):
        name = f"arena/VyxHLRMemoryManager/{batch}"
        if name in cells:
            before, after = cells[name]
            report.add(
                f"| arena (ns per buffer) | {batch} buffers | | | {fmt(before, 2)} | "
                f"{fmt(after, 2)} | {fmt(cost(name), 3)}× |"
            )
    report.add("")


# ---------------------------------------------------------------- real meshes
# The hidden-line example's road on real meshes (bench/VyxHLRMeshBench.cpp):
# benchmarks mesh/<what>/[<table>/]<mesh>, every figure per triangle.
MESH_TABLES = [LINKER, f"{LINKER}-sized", STD, ABSL]
MESH_TABLE_TEXT = {
    LINKER: f"`{LINKER}` as the example sizes it",
    f"{LINKER}-sized": f"`{LINKER}` sized for its edges",
    STD: f"`{STD}`",
    ABSL: f"`{ABSL}`",
}


def geometric_mean(values):
    values = [value for value in values if value is not None and value > 0]
    if not values:
        return None
    product = 1.0
    for value in values:
        product *= value
    return product ** (1 / len(values))


def growth_exponent(points):
    """k of time = c * triangles^k, least squares over (triangles, time) in logs."""
    points = [(count, time) for count, time in points if count and time and time > 0]
    if len(points) < 2:
        return None
    xs = [math.log(count) for count, _ in points]
    ys = [math.log(time) for _, time in points]
    mean_x, mean_y = sum(xs) / len(xs), sum(ys) / len(ys)
    spread_x = sum((x - mean_x) ** 2 for x in xs)
    if spread_x == 0:
        return None
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / spread_x


def two_term_fit(points):
    """(a, b, worst relative miss) of y = a * x1 + b * x2, least squares of the relative misses."""
    points = [(x1, x2, y) for x1, x2, y in points if y and y > 0]
    if len(points) < 3:
        return None
    s11 = sum(x1 * x1 / y**2 for x1, _, y in points)
    s12 = sum(x1 * x2 / y**2 for x1, x2, y in points)
    s22 = sum(x2 * x2 / y**2 for _, x2, y in points)
    r1 = sum(x1 / y for x1, _, y in points)
    r2 = sum(x2 / y for _, x2, y in points)
    determinant = s11 * s22 - s12 * s12
    if determinant == 0:
        return None
    a = (r1 * s22 - r2 * s12) / determinant
    b = (s11 * r2 - s12 * r1) / determinant
    worst = max(abs((a * x1 + b * x2) / y - 1) for x1, x2, y in points)
    return a, b, worst


def mesh_section(report):
    """The example's road per real mesh: adjacency, twin lookups, temporaries, the view."""
    unavailable = report.results.get("mesh/unavailable")
    views = {
        name.split("/", 2)[2]: figure
        for name, figure in report.results.items()
        if name.startswith("mesh/view/")
    }
    if unavailable is None and not views:
        return
    report.add("## The hidden-line example on real meshes", "")
    if unavailable is not None:
        report.add(
            "Skipped in this run: " + (unavailable.get("label") or "no meshes") + ". The "
            "meshes are fetched when the benchmarks run (`bench/VyxHLRFetchMeshes.cmake`: "
            "`apt-get download libcgal-demo`, nothing installed); where that fails, this "
            "section says why and the rest of the report is made as before.",
            "",
        )
        return
    meshes = sorted(views, key=lambda mesh: views[mesh].get("triangles", 0))

    def ns(what, table, mesh):
        return report.ns(f"mesh/{what}/{table}/{mesh}")

    def ratios(what, table, peer):
        return [ratio(ns(what, table, mesh), ns(what, peer, mesh)) for mesh in meshes]

    build_std = geometric_mean(ratios("adjacency", STD, LINKER))
    build_absl = geometric_mean(ratios("adjacency", LINKER, ABSL))
    sized_std = geometric_mean(ratios("adjacency", STD, f"{LINKER}-sized"))
    twin_std = geometric_mean(ratios("twin", LINKER, STD))
    twin_sized = geometric_mean(ratios("twin", f"{LINKER}-sized", STD))
    arena = geometric_mean(ratios("arena", "VyxHLRMemoryManager", "malloc_free"))
    shares = [ratio(ns("arena", "VyxHLRMemoryManager", mesh), views[mesh]["ns"]) for mesh in meshes]
    view_k = growth_exponent(
        [(views[m].get("triangles"), views[m]["ns"] * views[m].get("triangles", 0)) for m in meshes]
    )

    def phase_total(mesh, phases):
        return sum(views[mesh].get(f"{phase}_ns", 0) for phase in phases) * views[mesh].get(
            "triangles", 0
        )

    linear_phases = ("weld", "adjacency", "classify")
    linear_k = growth_exponent(
        [(views[m].get("triangles"), phase_total(m, linear_phases)) for m in meshes]
    )
    visibility_k = growth_exponent(
        [(views[m].get("triangles"), phase_total(m, ("visibility",))) for m in meshes]
    )

    def candidates(mesh):
        view = views[mesh]
        return view.get("feature_edges", 0) * view.get("candidates_per_feature_edge", 0)

    def visibility_per_candidate(mesh):
        return ratio(phase_total(mesh, ("visibility",)), candidates(mesh))

    fit = two_term_fit(
        [
            (views[m].get("triangles", 0), candidates(m), phase_total(m, ("visibility",)))
            for m in meshes
        ]
    )
    if fit is None:
        visibility_model = ""
    else:
        visibility_model = (
            f"; fitted over these meshes, it takes about {fit[0]:.0f} ns a triangle (projection "
            f"and grid) and {fit[1]:.0f} ns a candidate, every mesh within "
            f"{100 * fit[2]:.0f} % of that"
        )
    speeds = []
    for mesh in meshes:
        read = report.results.get(f"mesh/read/{mesh}")
        if read is not None and read["ns"] > 0:
            speeds.append(read.get("file_bytes", 0) / (read["ns"] * read.get("triangles", 0)) * 1e3)
    read_speeds = f"{min(speeds):.0f} to {max(speeds):.0f}" if speeds else "–"
    report.add(
        "The road of the example program `VyxHLRHiddenLines` (`examples/hiddenlines`), timed "
        "per mesh by `VyxHLRMeshBench` on the sample meshes of Debian's `libcgal-demo` "
        "(`data/meshes`, fetched when the benchmarks run; none is committed): the five largest "
        "that draw (read, weld, at most two faces an edge, no degenerate triangle) and the "
        "ones nearest 1,000, 4,000 and 16,000 triangles, for the growth. Every figure is per "
        "triangle of the welded mesh, the median of three runs. The adjacency is the "
        "example's: each triangle's three edges looked up by their integer key "
        "(`VyxHLREdgeKey`), an edge record attached when absent; the table as the example "
        "sizes it (a bucket for four edges expected), and sized for its edges (a bucket an "
        "edge); the peers by `try_emplace` after `reserve` of the edges expected. Twin "
        "lookups: each triangle's three edges looked up, the face across each read.",
        "",
        "Headline, geometric means over the meshes of this run:",
        "",
        f"- building the adjacency: `{STD}` takes {fmt(build_std, 2)}× the time of `{LINKER}` "
        f"as the example sizes it, {fmt(sized_std, 2)}× that of the table sized for its "
        f"edges; `{LINKER}` takes {fmt(build_absl, 2)}× the time of `{ABSL}`;",
        f"- twin lookups: `{LINKER}` takes {fmt(twin_std, 2)}× the time of `{STD}` as the "
        f"example sizes it (chains of about four records), {fmt(twin_sized, 2)}× sized for "
        "its edges;",
        f"- reading: {read_speeds} MB/s from the bytes in memory;",
        f"- one view's temporaries: the arena takes {fmt(arena, 2)}× the time of `malloc`/"
        f"`free`, {fmt(100 * (geometric_mean(shares) or 0), 1)} % of the whole view's time;",
        f"- growth, time = c · triangles^k over these meshes: k = {fmt(view_k, 2)} for the "
        f"whole view, {fmt(linear_k, 2)} for welding, adjacency and classification, "
        f"{fmt(visibility_k, 2)} for the visibility search, which follows the candidates "
        "(the feature edges times the triangles each one meets in the grid) rather than the "
        f"triangle count{visibility_model}.",
        "",
        "### The whole view",
        "",
        "`VyxHLRDrawHiddenLines` and the SVG text, from the mesh as read (welding included), "
        "view direction (1, 1, 1), crease angle 30°. The phases are one view's times per "
        "triangle; *candidates* are the triangles met per feature edge in the screen grid's "
        "cells; *arena* the bytes one view takes from its arena per triangle.",
        "",
        "| mesh | triangles | feature edges | view ms | ns / triangle | weld | adjacency | "
        "classify | visibility | candidates / feature edge | visibility ns / candidate | "
        "cell entries / triangle | arena B / triangle |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    )
    for mesh in meshes:
        view = views[mesh]
        triangles = view.get("triangles", 0)
        report.add(
            f"| {mesh} | {triangles:,.0f} | {view.get('feature_edges', 0):,.0f} | "
            f"{fmt(view['ns'] * triangles / 1e6, 2)} | {fmt(view['ns'])} | "
            f"{fmt(view.get('weld_ns'))} | {fmt(view.get('adjacency_ns'))} | "
            f"{fmt(view.get('classify_ns'))} | {fmt(view.get('visibility_ns'))} | "
            f"{fmt(view.get('candidates_per_feature_edge'))} | "
            f"{fmt(visibility_per_candidate(mesh))} | "
            f"{fmt(view.get('cell_entries_per_triangle'))} | "
            f"{fmt(view.get('arena_bytes_per_triangle'))} |"
        )
    report.add("")

    reads = {mesh: report.results.get(f"mesh/read/{mesh}") for mesh in meshes}
    if any(reads.values()):
        report.add(
            "### Reading",
            "",
            "`VyxHLRReadMeshBytes` on the file's bytes already in memory (no file system), "
            "into a mesh kept from one run to the next.",
            "",
            "| mesh | format | MB | ms | MB/s | ns / triangle |",
            "|---|---|---:|---:|---:|---:|",
        )
        for mesh in meshes:
            read = reads[mesh]
            if read is None:
                continue
            triangles = read.get("triangles", 0)
            megabytes = read.get("file_bytes", 0) / 1e6
            milliseconds = read["ns"] * triangles / 1e6
            report.add(
                f"| {mesh} | {read.get('label', '')} | {fmt(megabytes, 2)} | "
                f"{fmt(milliseconds, 2)} | {fmt(ratio(megabytes * 1e3, milliseconds), 0)} | "
                f"{fmt(read['ns'])} |"
            )
        report.add("")

    for what, title, note in (
        (
            "adjacency",
            "Building the edge-to-face adjacency (ns per triangle)",
            "Construction and filling timed, not the destruction. *B / edge*: what the system "
            "allocator holds for the filled table per edge (`mallinfo2`; the edge records, "
            "the same for all, not counted).",
        ),
        ("twin", "Twin lookups (ns per triangle, three lookups)", ""),
    ):
        report.add(f"### {title}", "")
        if note:
            report.add(note, "")
        header = " | ".join(MESH_TABLE_TEXT[table] + " ns" for table in MESH_TABLES)
        extra = " held B / edge: table / sized / std / absl |" if what == "adjacency" else ""
        report.add(
            f"| mesh | triangles | {header} | table / std | sized / std | table / absl |" + extra,
            "|---|---:|" + "---:|" * (len(MESH_TABLES) + 3) + ("---|" if extra else ""),
        )
        for mesh in meshes:
            cells = [ns(what, table, mesh) for table in MESH_TABLES]
            line = (
                f"| {mesh} | {views[mesh].get('triangles', 0):,.0f} | "
                + " | ".join(fmt(cell) for cell in cells)
                + f" | {fmt(ratio(cells[0], cells[2]), 2)}× | {fmt(ratio(cells[1], cells[2]), 2)}× "
                f"| {fmt(ratio(cells[0], cells[3]), 2)}× |"
            )
            if extra:
                held = [
                    report.counter(f"mesh/adjacency/{table}/{mesh}", "table_bytes_per_edge")
                    for table in MESH_TABLES
                ]
                line += " " + " / ".join(fmt(value) for value in held) + " |"
            report.add(line)
        report.add("")

    report.add(
        "### One view's temporaries",
        "",
        "Per iteration, one view's buffers taken and given back: those the example's view "
        "asks of its arena (recorded from one view of that mesh: projected vertices, the "
        "grid's cells and entries, per-triangle stamps and intervals), then per feature edge "
        "a candidate list (4 bytes a candidate, the view's mean count spread from half to one "
        "and a half times it) and an interval list (16 bytes for every other candidate), as a "
        "module that keeps those per edge would take them. The first word of each is "
        "written. `VyxHLRMemoryManager::GiveBuffer` for each and one `Reset`, against "
        "`malloc` for each and `free` for each, newest first. The stand-in kernel's "
        "temporary array is a `malloc` with a header of its own, so the arena costs "
        "`malloc` and its bookkeeping over it; what it gives the view is one `Reset` for "
        "every buffer, also when a raise leaves the view.",
        "",
        "| mesh | buffers | arena µs | malloc/free µs | arena / malloc | arena / whole view |",
        "|---|---:|---:|---:|---:|---:|",
    )
    for mesh, share in zip(meshes, shares):
        triangles = views[mesh].get("triangles", 0)
        own = ns("arena", "VyxHLRMemoryManager", mesh)
        peer = ns("arena", "malloc_free", mesh)
        buffers = report.counter(f"mesh/arena/VyxHLRMemoryManager/{mesh}", "buffers")
        report.add(
            f"| {mesh} | {fmt(buffers, 0)} | "
            f"{fmt(None if own is None else own * triangles / 1e3)} | "
            f"{fmt(None if peer is None else peer * triangles / 1e3)} | "
            f"{fmt(ratio(own, peer), 2)}× | {fmt(None if share is None else 100 * share, 1)} % |"
        )
    report.add("")


def run_gnuplot(gnuplot, script, data):
    with tempfile.TemporaryDirectory() as folder:
        for name, rows in data.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as stream:
                for row in rows:
                    stream.write(" ".join(str(value) for value in row) + "\n")
                stream.write("\n")
        subprocess.run([gnuplot], input=script, text=True, check=True, cwd=folder)


def ratio_chart(report, gnuplot, path):
    data, plots_build, plots_hit = {}, [], []
    for keys in KEYS:
        for sizing in SIZINGS:
            build_rows, hit_rows = [], []
            for size in report.sizes:
                build = report.table_figures("build", keys, sizing, size)
                hit = report.table_figures("hit", keys, sizing, size)
                if ratio(build[STD], build[LINKER]):
                    build_rows.append((size, ratio(build[STD], build[LINKER])))
                if ratio(hit[LINKER], hit[STD]):
                    hit_rows.append((size, ratio(hit[LINKER], hit[STD])))
            label = f"{KEY_TEXT[keys]}, {sizing}"
            data[f"build_{keys}_{sizing}.dat"] = build_rows
            data[f"hit_{keys}_{sizing}.dat"] = hit_rows
            plots_build.append(
                f"'build_{keys}_{sizing}.dat' using 1:2 with linespoints " f"title '{label}'"
            )
            plots_hit.append(
                f"'hit_{keys}_{sizing}.dat' using 1:2 with linespoints " f"title '{label}'"
            )
    script = f"""
set terminal pngcairo size 1400,560 font ',10' noenhanced
set output '{path}'
set multiplot layout 1,2 title '{LINKER} against {STD}, same run'
set logscale x
set format x '1e%L'
set xrange [500:20000000]
set xlabel 'associations'
set grid
set key top right
set title 'building: {STD} time / {LINKER} time (higher is better)'
set ylabel 'speed-up'
set yrange [0:*]
plot 1 with lines dashtype 3 lc rgb 'gray' title 'same time', \\
     {", ".join(plots_build)}
set title 'hit lookup: {LINKER} time / {STD}::find time (lower is better)'
set ylabel 'time ratio'
plot 1 with lines dashtype 3 lc rgb 'gray' title 'same time', \\
     {", ".join(plots_hit)}
unset multiplot
"""
    run_gnuplot(gnuplot, script, data)
    return True


def load_chart(report, gnuplot, path):
    rows = [row for row in report.sweep_rows() if row[1] and row[3]]
    if not rows:
        return False
    data = {"sweep.dat": [(load, ns, peer, count) for count, load, ns, peer in rows]}
    script = f"""
set terminal pngcairo size 1400,560 font ',10' noenhanced
set output '{path}'
set multiplot layout 1,2 title 'hit lookups in a default {LINKER} across its growth steps \
(shuffled pointer keys)'
set grid
set title 'time per hit lookup against associations'
set logscale x
set format x '1e%L'
set xlabel 'associations'
set ylabel 'ns'
set y2label 'records per bucket'
set y2tics
set ytics nomirror
set key top left
plot 'sweep.dat' using 4:2 with linespoints title '{LINKER}', \\
     'sweep.dat' using 4:3 with linespoints title '{STD}', \\
     'sweep.dat' using 4:1 axes x1y2 with steps dashtype 2 title 'load of {LINKER} (right)'
unset logscale x
unset y2tics
unset y2label
set format x '%g'
set title 'time ratio to {STD}::find at the same size, against load per bucket'
set xlabel 'records per bucket of {LINKER}'
set ylabel '{LINKER} / {STD}'
set key top left
plot 'sweep.dat' using 1:($2/$3) with points pt 7 title 'one table size', \\
     1 with lines dashtype 3 lc rgb 'gray' title 'same time'
unset multiplot
"""
    run_gnuplot(gnuplot, script, data)
    return True


def arena_chart(report, gnuplot, path):
    rows = []
    labels = {
        "VyxHLRMemoryManager": "VyxHLRMemoryManager",
        "kernel_arrays": "bare kernel calls",
        "malloc_free": "malloc/free",
        "pmr_monotonic": "pmr monotonic",
    }
    for variant, label in labels.items():
        small = report.arena_figures("small")[variant]
        large = report.arena_figures("large")[variant]
        if small is None or large is None:
            return False
        rows.append((label, small, large))
    data = {"arena.dat": [(f'"{name}"', small, large) for name, small, large in rows]}
    script = f"""
set terminal pngcairo size 1000,480 font ',10' noenhanced
set output '{path}'
set title 'buffers drawn then given back at once: ns per buffer (lower is better)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set grid ytics
set ylabel 'ns per buffer (log)'
set key top left
plot 'arena.dat' using 2:xtic(1) title 'small (8 to 64 bytes, batches of 1000)', \\
     '' using 3 title 'large (4 KiB, batches of 100)'
"""
    run_gnuplot(gnuplot, script, data)
    return True


def load_average():
    """The system's load averages over 1, 5 and 15 minutes, or None where unknown."""
    try:
        return os.getloadavg()
    except (AttributeError, OSError):
        return None


def record_load(path):
    """Writes the time and the load averages now, for the report of the run that follows."""
    with open(path, "w", encoding="utf-8") as stream:
        json.dump({"time": time.time(), "load": load_average()}, stream)


def load_text(averages):
    return "unknown" if averages is None else " / ".join(f"{value:.2f}" for value in averages)


def run_lines(start_file):
    """The load of the machine over the run: at its start (recorded by --record-load before
    the first program) and now, at its end."""
    start = None
    if start_file and os.path.exists(start_file):
        with open(start_file, encoding="utf-8") as stream:
            start = json.load(stream)
    end = load_average()
    if start is None:
        return [f"- Load average (1 / 5 / 15 minutes) at the end of the run: {load_text(end)}"]
    minutes = round((time.time() - start["time"]) / 60)
    return [
        f"- Load average (1 / 5 / 15 minutes): {load_text(start['load'])} at the start of "
        f"the run, {load_text(end)} at its end, {minutes} minute{'' if minutes == 1 else 's'} later"
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--record-load", metavar="PATH", help="only write the load now to PATH")
    parser.add_argument("--load-start", metavar="PATH", default="")
    parser.add_argument("--out")
    parser.add_argument("--gnuplot", default="")
    parser.add_argument("--compiler", default="unknown")
    parser.add_argument("--flags", default="")
    parser.add_argument("--build-type", default="")
    parser.add_argument("--hardened", action="append", default=[], metavar="RESULT.json")
    parser.add_argument("--unhardened", action="append", default=[], metavar="RESULT.json")
    parser.add_argument("results", nargs="*")
    arguments = parser.parse_args()
    if arguments.record_load:
        record_load(arguments.record_load)
        return
    if not arguments.out or not arguments.results:
        parser.error("--out and at least one RESULT.json are required")

    results, context = load_results(arguments.results)
    report = Report(results)
    folder = os.path.dirname(os.path.abspath(arguments.out))
    os.makedirs(folder, exist_ok=True)
    charts = {
        "ratios": "benchmarks-ratios.png",
        "load": "benchmarks-load.png",
        "arena": "benchmarks-arena.png",
    }
    made = {}
    gnuplot = arguments.gnuplot
    if not gnuplot or gnuplot.endswith("-NOTFOUND") or not shutil.which(gnuplot):
        arguments.gnuplot = ""
        for name in charts.values():
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
    if arguments.gnuplot:
        made["ratios"] = ratio_chart(
            report, arguments.gnuplot, os.path.join(folder, charts["ratios"])
        )
        made["load"] = load_chart(report, arguments.gnuplot, os.path.join(folder, charts["load"]))
        made["arena"] = arena_chart(
            report, arguments.gnuplot, os.path.join(folder, charts["arena"])
        )

    caches = ", ".join(
        f"L{cache['level']} {cache['type'].lower()} {cache['size'] // 1024} KiB"
        for cache in context.get("caches", [])
    )
    report.add(
        "# Benchmarks",
        "",
        "Generated by `bench/make_report.py` from the JSON of the programs under `bench/` "
        "(`cmake --workflow --preset bench`, copied here by the target `update_benchmark_report`). "
        f"All figures come from one run, of {context.get('date', '?')[:10]}, on one machine "
        "([The run](#the-run) says which, and how it measures); "
        "compare ratios, not absolute times, across machines.",
        "",
    )
    notes, notes_title = read_notes()
    summary_section(report, notes_title)
    report.add(
        "## The run",
        "",
        f"- Date: {context.get('date', '?')}",
        f"- Machine: {cpu_model()}, {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz; {caches}",
        *run_lines(arguments.load_start),
        f"- System: {platform.system()} {platform.release()}",
        f"- Compiler: {arguments.compiler}, {arguments.build_type} flags "
        f"`{arguments.flags.strip()}` (no `-march=native`); the module is the shared library "
        "users link",
        f"- Google Benchmark library build: {context.get('library_build_type', '?')} "
        "(Debian's package; it only runs the loops)",
        "- Charts: "
        + (
            f"drawn by {gnuplot_version(arguments.gnuplot)} (pngcairo)"
            if any(made.values())
            else "none (no gnuplot found)"
        ),
        "",
        "Method. Every figure is per operation in nanoseconds, the median of three runs (builds "
        "of more than 10^5 associations run once; the arena's batches five times). Building "
        "times the construction and every "
        "association, not the destruction, after one untimed build and release of the same "
        "table. Pointer keys are addresses of 32-byte objects "
        "allocated one by one (every other one is associated; the ones in between are the "
        "missed keys); in allocation order they are associated and looked up in that order, "
        "shuffled they are associated in one random order and looked up in another. Integer "
        "keys are 1..N, associated and looked up in two random orders; missed keys are N+1..2N. "
        f"Default tables: `{LINKER}()` for pointer keys and `{LINKER}(97, 0)` for integer keys "
        "(97 buckets, blocks of 97; the flag 0 hashes a key by its low 32 bits, where the "
        "pointer-key hash would drop the three low bits that tell small integers apart), the "
        f"peers default-constructed. Sized tables: `{LINKER}(N)` and `{LINKER}(N, 0)` "
        "(GetGoodSize(N) buckets, blocks of 300), the peers after "
        "`reserve(N)`. The peers are keyed by `void*` or `std::int64_t` with their default "
        "hashes and use `insert_or_assign` and `find`. *load* is records per bucket for the "
        "table (associations / buckets), the load factor for the peers. The programs keep "
        "freed memory in the process (glibc's `mallopt`: no trimming, mapped allocations only "
        "above 32 MiB), so that a large build or a batch of large buffers measures the "
        "container, not the page faults of memory the allocator gave back to the system.",
        "",
    )
    if made.get("ratios"):
        report.add(f"![ratios]({charts['ratios']})", "")
    report.add("## Association table", "")
    report.timing_table("build", "Building (ns per association)", True)
    report.timing_table("hit", "Successful lookups (ns per lookup)", False)
    report.timing_table("miss", "Missed lookups (ns per lookup)", False)

    sweep = report.sweep_rows()
    if sweep:
        report.add(
            "### Lookup time against load per bucket",
            "",
            f"A default `{LINKER}` grows to about three times its buckets once it holds more "
            "than five records per bucket (tested when a block is full), so its load runs "
            "from about 1.7 just after a growth to just over 5 just before the next. Each "
            "growth step is measured just after the growth, half-way and just before the "
            f"next, with `{STD}` at the same sizes; the ratio isolates the longer chains "
            "from the cache effects that both tables see as they grow.",
            "",
        )
        if made.get("load"):
            report.add(f"![load]({charts['load']})", "")
        report.add(
            f"| associations | load | {LINKER} ns | {STD} ns | time / std |",
            "|---:|---:|---:|---:|---:|",
        )
        for count, load, ns, peer in sweep:
            report.add(
                f"| {count:,} | {fmt(load, 2)} | {fmt(ns)} | {fmt(peer)} | "
                f"{fmt(ratio(ns, peer), 2)}× |"
            )
        report.add("")

    rows = report.footprint_rows()
    if rows:
        report.add(
            "### Bytes held per association",
            "",
            f"Two counts, integer keys (`{LINKER}(97, 0)` and `{LINKER}(N, 0)`). *Asked*: "
            "bytes asked of the global `operator new` "
            "and still held once the table is filled, counted by a replaced global "
            "`operator new` (`VyxHLRObjectLinkerFootprint`, which also sees the module's "
            "own allocations), with the live allocations per association. *Held*: what "
            "the system allocator holds for the filled table, its per-allocation header "
            "and rounding included (glibc's `mallinfo2`, heap and mapped blocks, measured "
            "around the timed "
            "builds); this is the memory a table really costs, and what weighs on a table "
            "that allocates once per association.",
            "",
            f"| table | associations | held: {LINKER} / {STD} / {ABSL} B | held: table / "
            f"std | asked: {LINKER} / {STD} / {ABSL} B | asked: table / std | "
            "allocations per association |",
            "|---|---:|---|---:|---|---:|---|",
        )
        for sizing, size, figure in rows:
            tables = (LINKER, STD, ABSL)
            held = " / ".join(fmt(figure[table]["held"]) for table in tables)
            asked = " / ".join(fmt(figure[table]["asked"]) for table in tables)
            allocations = " / ".join(f"{figure[table]['allocations']:.4f}" for table in tables)
            report.add(
                f"| {sizing} | {size:,} | {held} | "
                f"{fmt(ratio(figure[LINKER]['held'], figure[STD]['held']), 2)}× | {asked} | "
                f"{fmt(ratio(figure[LINKER]['asked'], figure[STD]['asked']), 2)}× | "
                f"{allocations} |"
            )
        report.add("")

    if report.arena_figures("small")["VyxHLRMemoryManager"] is not None:
        report.add(
            "## Buffer arena",
            "",
            "One iteration draws a batch of buffers, writes the first word of each, and "
            "gives the whole batch back: `VyxHLRMemoryManager::GiveBuffer` then `Reset`; "
            "the same kernel temporary-array calls made directly (the arrays and their "
            "counts kept in vectors, given back newest first, as `Reset` does); `malloc` "
            "and `free` per buffer; `std::pmr::monotonic_buffer_resource` then `release`. "
            "Small buffers are 1000 sizes drawn from 8 to 64 bytes, large ones 100 of "
            "4 KiB. The stand-in kernel's event records are off, as they are unless a "
            "test turns them on (`VyxMathTestSupport::SetRecording`). With them off and no "
            "fault planned it takes no lock: an array is one `malloc` with a 16-byte header "
            "in front (its count and a tag, checked when it is given back), one `free`, and "
            "a relaxed atomic count each way in one of 64 counter sets of their own cache "
            "line, chosen by the calling thread's id. The `malloc` and `free` are most of "
            "the time of both the arena and the bare calls.",
            "",
        )
        if made.get("arena"):
            report.add(f"![arena]({charts['arena']})", "")
        report.add(
            "The overhead column comes from a paired run that draws and gives back one "
            "batch through the arena and one through the bare calls in turn, so that both "
            "see the same state of the machine; the other columns are separate runs.",
            "",
            "| buffers | arena ns | bare kernel calls ns | arena overhead (paired) | "
            "malloc/free ns | pmr monotonic ns |",
            "|---|---:|---:|---:|---:|---:|",
        )
        for batch in ("small", "large"):
            figures = report.arena_figures(batch)
            report.add(
                f"| {batch} | {fmt(figures['VyxHLRMemoryManager'])} | "
                f"{fmt(figures['kernel_arrays'])} | "
                f"{signed_percent(report.arena_overhead(batch))} | "
                f"{fmt(figures['malloc_free'])} | {fmt(figures['pmr_monotonic'])} |"
            )
        report.add("")
        stand_in_section(report)

    hardening_section(report, arguments.hardened, arguments.unhardened)
    mesh_section(report)

    if notes:
        report.add(notes, "")

    with open(arguments.out, "w", encoding="utf-8") as stream:
        stream.write("\n".join(report.lines))


if __name__ == "__main__":
    main()
