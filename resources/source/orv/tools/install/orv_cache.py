"""The install script's store of compiled objects, kept between builds so that a rebuild runs the
C compiler only for the sources whose compile would give something new.

An object is kept under a key that digests all that its compile depends on: the compiler's identity
(what the script finds out about the compiler it runs), the compile's arguments (with the build's
folders named by their part, not their place), the source's bytes and the headers' (every file
of the include folders other than the sources compiled on their own). System headers count as
the compiler tools': the C library's headers keep the binary interface an object was compiled
against, as every object compiled on an older system relies on.

The store is a folder of the build folder's own (cache/). Its record, cache.json, names the
compiler the entries were made by; each entry, <key>.o, holds a line with the digest of the
object and then the object. A folder there that is a link, or that holds no record of the
store's, is not used; nothing but the store's own files (by their names) is ever removed from
it. An entry is checked against its digest before it is used; one that does not match is removed
and its source compiled. A new compiler drops every entry. The entries are bounded: past twice
what one build uses (at least FLOOR), those used least recently go first. A failure of the store
(a full disk, an entry that cannot be read) never fails the build: it only costs compiles.
"""
import contextlib
import hashlib
import json
import os
import re
import stat
import tempfile

RECORD = "cache.json"
FORMAT = 1
MAGIC = b"orv-object sha256 "
FLOOR = 32 * 1024 * 1024
ENTRY = re.compile(r"[0-9a-f]{64}\.o")
TEMPORARY = re.compile(r"([0-9a-f]{64}\.o|cache\.json)\..+\.tmp")


def digest_of(*parts):
    digest = hashlib.sha256()
    for part in parts:
        digest.update(part if isinstance(part, bytes) else part.encode("utf-8", "surrogateescape"))
        digest.update(b"\0")
    return digest.hexdigest()


def read_own(path):
    """The bytes of a regular file, never read through a link; None when there is none, or it
    cannot be read."""
    try:
        with os.fdopen(os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC), "rb") as source:
            if not stat.S_ISREG(os.fstat(source.fileno()).st_mode):
                return None
            data = source.read()
            with contextlib.suppress(OSError, NotImplementedError):
                os.utime(source.fileno())  # used now: the bound drops it last
            return data
    except OSError:
        return None


def write_atomically(path, data):
    descriptor, temporary = tempfile.mkstemp(dir=path.parent, prefix=path.name + ".", suffix=".tmp")
    try:
        with os.fdopen(descriptor, "wb") as out:
            out.write(data)
        os.replace(temporary, path)
    finally:
        if os.path.lexists(temporary):
            os.unlink(temporary)


class ObjectCache:
    """The store in `folder` for objects made by the compiler of `identity` (None: unknown, and
    the store is not used). `state` says what was found: "new" (no store yet: made with the first
    object), "kept", "dropped" (made by another compiler), "foreign" (a link, or not the
    store's), "off"."""

    def __init__(self, folder, identity):
        self.folder = folder
        self.identity = digest_of(identity) if identity is not None else None
        self.used = 0  # bytes of the entries this build reused or stored
        self.state = "off" if identity is None else self.examine()

    def examine(self):
        try:
            mode = os.lstat(self.folder).st_mode
        except FileNotFoundError:
            return "new"
        except OSError:
            return "foreign"
        if not stat.S_ISDIR(mode):
            return "foreign"
        try:
            record = json.loads((read_own(self.folder / RECORD) or b"").decode("utf-8"))
        except ValueError:
            record = None
        if not isinstance(record, dict) or record.get("format") != FORMAT:
            return "foreign"
        if record.get("compiler") == self.identity:
            return "kept"
        try:
            for path in self.own_files():
                path.unlink()
            self.write_record()
        except OSError:
            return "off"
        return "dropped"

    def usable(self):
        return self.state in ("new", "kept", "dropped")

    def key(self, arguments, source, headers):
        return digest_of(self.identity or "", *arguments, "\0source", source, "\0headers", headers)

    def entry(self, key):
        return self.folder / (key + ".o")

    def lookup(self, key):
        """The object kept under `key` once its bytes match their digest, or None."""
        if self.state not in ("kept", "dropped"):
            return None
        data = read_own(self.entry(key))
        if data is None:
            return None
        head, _, body = data.partition(b"\n")
        if head != MAGIC + hashlib.sha256(body).hexdigest().encode():
            self.discard(self.entry(key))
            return None
        self.used += len(data)
        return body

    def store(self, key, body):
        if not self.usable():
            return
        try:
            if self.state == "new":
                os.mkdir(self.folder)
                self.write_record()
                self.state = "kept"
            data = MAGIC + hashlib.sha256(body).hexdigest().encode() + b"\n" + body
            write_atomically(self.entry(key), data)
            self.used += len(data)
        except OSError:
            self.state = "off"  # a full disk, a folder made meanwhile: compile without the store

    def write_record(self):
        record = {"format": FORMAT, "compiler": self.identity}
        write_atomically(self.folder / RECORD, (json.dumps(record) + "\n").encode())

    def discard(self, path):
        try:
            path.unlink()
        except OSError:
            pass

    def own_files(self):
        """The entries and leftover temporary files below the store, as paths; nothing else."""
        with os.scandir(self.folder) as found:
            return [self.folder / item.name for item in found
                    if (ENTRY.fullmatch(item.name) or TEMPORARY.fullmatch(item.name))
                    and item.is_file(follow_symlinks=False)]

    def trim(self):
        """Drops the entries used least recently until the rest fit the bound, and temporary
        files an interrupted build left."""
        if self.state not in ("kept", "dropped"):
            return
        try:
            entries = []
            for path in self.own_files():
                if TEMPORARY.fullmatch(path.name):
                    path.unlink()
                else:
                    info = os.lstat(path)
                    entries.append((info.st_mtime_ns, info.st_size, path))
            total, bound = sum(size for _, size, _ in entries), max(FLOOR, 2 * self.used)
            for _, size, path in sorted(entries):
                if total <= bound:
                    break
                path.unlink()
                total -= size
        except OSError:
            pass
