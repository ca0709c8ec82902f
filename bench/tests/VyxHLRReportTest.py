#!/usr/bin/env python3
"""The report step of the benchmarks (make_report.py) on a canned run, with and without gnuplot.

Usage: VyxHLRReportTest.py --script make_report.py --results RUN.json --work FOLDER
                           (--gnuplot PATH | --no-gnuplot)

RUN.json is a small benchmark run kept beside this file (the medians of one short run of
the three programs), so that the step is checked in a second, without running a benchmark.
With --no-gnuplot, the values that stand for a missing gnuplot (empty, CMake's NOTFOUND,
a path that is no program) must each give the report without charts, and take away the
charts an earlier run left; with --gnuplot, the report must link charts that gnuplot drew.
"""

import argparse
import os
import subprocess
import sys

CHARTS = ("benchmarks-ratios.png", "benchmarks-load.png", "benchmarks-arena.png")
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def make_report(arguments, folder, gnuplot):
    """Runs the report step into folder; returns the report's text."""
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "benchmarks.md")
    result = subprocess.run(
        [sys.executable, arguments.script, "--gnuplot", gnuplot, "--out", out, arguments.results],
        capture_output=True,
        text=True,
        check=False,
    )
    if result.returncode != 0:
        raise AssertionError(
            f"make_report.py --gnuplot {gnuplot!r} failed ({result.returncode}):\n"
            f"{result.stdout}{result.stderr}"
        )
    with open(out, encoding="utf-8") as stream:
        return stream.read()


def check_common(text, what):
    # The canned run's tables are all there, whatever the charts.
    for heading in ("# Benchmarks", "## The run"):
        if heading not in text:
            raise AssertionError(f"{what}: the report lacks {heading!r}")
    if "VyxHLRObjectLinker" not in text or "VyxHLRMemoryManager" not in text:
        raise AssertionError(f"{what}: the report lacks the families' figures")


def without_gnuplot(arguments):
    for case, gnuplot in (
        ("empty", ""),
        ("not found by CMake", "VYXHLR_GNUPLOT-NOTFOUND"),
        ("no such program", os.path.join(arguments.work, "no-such-gnuplot")),
    ):
        folder = os.path.join(arguments.work, "without-" + case.replace(" ", "-"))
        os.makedirs(folder, exist_ok=True)
        # A chart of an earlier run, which update_benchmark_report would copy.
        stale = os.path.join(folder, CHARTS[0])
        with open(stale, "wb") as stream:
            stream.write(PNG_MAGIC)
        text = make_report(arguments, folder, gnuplot)
        what = f"without gnuplot ({case})"
        check_common(text, what)
        if "- Charts: none (no gnuplot found)" not in text:
            raise AssertionError(f"{what}: the report does not say that it has no charts")
        if ".png" in text:
            raise AssertionError(f"{what}: the report links a chart")
        left = [name for name in CHARTS if os.path.exists(os.path.join(folder, name))]
        if left:
            raise AssertionError(f"{what}: charts left beside the report: {left}")
        print(f"ok: {what}")


def with_gnuplot(arguments):
    folder = os.path.join(arguments.work, "with-gnuplot")
    for name in CHARTS:
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    text = make_report(arguments, folder, arguments.gnuplot)
    check_common(text, "with gnuplot")
    if "- Charts: drawn by gnuplot" not in text:
        raise AssertionError("with gnuplot: the report does not name gnuplot as the charts' source")
    linked = [name for name in CHARTS if f"]({name})" in text]
    if not linked:
        raise AssertionError("with gnuplot: the report links no chart")
    for name in linked:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            raise AssertionError(f"with gnuplot: {name} is linked but was not drawn")
        with open(path, "rb") as stream:
            if stream.read(len(PNG_MAGIC)) != PNG_MAGIC:
                raise AssertionError(f"with gnuplot: {name} is no PNG image")
    print(f"ok: with gnuplot, charts {', '.join(linked)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--work", required=True)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--gnuplot")
    mode.add_argument("--no-gnuplot", action="store_true")
    arguments = parser.parse_args()
    try:
        if arguments.no_gnuplot:
            without_gnuplot(arguments)
        else:
            with_gnuplot(arguments)
    except AssertionError as error:
        print(f"FAILED: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
