#!/usr/bin/env python3
"""Fails when the building guide's map of the repository leaves a folder out.

Each row of the table under "## Repository layout" names a folder in backticks in its
first cell, and in its second the folders beneath it, relative to it, in backticks
(`support/msvc/`); a part in angle brackets stands for any one folder (`<Name>/src/`).
Every folder of the source tree that holds a file must be named so, or lie inside a
folder that a pattern ending in a wildcard names (`corpus/<harness>/`). Build trees
(a folder with a CMakeCache.txt) and hidden folders but .ci are left out.

Usage: check_tree_map.py SOURCE_DIR GUIDE.md
"""
import os
import re
import sys


def folders(root):
    """The source tree's folders that hold a file, relative to root, with a trailing /."""
    found = set()
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [
            name
            for name in subfolders
            if (not name.startswith(".") or name == ".ci")
            and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt"))
        ]
        relative = os.path.relpath(folder, root)
        if files and relative != ".":
            found.add(relative.replace(os.sep, "/") + "/")
    return found


def map_patterns(guide):
    """Regular expressions of the folders the map names; a wildcard names what is inside."""
    with open(guide, encoding="utf-8") as stream:
        text = stream.read()
    section = text.split("## Repository layout", 1)[1].split("\n## ", 1)[0]
    patterns = []
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue
        top = cells[0].strip("`")
        names = [top] + [top + name for name in re.findall(r"`([^`]+/)`", cells[1])]
        for name in names:
            pattern = re.escape(name).replace(r"\<", "<").replace(r"\>", ">")
            pattern = re.sub(r"<[^>]+>", "[^/]+", pattern)
            if name.endswith(">/"):
                pattern += ".*"
            patterns.append(re.compile(pattern + "$"))
    return patterns


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    patterns = map_patterns(argv[2])
    missing = sorted(
        folder
        for folder in folders(argv[1])
        if not any(pattern.match(folder) for pattern in patterns)
    )
    for folder in missing:
        print(f"{argv[2]}: the repository layout does not name {folder}")
    print(f"{len(missing)} folders missing from the map")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
