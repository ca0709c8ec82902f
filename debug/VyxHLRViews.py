"""What the debugger views of VyxTesHLRUtilities show, apart from any debugger.

VyxHLRGdb.py (gdb pretty-printers) and VyxHLRLldb.py (lldb summaries and
synthetic children) read an object's own fields through their debugger and
hand them here as plain integers, with a Reader for memory the object points
at and Layouts taken from the debug information. This module turns them into
the one-line summary and the expanded entries.

What every view promises:
  - it only reads: no write to the inferior, no call into it;
  - it stays readable on a corrupt or half-built object: an unreadable address,
    a size out of range or a list that loops is named in the text, and every
    walk is bounded, so a view never hangs and never raises;
  - the summary costs a fixed number of reads; the entries are produced lazily,
    so a debugger that shows only the first N pays for about N.

Words are read as the library's targets store them: 64-bit, little-endian.
"""

import collections
import struct

# Limits and layout that the library's own invariants give; the natvis file
# restates them. The test build checks both against the tests' model of the
# module (debug/tests/VyxHLRViewsConstants.py).
MAXIMUM_BLOCK_SIZE = 300  # records per block
FEWEST_BUCKETS = 2  # a table with fewer buckets has no bucket array: it is single-slot
MAXIMUM_BUCKET_COUNT = (2**31 - 1) // 5  # five times the bucket count fits an int
MANAGER_BYTES = 48  # what an arena accounts for before it holds a chunk
HEADER_WORDS = 2  # chunk words before the buffer: older chunk, word count
MAXIMUM_CHUNK_WORDS = 2**61 + HEADER_WORDS  # the largest buffer a 64-bit size can ask for
WORD_BYTES = 8

# Bounds of the walks a view makes, whatever the object says.
CHAINED_RECORDS_READ = 1_000_000  # records read for the entries of one table
CHUNKS_COUNTED = 10_000  # chunks the arena's summary counts before it says "more than"
BUCKETS_PER_READ = 4096  # bucket heads fetched in one read


class Reader:
    """Reads the inferior's memory; None where it cannot be read."""

    def read(self, address, size):
        raise NotImplementedError

    def words(self, address, count):
        """`count` unsigned 64-bit words from `address`, or None."""
        data = self.read(address, WORD_BYTES * count) if address else None
        return list(struct.unpack("<%dQ" % count, data)) if data is not None else None


class Layout:
    """Byte size and field offsets of a record or a block, from debug information."""

    def __init__(self, size, offsets):
        self.size = size
        self.offsets = offsets

    def __getitem__(self, field):
        return self.offsets[field]


RECORD_FIELDS = ("_Key", "_Value", "_Next")
BLOCK_FIELDS = ("_InlineRecord", "_Records", "_NextBlock", "_Size")


def signed(word):
    return word - 2**64 if word >= 2**63 else word


def hexadecimal(word):
    return "0x%x" % (word & (2**64 - 1))


def word_text(word):
    """A word whose kind the view cannot know, read both ways: as the signed
    integer and as the pointer it may be (`-7 (0xfffffffffffffff9)`). A table
    knows how it hashes its keys, but not what its values are."""
    return "%d (%s)" % (signed(word), hexadecimal(word))


def failure(error):
    """What a view shows in place of what it could not make: a fault of its own
    (not of the object, which the core names), shown rather than raised so that
    no entry silently goes missing."""
    return "view failed: %s: %s" % (type(error).__name__, error)


def plural(count, noun):
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


class Entry:
    """One line of an expanded view.

    An association has `key` and `value` (64-bit words) and `shadowed`; a note
    (a loop, an unreadable address, a size out of range) has only `text`.
    """

    def __init__(self, key=None, value=None, shadowed=False, text=None):
        self.key = key
        self.value = value
        self.shadowed = shadowed
        self.text = text

    @property
    def is_note(self):
        return self.text is not None


def note(text):
    return Entry(text=text)


# --- VyxHLRLinkObject, VyxHLRBlockLinkObject -------------------------------


def record_summary(key, value, next_record):
    """A record alone knows neither how its table hashes keys nor what its
    values are: both words read both ways."""
    return "key %s, value %s, next %s" % (
        word_text(key),
        word_text(value),
        hexadecimal(next_record),
    )


def block_summary(address, records, next_block, size, inline_offset):
    """A block alone does not know how many of its records are in use: only the
    table does (its last block has _FreeCount free ones, every other block is full)."""
    if address is not None and records == address + inline_offset:
        where = "inline"
    else:
        where = "at %s" % hexadecimal(records)
    text = "%s %s" % (plural(size, "record"), where)
    if not 1 <= size <= MAXIMUM_BLOCK_SIZE:
        text = "size %d out of range 1..%d, records %s" % (size, MAXIMUM_BLOCK_SIZE, where)
    if records == 0:
        text += ", no record array"
    return text + (", next block %s" % hexadecimal(next_block) if next_block else ", last block")


# --- VyxHLRObjectLinker ----------------------------------------------------


class Table:
    """The fields of one VyxHLRObjectLinker, as integers, and what follows from them."""

    FIELDS = (
        "_FirstBlock",
        "_Buckets",
        "_BucketCount",
        "_FreeCount",
        "_BlockCount",
        "_PointerKeys",
    )

    def __init__(self, fields, reader, record_layout, block_layout):
        self.first_block = fields["_FirstBlock"]
        self.buckets = fields["_Buckets"]
        self.bucket_count = fields["_BucketCount"]
        self.free_count = fields["_FreeCount"]
        self.block_count = fields["_BlockCount"]
        self.pointer_keys = fields["_PointerKeys"] != 0
        self.reader = reader
        self.record = record_layout
        self.block = block_layout
        self.problems = []
        self.block_size = None
        self.in_use = None
        if self.first_block:
            self._read_first_block()
        if self.buckets and not self.bucket_count_in_range():
            self.problems.append(
                "bucket count %d out of range 1..%d" % (self.bucket_count, MAXIMUM_BUCKET_COUNT)
            )

    def _read_first_block(self):
        size = self.reader.read(self.first_block + self.block["_Size"], 4)
        if size is None:
            self.problems.append("first block %s unreadable" % hexadecimal(self.first_block))
            return
        size = struct.unpack("<i", size)[0]
        if not 1 <= size <= MAXIMUM_BLOCK_SIZE:
            self.problems.append("block size %d out of range 1..%d" % (size, MAXIMUM_BLOCK_SIZE))
            return
        self.block_size = size
        if self.block_count < 1:
            self.problems.append("block count %d out of range" % self.block_count)
        elif not 0 <= self.free_count <= size:
            self.problems.append("free count %d out of range 0..%d" % (self.free_count, size))
        else:
            self.in_use = self.block_count * size - self.free_count

    @property
    def state(self):
        if not self.first_block:
            return "released"
        if self.buckets:
            return "bucketed"
        if self.bucket_count < FEWEST_BUCKETS:
            return "single-slot"
        return "no bucket array"

    def bucket_count_in_range(self):
        return 1 <= self.bucket_count <= MAXIMUM_BUCKET_COUNT

    def summary(self):
        state = self.state
        if state == "released":
            parts = ["released"]
            if self.buckets:
                parts.append("bucket array still at %s" % hexadecimal(self.buckets))
            return ", ".join(parts)
        parts = [state]
        if state == "no bucket array":
            parts = ["no bucket array (growth to %s refused)" % plural(self.bucket_count, "bucket")]
        if self.in_use is not None:
            parts.append(plural(self.in_use, "association"))
        if state == "bucketed" and self.bucket_count_in_range():
            parts.append(plural(self.bucket_count, "bucket"))
            if self.in_use is not None:
                parts.append("load %.2f" % (self.in_use / self.bucket_count))
        if self.block_size is not None and self.block_count >= 1:
            parts.append(
                "%s of %s" % (plural(self.block_count, "block"), plural(self.block_size, "record"))
            )
            if self.in_use is not None:
                parts.append("%d free" % self.free_count)
        parts.append("pointer keys" if self.pointer_keys else "integer keys")
        return ", ".join(parts + self.problems)

    def entries(self):
        """The associations key -> value, newest first per key, older ones shadowed."""
        if self.state == "released" or self.block_size is None or self.in_use is None:
            return
        if self.state == "bucketed":
            if self.bucket_count_in_range():
                yield from self._chained_entries()
        else:
            yield from self._stored_entries()

    def _chained_entries(self):
        # Walks the chains a lookup walks, bucket by bucket, and stops once it has
        # seen as many records as the table has in use.
        seen = 0
        if self.in_use == 0:
            return
        for first in range(0, self.bucket_count, BUCKETS_PER_READ):
            count = min(BUCKETS_PER_READ, self.bucket_count - first)
            heads = self.reader.words(self.buckets + WORD_BYTES * first, count)
            if heads is None:
                yield note(
                    "bucket array %s unreadable from bucket %d" % (hexadecimal(self.buckets), first)
                )
                return
            for offset, head in enumerate(heads):
                if not head:
                    continue
                chain, trouble = self._chain(head, CHAINED_RECORDS_READ - seen)
                seen += len(chain)
                yield from grouped(chain)
                if trouble:
                    yield note("bucket %d: %s" % (first + offset, trouble))
                if seen >= self.in_use or seen >= CHAINED_RECORDS_READ:
                    return

    def _chain(self, head, budget):
        """The (key, value) pairs of one chain from `head`, and what cut it short."""
        chain = []
        visited = set()
        record = head
        while record:
            if record in visited:
                return chain, "chain loops back to record %s" % hexadecimal(record)
            if len(chain) >= budget:
                return chain, "chain longer than %d records" % CHAINED_RECORDS_READ
            visited.add(record)
            words = self._record_words(record)
            if words is None:
                return chain, "record %s unreadable" % hexadecimal(record)
            key, value, record = words
            chain.append((key, value))
        return chain, None

    def _record_words(self, address):
        data = self.reader.read(address, self.record.size)
        if data is None:
            return None
        return tuple(
            struct.unpack_from("<Q", data, self.record[field])[0] for field in RECORD_FIELDS
        )

    def _stored_entries(self):
        # Without a bucket array the records in use are read from the blocks, in
        # the order they were associated; the newest of each key comes first.
        # Only the newest CHAINED_RECORDS_READ records are kept.
        records = collections.deque(maxlen=CHAINED_RECORDS_READ)
        read = 0
        trouble = None
        visited = set()
        block = self.first_block
        for index in range(self.block_count):
            if not block:
                trouble = "block list ends after %s of %d" % (
                    plural(index, "block"),
                    self.block_count,
                )
                break
            if block in visited:
                trouble = "block list loops back to block %s" % hexadecimal(block)
                break
            visited.add(block)
            header = self.reader.read(block, self.block.size)
            if header is None:
                trouble = "block %s unreadable" % hexadecimal(block)
                break
            array, following = (
                struct.unpack_from("<Q", header, self.block[field])[0]
                for field in ("_Records", "_NextBlock")
            )
            last = index == self.block_count - 1
            used = self.block_size - self.free_count if last else self.block_size
            data = self.reader.read(array, self.record.size * used) if used else b""
            if data is None:
                trouble = "records of block %s unreadable at %s" % (
                    hexadecimal(block),
                    hexadecimal(array),
                )
                break
            for slot in range(used):
                base = slot * self.record.size
                records.append(
                    tuple(
                        struct.unpack_from("<Q", data, base + self.record[field])[0]
                        for field in ("_Key", "_Value")
                    )
                )
            read += used
            block = following
        records.reverse()
        yield from grouped(records)
        if read > len(records):
            yield note("%d older records not shown" % (read - len(records)))
        if trouble:
            yield note(trouble)


def grouped(records):
    """Entries for (key, value) pairs given newest first: each key's pairs
    together, in the order its newest pair came, the older ones shadowed."""
    order = []
    values = {}
    for key, value in records:
        if key not in values:
            order.append(key)
            values[key] = []
        values[key].append(value)
    for key in order:
        for index, value in enumerate(values[key]):
            yield Entry(key, value, shadowed=index > 0)


def key_text(word, pointer_keys):
    return hexadecimal(word) if pointer_keys else str(signed(word))


def entry_name(entry, pointer_keys):
    name = "[%s]" % key_text(entry.key, pointer_keys)
    return name + " (shadowed)" if entry.shadowed else name


# --- VyxHLRMemoryManager ---------------------------------------------------


MORE = object()  # what a bounded walk yields last when it stopped at its bound


class Arena:
    """The fields of one VyxHLRMemoryManager and its chunk list."""

    def __init__(self, first_chunk, total_size, name_bytes, reader):
        self.first_chunk = first_chunk
        self.total_size = total_size
        self.name_bytes = bytes(name_bytes)
        self.reader = reader

    def name(self):
        text, terminated, _ = self.name_bytes.partition(b"\0")
        shown = '"%s"' % text.decode("latin-1").replace("\\", "\\\\").replace('"', '\\"')
        return shown if terminated else shown + " (not terminated)"

    def chunks(self, limit):
        """(chunk address, word count) pairs newest first, at most `limit` of them,
        then MORE if there are more; a note last when the list is cut short by a
        loop, an unreadable chunk or a word count out of range."""
        visited = set()
        chunk = self.first_chunk
        while chunk:
            if chunk in visited:
                yield note("chunk list loops back to chunk %s" % hexadecimal(chunk))
                return
            if len(visited) >= limit:
                yield MORE
                return
            visited.add(chunk)
            header = self.reader.words(chunk, HEADER_WORDS)
            if header is None:
                yield note("chunk %s unreadable" % hexadecimal(chunk))
                return
            older, words = header
            if not HEADER_WORDS <= words <= MAXIMUM_CHUNK_WORDS:
                yield note("chunk %s: word count %d out of range" % (hexadecimal(chunk), words))
                return
            yield chunk, words
            chunk = older

    def summary(self):
        count = 0
        words_total = 0
        for item in self.chunks(CHUNKS_COUNTED):
            if item is MORE:
                return "%s, more than %d chunks, %d bytes" % (self.name(), count, self.total_size)
            if isinstance(item, Entry):
                after = " after %s" % plural(count, "chunk") if count else ""
                return "%s, %d bytes, %s%s" % (self.name(), self.total_size, item.text, after)
            count += 1
            words_total += item[1]
        text = "%s, %s, %d bytes" % (self.name(), plural(count, "chunk"), self.total_size)
        accounted = MANAGER_BYTES + WORD_BYTES * words_total
        if self.total_size != accounted:
            text += ", the chunks account for %d bytes" % accounted
        return text

    def entries(self):
        """Entries of (buffer address, buffer bytes), newest first."""
        for item in self.chunks(CHAINED_RECORDS_READ):
            if item is MORE:
                yield note("more than %d chunks" % CHAINED_RECORDS_READ)
                return
            if isinstance(item, Entry):
                yield item
                return
            chunk, words = item
            yield Entry(chunk + WORD_BYTES * HEADER_WORDS, WORD_BYTES * (words - HEADER_WORDS))
