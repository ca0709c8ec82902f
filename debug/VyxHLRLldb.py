"""lldb summaries and synthetic children for VyxTesHLRUtilities.

Load them by hand or from ~/.lldbinit:

    (lldb) command script import <prefix>/share/VyxTesHLRUtilities/debug/VyxHLRLldb.py

They live in the type category "VyxTesHLRUtilities" (`type category disable
VyxTesHLRUtilities` turns them off; `frame variable --raw` shows the raw
fields). They only read the inferior's memory: they never write to it and
never call into it. `settings set target.max-children-count N` caps the
entries of an expanded table or arena.
"""

import os
import sys

import lldb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import VyxHLRViews as views  # noqa: E402  (needs the folder on the path)

CATEGORY = "VyxTesHLRUtilities"


class LldbReader(views.Reader):
    def __init__(self, process):
        self.process = process

    def read(self, address, size):
        if not self.process.IsValid() or not 0 < address < 2**64 or size < 0:
            return None
        if size == 0:
            return b""
        error = lldb.SBError()
        data = self.process.ReadMemory(address, size, error)
        return bytes(data) if error.Success() and data is not None and len(data) == size else None


class Unreadable(Exception):
    pass


def defined(type_):
    """Whether lldb has more than a declaration of `type_` (a class may hold
    nothing but a base)."""
    return type_.GetNumberOfFields() > 0 or type_.GetNumberOfDirectBaseClasses() > 0


def complete_type(target, declared):
    """`declared`, or where lldb has only its declaration in the module at hand
    (a client's, for a class with virtual functions), the full type from the
    module that defines it; None when no module has it."""
    declared = declared.GetCanonicalType()
    if defined(declared):
        return declared
    candidates = target.FindTypes(declared.GetName())
    for index in range(candidates.GetSize()):
        candidate = candidates.GetTypeAtIndex(index).GetCanonicalType()
        if defined(candidate):
            return candidate
    return None


def completed(value):
    """`value`, or where its type is only declared in the module at hand, the
    same object seen through the full type (read at the same address)."""
    declared = value.GetType()
    if defined(declared.GetCanonicalType()):
        return value
    full = complete_type(value.GetTarget(), declared)
    address = value.GetLoadAddress()
    if full is None or address == lldb.LLDB_INVALID_ADDRESS:
        return value
    # The new value takes the synthetic children of the type again: strip them.
    return value.CreateValueFromAddress(value.GetName(), address, full).GetNonSyntheticValue()


def raw(valobj):
    """The object's own fields: not its synthetic children, and through its full
    type when the module at hand only declares it."""
    return completed(valobj.GetNonSyntheticValue() if valobj.IsSynthetic() else valobj)


def field(valobj, name):
    child = valobj.GetChildMemberWithName(name)
    if not child.IsValid():
        raise Unreadable(name)
    return completed(child)


def number(valobj, name):
    child = field(valobj, name)
    error = lldb.SBError()
    if child.GetType().IsPointerType():
        value = child.GetValueAsUnsigned(error, 0)
    else:
        value = child.GetValueAsSigned(error, 0)
    if error.Fail():
        raise Unreadable(name)
    return value


def layout(pointer, fields):
    """The Layout of what the pointer field `pointer` points at, or None when no
    module has more than a declaration of it."""
    target = complete_type(pointer.GetTarget(), pointer.GetType().GetPointeeType())
    if target is None:
        return None
    offsets = {}
    for index in range(target.GetNumberOfFields()):
        member = target.GetFieldAtIndex(index)
        offsets[member.GetName()] = member.GetOffsetInBytes()
    if any(name not in offsets for name in fields):
        return None
    return views.Layout(target.GetByteSize(), offsets)


def incomplete(valobj):
    return (
        "incomplete type: no debug information for %s; the package's .debug files "
        "belong beside its libraries" % valobj.GetType().GetCanonicalType().GetName()
    )


def guarded(summary):
    """A summary function that answers with a text instead of raising."""

    def answer(valobj, internal_dict):
        try:
            value = raw(valobj)
            try:
                return summary(value)
            except Unreadable:
                if not defined(value.GetType().GetCanonicalType()):
                    return incomplete(value)
                return "unreadable"
        except Exception as error:  # a fault of the view itself: shown, not raised
            return views.failure(error)

    return answer


def table_of(value):
    fields = {name: number(value, name) for name in views.Table.FIELDS}
    record = layout(field(value, "_NextFree"), views.RECORD_FIELDS)
    block = layout(field(value, "_FirstBlock"), views.BLOCK_FIELDS)
    if record is None or block is None:
        raise Unreadable("records or blocks")
    return views.Table(fields, LldbReader(value.GetProcess()), record, block)


def arena_of(value):
    name = field(value, "_Name")
    error = lldb.SBError()
    name_bytes = bytes(name.GetData().ReadRawData(error, 0, name.GetByteSize()) or b"")
    if error.Fail():
        raise Unreadable("_Name")
    return views.Arena(
        number(value, "_FirstChunk"),
        number(value, "_TotalSize"),
        name_bytes,
        LldbReader(value.GetProcess()),
    )


@guarded
def link_object_summary(value):
    return views.record_summary(
        *(number(value, name) & (2**64 - 1) for name in views.RECORD_FIELDS)
    )


@guarded
def block_link_object_summary(value):
    inline_offset = None
    block_type = value.GetType().GetCanonicalType()
    for index in range(block_type.GetNumberOfFields()):
        member = block_type.GetFieldAtIndex(index)
        if member.GetName() == "_InlineRecord":
            inline_offset = member.GetOffsetInBytes()
    address = value.GetLoadAddress()
    if address == lldb.LLDB_INVALID_ADDRESS or inline_offset is None:
        address = None
    return views.block_summary(
        address,
        number(value, "_Records"),
        number(value, "_NextBlock"),
        number(value, "_Size"),
        inline_offset or 0,
    )


@guarded
def object_linker_summary(value):
    return table_of(value).summary()


@guarded
def memory_manager_summary(value):
    return arena_of(value).summary()


# The type of a table's value children: a 64-bit integer that lldb prints as
# such, with a summary that adds the pointer it may be. lldb makes no type from
# Python; a typedef declared in an expression whose name starts with `$` stays
# in the target's scratch context. The expression runs nothing in the program:
# without JIT lldb only interprets it.
VALUE_TYPE = "$VyxHLRValueWord"
VALUE_TYPES = []  # (target, the type or None), one pair a target


def value_word_type(target):
    for known, value_type in VALUE_TYPES:
        if known == target:
            return value_type
    options = lldb.SBExpressionOptions()
    options.SetAllowJIT(False)
    options.SetLanguage(lldb.eLanguageTypeC_plus_plus)
    result = target.EvaluateExpression(
        "typedef long long %s; (%s)0" % (VALUE_TYPE, VALUE_TYPE), options
    )
    value_type = result.GetType() if result.GetError().Success() else None
    if value_type is not None and value_type.GetName() != VALUE_TYPE:
        value_type = None
    VALUE_TYPES.append((target, value_type))
    return value_type


def value_word_summary(valobj, internal_dict):
    error = lldb.SBError()
    word = valobj.GetValueAsUnsigned(error, 0)
    return "(%s)" % views.hexadecimal(word) if error.Success() else None


def children_cap(valobj):
    """lldb's target.max-children-count: lldb shows that many children and then "..."."""
    debugger = valobj.GetTarget().GetDebugger()
    setting = lldb.SBDebugger.GetInternalVariableValue(
        "target.max-children-count", debugger.GetInstanceName()
    )
    try:
        return int(setting.GetStringAtIndex(0))
    except (TypeError, ValueError):
        return 256


class Children:
    """Synthetic children over the entries of the core, taken from them lazily:
    as many as lldb asks for (the cap and one more, so that it knows there are
    more; all of them for --show-all-children, within the core's bounds)."""

    def __init__(self, valobj, internal_dict):
        self.valobj = valobj
        self.children = []
        self.source = iter(())

    def view(self, value):
        """The core's Table or Arena for `value`."""
        raise NotImplementedError

    def child(self, view, entry):
        """(name, a maker of the SBValue) for an association or a buffer."""
        raise NotImplementedError

    def entries(self, value):
        view = self.view(value)
        for entry in view.entries():
            if entry.is_note:
                yield "[note]", (lambda text=entry.text: self.note(text))
            else:
                yield self.child(view, entry)

    def update(self):
        self.children = []
        value = raw(self.valobj)
        target = value.GetTarget()
        self.types = {
            "size": target.GetBasicType(lldb.eBasicTypeUnsignedLongLong),
            "char": target.GetBasicType(lldb.eBasicTypeChar),
        }
        self.order = target.GetByteOrder()
        self.address_size = target.GetAddressByteSize()
        self.source = self.entries(value)
        self.fetch(children_cap(value) + 1)
        return False

    def fetch(self, count):
        """Takes entries until there are `count` children or no more entries."""
        try:
            while len(self.children) < count:
                self.children.append(next(self.source))
        except (StopIteration, Unreadable):
            self.source = iter(())
        except Exception as error:  # a fault of the view itself: shown, not raised
            self.source = iter(())
            text = views.failure(error)
            self.children.append(("[note]", lambda: self.note(text)))

    def data(self, word):
        """One 64-bit word in the target's byte order. (SBData's UInt64 arrays
        go through a C long: a word with its top bit set would not fit.)"""
        return lldb.SBData.CreateDataFromSInt64Array(
            self.order, self.address_size, [views.signed(word)]
        )

    def word(self, name, word, kind):
        return self.valobj.CreateValueFromData(name, self.data(word), self.types[kind])

    def value_word(self, name, word):
        """A value word as `-7 (0xfffffffffffffff9)`: lldb prints the integer and
        value_word_summary the pointer it may be. Where the session cannot make
        the view's type, the same text as a string."""
        value_type = value_word_type(self.valobj.GetTarget())
        if value_type is None:
            return self.note(views.word_text(word), name)
        return self.valobj.CreateValueFromData(name, self.data(word), value_type)

    def note(self, text, name="[note]"):
        characters = text.encode() + b"\0"
        data = lldb.SBData()
        data.SetData(lldb.SBError(), characters, self.order, self.address_size)
        array = self.types["char"].GetArrayType(len(characters))
        return self.valobj.CreateValueFromData(name, data, array)

    def has_children(self):
        return bool(self.children)

    def num_children(self, max_count=None):
        if max_count is not None:
            self.fetch(max_count)
        return len(self.children)

    def get_child_index(self, name):
        for index, (child_name, _) in enumerate(self.children):
            if child_name == name:
                return index
        return -1

    def get_child_at_index(self, index):
        if index >= 0:
            self.fetch(index + 1)
        if not 0 <= index < len(self.children):
            return None
        name, make = self.children[index]
        return make()


class ObjectLinkerChildren(Children):
    def view(self, value):
        return table_of(value)

    def child(self, table, entry):
        name = views.entry_name(entry, table.pointer_keys)
        return name, lambda: self.value_word(name, entry.value)


class MemoryManagerChildren(Children):
    def view(self, value):
        return arena_of(value)

    def child(self, arena, entry):
        name = "[%s]" % views.hexadecimal(entry.key)
        return name, lambda: self.word(name, entry.value, "size")


class SiblingMemberChildren:
    """The members of a module class whose state is a sibling library's object
    (VyxTimer's tool timer, VyxHLRLockableThread's VyxThreads base), each as
    lldb itself shows it raw. Where a module at hand only declares a class (a
    client's, for a class with virtual functions or, from clang, one whose
    constructor the library defines), each base and field is read through the
    full type of the module that defines it. Nothing of the sibling's fields is
    read or guessed at: a view of them is the sibling's to ship."""

    def __init__(self, valobj, internal_dict):
        self.valobj = valobj
        self.children = []

    def update(self):
        try:
            self.children = list(self.members())
        except Exception as error:  # a fault of the view itself: the object as lldb has it
            self.children = [
                self.valobj.GetNonSyntheticValue().GetChildAtIndex(index)
                for index in range(self.valobj.GetNonSyntheticValue().GetNumChildren())
            ]
            print("VyxHLRLldb: %s" % views.failure(error))
        return False

    def members(self):
        value = self.valobj.GetNonSyntheticValue()
        target = value.GetTarget()
        full = complete_type(target, value.GetType())
        address = value.GetLoadAddress()
        if full is None or address == lldb.LLDB_INVALID_ADDRESS:
            for index in range(value.GetNumChildren()):
                yield value.GetChildAtIndex(index)
            return
        members = [
            full.GetDirectBaseClassAtIndex(index)
            for index in range(full.GetNumberOfDirectBaseClasses())
        ]
        members += [full.GetFieldAtIndex(index) for index in range(full.GetNumberOfFields())]
        for member in members:
            member_type = complete_type(target, member.GetType()) or member.GetType()
            yield value.CreateValueFromAddress(
                member.GetName(), address + member.GetOffsetInBytes(), member_type
            ).GetNonSyntheticValue()

    def has_children(self):
        return bool(self.children)

    def num_children(self, max_count=None):
        return len(self.children)

    def get_child_index(self, name):
        for index, child in enumerate(self.children):
            if child.GetName() == name:
                return index
        return -1

    def get_child_at_index(self, index):
        return self.children[index] if 0 <= index < len(self.children) else None


SUMMARIES = (
    ("VyxHLRLinkObject", "link_object_summary"),
    ("VyxHLRBlockLinkObject", "block_link_object_summary"),
    ("VyxHLRObjectLinker", "object_linker_summary"),
    ("VyxHLRMemoryManager", "memory_manager_summary"),
    (VALUE_TYPE, "value_word_summary"),
)
SYNTHETICS = (
    ("VyxHLRObjectLinker", "ObjectLinkerChildren"),
    ("VyxHLRMemoryManager", "MemoryManagerChildren"),
)
SIBLING_MEMBERS = (
    ("VyxTimer", "SiblingMemberChildren"),
    ("VyxHLRLockableThread", "SiblingMemberChildren"),
)


def __lldb_init_module(debugger, internal_dict):
    module = __name__
    expanded = {type_name for type_name, _ in SYNTHETICS}
    for type_name, function in SUMMARIES:
        debugger.HandleCommand(
            "type summary add --category %s%s --python-function %s.%s '%s'"
            % (CATEGORY, " --expand" if type_name in expanded else "", module, function, type_name)
        )
    for type_name, provider in SYNTHETICS + SIBLING_MEMBERS:
        debugger.HandleCommand(
            "type synthetic add --category %s --python-class %s.%s '%s'"
            % (CATEGORY, module, provider, type_name)
        )
    debugger.HandleCommand("type category enable %s" % CATEGORY)
