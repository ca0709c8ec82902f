"""gdb pretty-printers for VyxTesHLRUtilities.

Loaded automatically with the library once gdb trusts its folder (the library
names this file in its .debug_gdb_scripts section), or by hand:

    (gdb) source <prefix>/share/VyxTesHLRUtilities/debug/VyxHLRGdb.py

The printers only read the inferior's memory: they never write to it and never
call into it. `print/r` shows the raw fields; `set print elements N` caps the
entries of an expanded table or arena.
"""

import os
import sys

import gdb
import gdb.printing

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import VyxHLRViews as views  # noqa: E402  (needs the folder on the path)

PRINTER_NAME = "VyxTesHLRUtilities"


class GdbReader(views.Reader):
    def read(self, address, size):
        try:
            return bytes(gdb.selected_inferior().read_memory(address, size))
        except (gdb.MemoryError, gdb.error, OverflowError, ValueError):
            return None


READER = GdbReader()


def incomplete(value):
    return (
        "incomplete type: no debug information for %s; the package's .debug files "
        "belong beside its libraries" % value.type.strip_typedefs()
    )


def layout(pointer_type, fields):
    """The Layout of what a pointer field points at, or None when gdb has only a
    declaration of it."""
    target = pointer_type.target().strip_typedefs()
    offsets = {
        field.name: field.bitpos // 8 for field in target.fields() if hasattr(field, "bitpos")
    }
    if any(name not in offsets for name in fields):
        return None
    return views.Layout(target.sizeof, offsets)


class Printer:
    """Common frame: a view that cannot read its own object says so instead of raising."""

    def __init__(self, value):
        self.value = value

    def to_string(self):
        try:
            return self.summary()
        except gdb.error as error:
            if not self.value.type.strip_typedefs().fields():
                return incomplete(self.value)
            return "unreadable: %s" % error
        except Exception as error:  # a fault of the view itself: shown, not raised
            return views.failure(error)

    def summary(self):
        raise NotImplementedError


class LinkObjectPrinter(Printer):
    def summary(self):
        return views.record_summary(*(int(self.value[field]) for field in views.RECORD_FIELDS))


class BlockLinkObjectPrinter(Printer):
    def summary(self):
        value = self.value
        inline_offset = value.type.strip_typedefs()["_InlineRecord"].bitpos // 8
        address = int(value.address) if value.address is not None else None
        return views.block_summary(
            address,
            int(value["_Records"]),
            int(value["_NextBlock"]),
            int(value["_Size"]),
            inline_offset,
        )


class ExpandingPrinter(Printer):
    """A view with entries: the core's Table or Arena, made by view()."""

    def view(self):
        raise NotImplementedError

    def summary(self):
        return self.view().summary()

    def children(self):
        try:
            view = self.view()
            for entry in view.entries():
                yield ("[note]", gdb.Value(entry.text)) if entry.is_note else self.child(
                    view, entry
                )
        except gdb.error:
            return
        except Exception as error:  # a fault of the view itself: shown, not raised
            yield "[note]", gdb.Value(views.failure(error))


class ObjectLinkerPrinter(ExpandingPrinter):
    def view(self):
        fields = {name: int(self.value[name]) for name in views.Table.FIELDS}
        record = layout(self.value["_NextFree"].type, views.RECORD_FIELDS)
        block = layout(self.value["_FirstBlock"].type, views.BLOCK_FIELDS)
        if record is None or block is None:
            raise gdb.error("no debug information for the records or blocks")
        return views.Table(fields, READER, record, block)

    def child(self, table, entry):
        # A Python string, not a gdb.Value: gdb prints it as it is, unquoted.
        return views.entry_name(entry, table.pointer_keys), views.word_text(entry.value)


class MemoryManagerPrinter(ExpandingPrinter):
    def view(self):
        value = self.value
        name = value["_Name"]
        length = name.type.strip_typedefs().sizeof
        name_bytes = bytes(int(name[index]) & 0xFF for index in range(length))
        return views.Arena(int(value["_FirstChunk"]), int(value["_TotalSize"]), name_bytes, READER)

    def child(self, arena, entry):
        return "[%s]" % views.hexadecimal(entry.key), gdb.Value(entry.value)


def build_printer():
    printer = gdb.printing.RegexpCollectionPrettyPrinter(PRINTER_NAME)
    for name, view in (
        ("VyxHLRLinkObject", LinkObjectPrinter),
        ("VyxHLRBlockLinkObject", BlockLinkObjectPrinter),
        ("VyxHLRObjectLinker", ObjectLinkerPrinter),
        ("VyxHLRMemoryManager", MemoryManagerPrinter),
    ):
        printer.add_printer(name, "^%s$" % name, view)
    return printer


def register(objfile=None):
    """Registers the printers with `objfile` (the library, when auto-loaded) or,
    without one, for the whole session; a second registration replaces the first."""
    gdb.printing.register_pretty_printer(objfile, build_printer(), replace=True)


if __name__ == "__main__":
    # Run by `source`: gdb names the objfile only while it auto-loads.
    register(gdb.current_objfile())
