#!/usr/bin/env python3
"""Fails when the options page names other presets than CMakePresets.json sets an option in.

Every table of the options page whose second column is "Presets that set it" is read
row by row: the options in backticks in the first column, and in the second either
"none" or "VALUE: `preset`, `preset`; VALUE: ..." (remarks in parentheses aside). The
presets file is read as CMake reads it: each visible configure preset with the cache
variables it inherits (the first parent that sets one wins) and its own, and those that
its toolchain file sets in the cache. Both ways must agree, and every VYXHLR_ variable
that a preset sets must have its row.

Usage: check_option_presets.py PRESETS.json OPTIONS.md
"""
import json
import os
import re
import sys

SIBLINGS = ("VyxMathematics", "VyxSysMultiThreading", "VyxTechTools")
TOOLCHAIN_CACHE = re.compile(r"^\s*set\(\s*(\w+)\s+(\S+)\s+CACHE\b", re.MULTILINE)


def value_text(value):
    if isinstance(value, dict):
        value = value.get("value", "")
    text = str(value)
    return text.upper() if text.upper() in ("ON", "OFF") else text


def preset_variables(presets_path):
    """{preset: {variable: value}} for every visible configure preset."""
    with open(presets_path, encoding="utf-8") as stream:
        presets = {preset["name"]: preset for preset in json.load(stream)["configurePresets"]}
    source_dir = os.path.dirname(os.path.abspath(presets_path))
    resolved = {}

    def resolve(name):
        if name in resolved:
            return resolved[name]
        preset = presets[name]
        parents = preset.get("inherits", [])
        if isinstance(parents, str):
            parents = [parents]
        variables, toolchain = {}, preset.get("toolchainFile")
        for parent in reversed(parents):
            parent_variables, parent_toolchain = resolve(parent)
            variables.update(parent_variables)
            toolchain = toolchain or parent_toolchain
        variables.update(
            {key: value_text(value) for key, value in preset.get("cacheVariables", {}).items()}
        )
        resolved[name] = (variables, toolchain)
        return resolved[name]

    result = {}
    for name, preset in presets.items():
        if preset.get("hidden"):
            continue
        variables, toolchain = resolve(name)
        variables = dict(variables)
        if toolchain:
            path = toolchain.replace("${sourceDir}", source_dir)
            with open(path, encoding="utf-8") as stream:
                for variable, value in TOOLCHAIN_CACHE.findall(stream.read()):
                    variables.setdefault(variable, value_text(value))
        result[name] = variables
    return result


def documented_rows(options_path):
    """[(line number, [option], {value: {preset}} or None for "none")]."""
    rows, in_table = [], False
    with open(options_path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            if not line.startswith("|"):
                in_table = False
                continue
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if len(cells) >= 2 and cells[1] == "Presets that set it":
                in_table = True
                continue
            if not in_table or set(cells[0]) <= set("-: "):
                continue
            names = []
            for name in re.findall(r"`([^`]+)`", cells[0]):
                names += (
                    [name.replace("<Name>", sibling) for sibling in SIBLINGS]
                    if "<Name>" in name
                    else [name]
                )
            column = re.sub(r"\([^)]*\)", "", cells[1]).strip()
            if column == "none":
                rows.append((number, names, None))
                continue
            values = {}
            for part in column.split(";"):
                value, _, presets = part.partition(":")
                values[value.strip()] = set(re.findall(r"`([^`]+)`", presets))
            rows.append((number, names, values))
    return rows


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    actual = preset_variables(argv[1])
    problems, documented = [], set()
    for number, names, values in documented_rows(argv[2]):
        for name in names:
            documented.add(name)
            setting = {}
            for preset, variables in actual.items():
                if name in variables:
                    setting.setdefault(variables[name], set()).add(preset)
            if (values or {}) != setting:
                shown = "; ".join(
                    f"{value}: {', '.join(sorted(presets))}"
                    for value, presets in sorted(setting.items())
                )
                problems.append(
                    f"{argv[2]}:{number}: {name}: the presets set it as '{shown or 'none'}'"
                )
    for preset, variables in sorted(actual.items()):
        for name in sorted(variables):
            if name.startswith("VYXHLR_") and name not in documented:
                problems.append(f"{argv[2]}: no row for {name}, which preset {preset} sets")
    for problem in problems:
        print(problem)
    print(f"{len(documented)} options checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
