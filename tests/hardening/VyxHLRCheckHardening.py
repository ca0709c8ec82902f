"""Checks built modules for the hardening marks a vendor's binary scanner looks
for, and fails on any that is missing.

    VyxHLRCheckHardening.py [--readelf PATH] [--objdump PATH] [--readobj PATH]
                            --require PROPERTY[,PROPERTY...] BINARY...

A BINARY argument may hold several paths separated by ";" (a CMake list, as
$<TARGET_OBJECTS:...> gives a target's objects). Every binary must carry every
required PROPERTY; each is read from the binary
with the toolchain's own readers, never assumed from the flags:

ELF (readelf; a module, a program or an object file):
  relro            a GNU_RELRO segment: what the loader makes read-only once
                   the relocations are done;
  bind-now         DT_FLAGS BIND_NOW or DT_FLAGS_1 NOW: every symbol bound at
                   load, so that the whole GOT lies in the RELRO segment;
  noexec-stack     a GNU_STACK segment without the execute flag (without one
                   the loader makes the stack executable);
  stack-protector  __stack_chk_fail imported: a canary-checking function is in
                   the module;
  fortify          a glibc checked variant (__memcpy_chk, __strncat_chk, ...)
                   imported;
  cet              the IBT and SHSTK marks in .note.gnu.property.
PE (a DLL or a program):
  dynamic-base     DllCharacteristics DYNAMIC_BASE (ASLR; objdump or readobj);
  high-entropy-va  DllCharacteristics HIGH_ENTROPY_VA and an image base above
                   4 GiB, without which 64-bit ASLR has no room;
  nx-compat        DllCharacteristics NX_COMPAT (DEP);
  stack-protector  with objdump (MinGW): libssp's __stack_chk_fail in the
                   symbol table and no libssp DLL imported (it is linked in);
                   with readobj (MSVC): the /GS cookie named in the load
                   configuration, where the loader gives it its random value;
  guard-cf         DllCharacteristics GUARD_CF, and the load configuration's
                   GuardFlags CF_INSTRUMENTED and CF_FUNCTION_TABLE_PRESENT
                   with a check function (readobj);
  cet-compat       IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT in the extended DLL
                   characteristics of the debug directory (readobj).

Prints one line per binary and property, then exits 0 when all are present,
1 when any is missing, 2 on a usage error or a reader that failed.
"""

import argparse
import re
import subprocess
import sys

ELF_PROPERTIES = ("relro", "bind-now", "noexec-stack", "stack-protector", "fortify", "cet")
PE_PROPERTIES = (
    "dynamic-base",
    "high-entropy-va",
    "nx-compat",
    "stack-protector",
    "guard-cf",
    "cet-compat",
)

# IMAGE_DLLCHARACTERISTICS_* bits of the optional header.
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
GUARD_CF = 0x4000
# IMAGE_GUARD_* bits of the load configuration's GuardFlags.
CF_INSTRUMENTED = 0x00000100
CF_FUNCTION_TABLE_PRESENT = 0x00000400
FOUR_GIB = 1 << 32


class ReaderError(Exception):
    pass


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise ReaderError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def is_elf(path):
    with open(path, "rb") as stream:
        return stream.read(4) == b"\x7fELF"


def elf_properties(readelf, path):
    """property -> (present, what was seen) for an ELF file."""
    segments = run([readelf, "--program-headers", "--wide", path])
    dynamic = run([readelf, "--dynamic", "--wide", path])
    symbols = run([readelf, "--dyn-syms", "--wide", path])
    if "no dynamic symbols" in symbols.lower() or not symbols.strip():
        # An object file: its own symbol table holds what it calls.
        symbols = run([readelf, "--syms", "--wide", path])
    notes = run([readelf, "--notes", "--wide", path])

    stack = re.search(r"^\s*GNU_STACK\s+(?:\S+\s+){5}(.+?)\s+0x[0-9a-f]+\s*$", segments, re.M)
    flags = [line for line in dynamic.splitlines() if re.search(r"\((FLAGS|FLAGS_1)\)", line)]
    undefined = set()
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            undefined.add(fields[7].split("@")[0])
    checked = sorted(
        name
        for name in undefined
        if re.fullmatch(r"__\w+_chk", name) and name != "__stack_chk_fail"
    )
    features = re.findall(r"x86 feature:\s*(.*)", notes)
    feature_names = {name.strip() for line in features for name in line.split(",")}

    bind_now = any("BIND_NOW" in line or re.search(r"Flags:.*\bNOW\b", line) for line in flags)
    return {
        "relro": (re.search(r"^\s*GNU_RELRO\s", segments, re.M) is not None, "GNU_RELRO segment"),
        "bind-now": (bind_now, "; ".join(line.strip() for line in flags) or "no DT_FLAGS"),
        "noexec-stack": (
            stack is not None and "E" not in stack.group(1),
            f"GNU_STACK {stack.group(1).strip()}" if stack else "no GNU_STACK segment",
        ),
        "stack-protector": ("__stack_chk_fail" in undefined, "__stack_chk_fail imported"),
        "fortify": (bool(checked), ", ".join(checked) or "no __*_chk imported"),
        "cet": (
            {"IBT", "SHSTK"} <= feature_names,
            "x86 feature: " + (", ".join(sorted(feature_names)) or "none"),
        ),
    }


def hex_field(text, name):
    found = re.search(rf"^\s*{name}:?\s+(?:0x)?([0-9A-Fa-f]+)\b", text, re.M)
    return None if found is None else int(found.group(1), 16)


def pe_headers(objdump, readobj, path):
    """(DllCharacteristics, ImageBase) from objdump -p or llvm-readobj --file-headers."""
    if readobj:
        text = run([readobj, "--file-headers", path])
        block = re.search(r"ImageOptionalHeader \{(.*?)\n\}", text, re.S)
        text = block.group(1) if block else text
        characteristics = re.search(r"^\s*Characteristics \[ \(0x([0-9A-Fa-f]+)\)", text, re.M)
        return (
            None if characteristics is None else int(characteristics.group(1), 16),
            hex_field(text, "ImageBase"),
        )
    text = run([objdump, "-p", path])
    return hex_field(text, "DllCharacteristics"), hex_field(text, "ImageBase")


def pe_properties(objdump, readobj, path):
    """property -> (present, what was seen) for a PE file."""
    characteristics, image_base = pe_headers(objdump, readobj, path)
    if characteristics is None or image_base is None:
        raise ReaderError(f"{path}: no DllCharacteristics or ImageBase in the headers")

    def bit(mask):
        return characteristics & mask == mask

    seen = f"DllCharacteristics 0x{characteristics:04X}"
    properties = {
        "dynamic-base": (bit(DYNAMIC_BASE), seen),
        "high-entropy-va": (
            bit(HIGH_ENTROPY_VA) and image_base >= FOUR_GIB,
            f"{seen}, ImageBase 0x{image_base:X}",
        ),
        "nx-compat": (bit(NX_COMPAT), seen),
    }
    if readobj:
        config = run([readobj, "--coff-load-config", path])
        cookie = hex_field(config, "SecurityCookie") or 0
        guard_flags = hex_field(config, "GuardFlags") or 0
        check = hex_field(config, "GuardCFCheckFunction") or 0
        wanted = CF_INSTRUMENTED | CF_FUNCTION_TABLE_PRESENT
        properties["stack-protector"] = (
            cookie != 0,
            f"load configuration SecurityCookie 0x{cookie:X}",
        )
        properties["guard-cf"] = (
            bit(GUARD_CF) and guard_flags & wanted == wanted and check != 0,
            f"{seen}, GuardFlags 0x{guard_flags:X}, GuardCFCheckFunction 0x{check:X}",
        )
        debug = run([readobj, "--coff-debug-directory", path])
        properties["cet-compat"] = (
            "IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT" in debug,
            "extended DLL characteristics in the debug directory",
        )
    else:
        imports = re.findall(r"DLL Name:\s*(\S+)", run([objdump, "-p", path]))
        table = run([objdump, "-t", path])
        in_table = re.search(r"\s__stack_chk_fail$", table, re.M) is not None
        ssp_dll = [name for name in imports if name.lower().startswith("libssp")]
        properties["stack-protector"] = (
            in_table and not ssp_dll,
            "__stack_chk_fail in the symbol table"
            + (f", imports {', '.join(ssp_dll)}" if ssp_dll else ""),
        )
    return properties


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readelf", help="readelf, for ELF files")
    parser.add_argument("--objdump", help="objdump of the MinGW toolchain, for PE files")
    parser.add_argument("--readobj", help="llvm-readobj, for PE files (MSVC: the load config)")
    parser.add_argument("--require", required=True, help="comma-separated properties")
    parser.add_argument("binaries", nargs="+")
    arguments = parser.parse_args()
    required = [name for name in arguments.require.split(",") if name]

    paths = [path for argument in arguments.binaries for path in argument.split(";") if path]
    missing = 0
    try:
        for path in paths:
            if is_elf(path):
                if not arguments.readelf:
                    parser.error(f"{path} is an ELF file: --readelf is needed")
                known, found = ELF_PROPERTIES, elf_properties(arguments.readelf, path)
            else:
                if not arguments.objdump and not arguments.readobj:
                    parser.error(f"{path} is a PE file: --objdump or --readobj is needed")
                known = PE_PROPERTIES
                found = pe_properties(arguments.objdump, arguments.readobj, path)
            for name in required:
                if name not in known:
                    parser.error(f"{name}: no such property of {path} (known: {', '.join(known)})")
                if name not in found:
                    parser.error(f"{name}: {path} needs --readobj to be read")
                present, seen = found[name]
                print(f"{path}: {name}: {'present' if present else 'MISSING'} ({seen})")
                missing += 0 if present else 1
    except (ReaderError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    if missing:
        print(f"{missing} required hardening propert{'y' if missing == 1 else 'ies'} missing")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
