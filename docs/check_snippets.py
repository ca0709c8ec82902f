#!/usr/bin/env python3
"""Fails when a document shows C++ that the example client does not run.

Every ```cpp block of the given documents must stand, line for line (leading
white space aside), in the given source file, where the example client
compiles and runs it.

Usage: check_snippets.py SOURCE DOCUMENT...
"""
import re
import sys

BLOCK = re.compile(r"^```cpp\n(.*?)^```", re.MULTILINE | re.DOTALL)


def lines_of(text):
    return [line.strip() for line in text.splitlines() if line.strip()]


def contains(haystack, needle):
    width = len(needle)
    return any(haystack[i : i + width] == needle for i in range(len(haystack) - width + 1))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as source:
        code = lines_of(source.read())
    missing = 0
    checked = 0
    for document in argv[2:]:
        with open(document, encoding="utf-8") as text:
            for block in BLOCK.findall(text.read()):
                checked += 1
                if not contains(code, lines_of(block)):
                    missing += 1
                    print(f"{document}: this snippet is not in {argv[1]}:")
                    print(block)
    print(f"{checked - missing} passed, {missing} failed")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
