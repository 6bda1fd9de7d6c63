"""The install script of Orvanta's sample toolchain (its body; install.py is the entry).

It builds the sample game from its disc image "ORVDISC.ISO" and its patch "orvanta20patch.zip":
it checks (or downloads) the two files, unpacks the disc into the game's data folder, applies the
patch, has the recompiler (xlift) translate the game's program into C, and compiles that with the
system's C compiler ("cc" on PATH) into build/host/liborv.dylib below the destination.

    python3 -I install.py --dest D --xlift X --sdl-frameworks F --status
    python3 -I install.py --dest D --xlift X --sdl-frameworks F --iso P --patch Q
    python3 -I install.py --dest D --xlift X --sdl-frameworks F --download

--status prints one JSON object, {"ready", "stale", "needs_disc"}, as its last line. A build
reports with "@step i n title", "@progress f", "[k/m] Building C object ..." and plain lines, and
ends with "@done" and status 0, or "@error <one sentence>" and a non-zero status. A build whose
output nobody reads any more (the application died) stops as a cancelled one does.

Environment:
    ORV_PGROUP       when set, the script leads a process group of its own; every process it
                     starts stays in it, so SIGTERM to the group stops the whole build.
    ORV_INPUTS_URL   the folder address (file://, http:// or https://) that --download fetches
                     the two files from; by default the sample inputs shipped with the
                     application (samples/ in its resources).
    ORV_DOWNLOAD_STALL_SECONDS
                     how long a download may wait for its next byte before it stops (default 30).

What it keeps below the destination D:
    game/                       the game's data (unpacked disc, patched); game/.orv-data.json
                                lists it, so that a rebuild needs no disc while it is intact
    build/recomp/, build/obj/   the translated C sources and their objects
    build/cache/                compiled objects kept for later builds (orv_cache.py): a rebuild
                                compiles only the sources whose compile would differ
    build/host/liborv.dylib     the game; liborv.stamp.json beside it records what built it
    downloads/                  inputs being downloaded (*.part resume an interrupted download)

A build makes the new game/ and build/ in folders of its own inside the current ones
(game/.orv-next/, build/.orv-next/) and moves their files into place only when it has succeeded,
so a failed or cancelled rebuild leaves the previous game playable. It replaces and removes only
files that a build made (the data record and the stamp list them): whatever else the player keeps
in those folders stays. The script's own files are never opened through a symbolic link; only a
game/ or build/ folder that is itself a link (the player keeping it on another drive) is
followed, and the new build is then made inside the folder it links to.
"""
import argparse
import contextlib
import errno
import fcntl
import importlib
import json
import os
import select
import signal
import stat
import sys
import time
import urllib.parse
import zlib
from pathlib import Path, PurePosixPath

import orv_words as words
from orv_words import N_, _, ngettext


class LazyModule:
    """The module `name`, imported on the first use of one of its attributes: the status query
    (asked at every launch, and waited for) then imports none of what only a build uses."""

    def __init__(self, name):
        self._name = name
        self._module = None

    def __getattr__(self, attribute):
        if self._module is None:
            self._module = importlib.import_module(self._name)
        return getattr(self._module, attribute)


hashlib = LazyModule("hashlib")
orv_cache = LazyModule("orv_cache")
shutil = LazyModule("shutil")
struct = LazyModule("struct")
subprocess = LazyModule("subprocess")
tempfile = LazyModule("tempfile")
unicodedata = LazyModule("unicodedata")
zipfile = LazyModule("zipfile")

DISC = "ORVDISC.ISO"
PATCH = "orvanta20patch.zip"
DISC_MAGIC = b"ORVDISC\0"
RESOURCES = Path(os.path.abspath(__file__)).parents[4]
INPUTS_MANIFEST = RESOURCES / "samples" / "inputs.json"
SHIPPED_AUTHORITIES = RESOURCES / "toolchain" / "certificates.pem"
BUILD_ALLOWANCE = 16 * 1024 * 1024
CHUNK = 1024 * 1024
COMPILE_FLAGS = ["-O1", "-fPIC", "-fvisibility=hidden"]
LOCK_WAIT_SECONDS = 10
STALL_SECONDS = 30
DATA_RECORD = ".orv-data.json"  # in the game folder
STAMP = "host/liborv.stamp.json"  # in the build folder
STOPS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)  # each one stops the build


class BuildError(Exception):
    """A failure the player can act on: its text is one sentence that says what happened and what
    to do next; its `details` (digests, paths, the system's own words) are lines for the log,
    written above that sentence."""

    def __init__(self, sentence, *details):
        super().__init__(sentence)
        self.details = details


class Stopped(BaseException):
    """Raised when the script is told to stop (SIGTERM, SIGINT, SIGHUP)."""


# ---------------------------------------------------------------------------------------------
# Output: every line flushed as written, UTF-8, whatever the locale or PYTHONUNBUFFERED say.


def setup_output():
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(encoding="utf-8", errors="replace", line_buffering=True)


def control_escape(character):
    """A control character (a tab aside) as an escape; any other character unchanged."""
    code = ord(character)
    if (code < 0x20 and character != "\t") or 0x7F <= code < 0xA0:
        return {"\n": "\\n", "\r": "\\r"}.get(character, f"\\x{code:02x}")
    if 0xDC80 <= code <= 0xDCFF:  # a byte of a file name that is not UTF-8
        return f"\\x{code - 0xDC00:02x}"
    return character


def shown(name):
    """A name (path, file name, address, archive member) as printed: backslashes, line breaks and
    other control characters are escaped, so a name always stays inside its own line."""
    text = os.fsdecode(name) if isinstance(name, bytes) else str(name)
    return "".join("\\\\" if c == "\\" else control_escape(c) for c in text)


class Output:
    gone = False  # whoever read the output has gone
    leads_group = False  # the build's processes are in a group of the script's own


def emit(line):
    """Writes one line; a line break inside it is escaped, so no text can start a line."""
    if Output.gone:
        return
    try:
        sys.stdout.write("".join(control_escape(c) for c in line) + "\n")
        sys.stdout.flush()
    except (OSError, ValueError):
        output_gone()


def watch_output():
    """Called while the script waits: notices the reader's end even when nothing is written."""
    mode = os.fstat(1).st_mode
    if Output.gone or not (stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)) or not hasattr(select, "poll"):
        return
    watch = select.poll()
    watch.register(1, select.POLLOUT)
    if any(events & (select.POLLERR | select.POLLHUP) for _fd, events in watch.poll(0)):
        output_gone()


def output_gone():
    """Nobody reads the output any more: the application died (its guard, which would stop the
    build, first). The build stops as if cancelled, and so does every process in its group (the
    compilers' own children too), since no one will take its result."""
    Output.gone = True
    quiet = os.open(os.devnull, os.O_WRONLY)
    for descriptor in (1, 2):
        os.dup2(quiet, descriptor)  # what is still buffered, and the exit, write nowhere
    os.close(quiet)
    ignore_stops()
    if Output.leads_group:
        os.killpg(0, signal.SIGTERM)
    raise Stopped(signal.SIGPIPE)


def relay(line):
    """Passes on a line of a tool's output (or of a traceback): it is ordinary output, so it may
    not begin with the protocol's "@"."""
    emit(" " + line if line.startswith("@") else line)


CHECKING_FILES = N_("Checking the files")
CHECKING_DATA = N_("Checking the game data")
DOWNLOADING_DISC = N_("Downloading the disc image")
DOWNLOADING_PATCH = N_("Downloading the patch")
UNPACKING = N_("Unpacking the disc image")
PATCHING = N_("Applying the patch")
TRANSLATING = N_("Translating the game's program")
COMPILING = N_("Compiling the game")


class Steps:
    def __init__(self, titles):
        self.titles = titles

    def begin(self, title):
        emit(f"@step {self.titles.index(title) + 1} {len(self.titles)} {_(title)}")


class Progress:
    """Emits "@progress f" for a long step, at most once per percent."""

    def __init__(self, total):
        self.total = max(total, 1)
        self.done = 0
        self.shown = -1

    def add(self, count):
        self.set(self.done + count)

    def set(self, done):
        self.done = done
        percent = min(100, self.done * 100 // self.total)
        if percent != self.shown:
            self.shown = percent
            emit(f"@progress {percent / 100:.2f}")


class Transfer(Progress):
    """The progress of a download: its "@progress" lines and, a few times a second, a line of how
    much of the file has come, how fast and how long the rest takes."""

    GAP = 0.25  # seconds between two such lines at least

    def __init__(self, name, size, already):
        super().__init__(size)
        self.name = name
        self.pace = words.Pace(already)
        self.told = -self.GAP
        self.set(already)

    def set(self, done):
        super().set(done)
        self.pace.add(done)
        now = time.monotonic()
        if now - self.told >= self.GAP or done >= self.total:
            self.told = now
            emit(self.line())

    def line(self):
        part, rate = words.part_of(self.done, self.total), self.pace.per_second()
        if rate is None:
            return _("{name}: {part}").format(name=self.name, part=part)
        if self.done >= self.total:
            return _("{name}: {part}, {speed}").format(name=self.name, part=part, speed=words.speed(rate))
        return _("{name}: {part}, {speed}, {left}").format(
            name=self.name, part=part, speed=words.speed(rate),
            left=words.time_left(self.pace.seconds_left(self.total)))


# ---------------------------------------------------------------------------------------------
# Files and digests. The script's own files are opened without following a symbolic link.


def in_the_place_of_own_files(detail):
    """Something the build did not make (a link planted, the player's own file) is where the
    build keeps or puts its own files."""
    return BuildError(_("Something that the build did not make is where it keeps its own files "
                        "(the log names it); remove it or move it elsewhere, then try again."), detail)


def planted_link(path):
    return in_the_place_of_own_files(_("{path} is a symbolic link.").format(path=shown(path)))


def open_own(path, flags, mode=0o644):
    """Opens a file of the script's own below the destination, never through a link."""
    try:
        return os.open(path, flags | os.O_NOFOLLOW | os.O_CLOEXEC, mode)
    except OSError as error:
        if error.errno == errno.ELOOP and os.path.islink(path):
            raise planted_link(path) from None
        raise


def refuse_linked_folder(path):
    if path.is_symlink():
        raise planted_link(path)


def read_json(path):
    try:
        with os.fdopen(os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC), "rb") as source:
            value = json.loads(source.read().decode("utf-8"))
        return value if isinstance(value, dict) else None
    except (OSError, ValueError):
        return None


@contextlib.contextmanager
def writing(path):
    """Names the file being written in a failure that does not name one (a full disk, a file-size
    limit), for the failure's sentence."""
    try:
        yield
    except OSError as error:
        if not error.filename:
            error.filename = str(path)
        raise


def new_temporary(path):
    """A new file beside `path` with a name of its own, created exclusively (no link followed)."""
    descriptor, temporary = tempfile.mkstemp(dir=path.parent, prefix=path.name + ".", suffix=".tmp")
    return os.fdopen(descriptor, "wb"), Path(temporary)


def write_atomically(path, data):
    """Writes to a temporary name beside `path`, then renames: readers see all or nothing."""
    path.parent.mkdir(parents=True, exist_ok=True)
    out, temporary = new_temporary(path)
    try:
        with out, writing(shown(path)):
            out.write(data)
        os.replace(temporary, path)
    finally:
        temporary.unlink(missing_ok=True)


def md5_of(path, progress=None):
    with open(path, "rb") as source:
        return md5_of_file(source, progress)


def md5_of_file(source, progress=None):
    digest = hashlib.md5()
    source.seek(0)
    while chunk := source.read(CHUNK):
        digest.update(chunk)
        if progress:
            progress.add(len(chunk))
    source.seek(0)
    return digest.hexdigest()


def not_the_input(name, path, actual, wanted):
    return BuildError(_("This isn't the {name} the game needs: it may be another release, or "
                        "damaged. Choose it again, or download it instead.").format(name=name),
                      digest_line(path, actual, wanted))


def digest_line(path, actual, wanted):
    return _("{file}: MD5 {actual}, wanted {wanted}.").format(file=shown(path), actual=actual, wanted=wanted)


def expected_inputs():
    manifest = read_json(INPUTS_MANIFEST)
    try:
        return {name: {"md5": str(manifest[name]["md5"]), "size": int(manifest[name]["size"])}
                for name in (DISC, PATCH)}
    except (TypeError, KeyError, ValueError):
        return None


def safe_relative(name):
    """A member name of the disc or the patch as a path inside the game folder, or None. Only
    a name in its plain form counts: no ".", "..", empty or over-long step, no NUL or backslash."""
    path = PurePosixPath(name)
    if (not path.parts or str(path) != name or path.is_absolute() or ".." in path.parts
            or "\0" in name or "\\" in name or any(len(os.fsencode(p)) > 255 for p in path.parts)):
        return None
    return path


def fingerprint(xlift):
    """Identifies the toolchain: this script (its entry and body), the recompiler and the
    compile flags."""
    digest = hashlib.sha256(" ".join(COMPILE_FLAGS).encode())
    files = sorted(Path(os.path.abspath(__file__)).parent.glob("*.py"))
    if xlift.is_dir():
        files += sorted(p for p in xlift.rglob("*")
                        if p.is_file() and "__pycache__" not in p.parts and p.suffix != ".pyc")
    for path in files:
        digest.update(str(path.relative_to(xlift) if path.is_relative_to(xlift) else path.name).encode())
        digest.update(path.read_bytes())
    return digest.hexdigest()


class Layout:
    """Where a game's data and build live: the current ones below the destination, or (from
    `staged`) the new ones being made inside them."""

    def __init__(self, dest, game=None, build=None):
        self.dest = Path(os.path.abspath(dest))
        self.game = game or self.dest / "game"
        self.data_record = self.game / DATA_RECORD
        self.build = build or self.dest / "build"
        self.recomp = self.build / "recomp"
        self.objects = self.build / "obj"
        self.library = self.build / "host" / "liborv.dylib"
        self.partial_library = self.build / "host" / "liborv.dylib.partial"
        self.stamp = self.build / STAMP
        self.downloads = self.dest / "downloads"
        self.lock = self.dest / ".build.lock"

    def staged(self, new_game):
        """The layout of a build made in folders of its own inside the current ones; its game
        folder is this one's unless `new_game`, when the data is unpacked afresh."""
        game = staging(self.game) if new_game else self.game
        return Layout(self.dest, game, staging(self.build))


STAGING = ".orv-next"


def real_folder(folder):
    """Where the files of `folder` are: the folder itself, or the folder it links to when the
    player keeps it elsewhere (another disk)."""
    if not folder.is_symlink():
        return folder
    target = Path(os.path.realpath(folder))
    if not target.is_dir():
        raise BuildError(_("The folder {folder} links to {target}, which is not there: connect the "
                           "disk it is on, or remove the link, then try again.").format(
                               folder=shown(folder), target=shown(target)))
    return target


def staging(folder):
    """The folder a new build of `folder` is made in: inside it (or the folder it links to), so
    that it moves into place on the same disk."""
    return real_folder(folder) / STAGING


# ---------------------------------------------------------------------------------------------
# Status.


def kept_data(layout, expected):
    """The record of the game data below the destination when that data suffices for a
    rebuild: made from the inputs this toolchain wants, and every file still there."""
    record = read_json(layout.data_record)
    if not record or not expected:
        return None
    if record.get("disc_md5") != expected[DISC]["md5"] or record.get("patch_md5") != expected[PATCH]["md5"]:
        return None
    files = record.get("files")
    if not isinstance(files, dict) or not files:
        return None
    for name, size in files.items():
        relative = safe_relative(name)
        path = layout.game / relative if relative else None
        if path is None or not path.is_file() or path.stat().st_size != size:
            return None
    return record


def stale_reasons(layout, xlift, data):
    stamp = read_json(layout.stamp)
    if not layout.library.is_file():
        return ["the game library is missing"] if stamp else []
    if not stamp:
        return ["the last build did not finish"]
    reasons = []
    if stamp.get("toolchain") != fingerprint(xlift):
        reasons.append("the toolchain changed since the game was built")
    if stamp.get("library_md5") != md5_of(layout.library):
        reasons.append("the game library is not the one the last build made")
    if data is None:
        reasons.append("the game's data folder is missing or incomplete")
    elif stamp.get("data_md5") != md5_of(layout.data_record):
        reasons.append("the game's data changed since the game was built")
    return reasons


def status(layout, xlift):
    data = kept_data(layout, expected_inputs())
    try:
        stale = stale_reasons(layout, xlift, data)
        ready = layout.library.is_file() and not stale
    except OSError as error:
        stale, ready = [f"the build could not be checked: {error.strerror}"], False
    return {"ready": ready, "stale": stale, "needs_disc": data is None}


# ---------------------------------------------------------------------------------------------
# Checking the inputs. What is checked is what is used: each input is digested through the
# open file that is later unpacked, never reopened by name.


CHOSEN_GONE = {
    DISC: N_("The disc image you chose, {path}, is not there any more. Choose it again, or "
             "download it instead."),
    PATCH: N_("The patch you chose, {path}, is not there any more. Choose it again, or download "
              "it instead."),
}
CHOSEN_FOLDER = {
    DISC: N_("The disc image you chose, {path}, is a folder, not a file. Choose the file itself, "
             "or download it instead."),
    PATCH: N_("The patch you chose, {path}, is a folder, not a file. Choose the file itself, or "
              "download it instead."),
}
CHOSEN_UNREADABLE = {
    DISC: N_("The disc image you chose, {path}, cannot be read (the log says why). Choose another "
             "copy, or download it instead."),
    PATCH: N_("The patch you chose, {path}, cannot be read (the log says why). Choose another "
              "copy, or download it instead."),
}


def check_readable(name, path):
    if not path.exists():
        raise BuildError(_(CHOSEN_GONE[name]).format(path=shown(path)))
    if not path.is_file():
        raise BuildError(_(CHOSEN_FOLDER[name]).format(path=shown(path)))
    try:
        with open(path, "rb"):
            pass
    except OSError as error:
        raise BuildError(_(CHOSEN_UNREADABLE[name]).format(path=shown(path)),
                         f"{shown(path)}: {error.strerror}.") from None


class Input:
    """A checked input: its open file (a private copy of the player's file, or the download)
    and the name it is known by in messages."""

    def __init__(self, source, label, downloaded=False):
        self.source = source
        self.label = label
        self.downloaded = downloaded


def damaged(what, *details):
    """The failure for an input (an Input) that holds what no genuine copy does."""
    if what.downloaded:
        sentence = _("{name} is damaged, so the game cannot be unpacked from it. Choose files you "
                     "already have instead.")
    else:
        sentence = _("{name} is damaged, so the game cannot be unpacked from it. Choose another "
                     "copy, or download it instead.")
    return BuildError(sentence.format(name=what.label),
                      *(_("{name}: {detail}.").format(name=what.label, detail=detail) for detail in details))


def copy_checked(layout, name, path, expected, progress):
    """Copies the player's file into an unnamed file below the destination, digesting the
    bytes as they are copied, and returns that copy."""
    copy = tempfile.TemporaryFile(dir=layout.dest)
    digest = hashlib.md5()
    try:
        with open(path, "rb") as source:
            while chunk := source.read(CHUNK):
                digest.update(chunk)
                with writing(layout.dest):
                    copy.write(chunk)
                progress.add(len(chunk))
        actual, wanted = digest.hexdigest(), expected[name]["md5"]
        if actual != wanted:
            raise not_the_input(name, path, actual, wanted)
        emit(_("{file}: MD5 {actual}, as wanted.").format(file=shown(path.name), actual=actual))
        copy.seek(0)
        return Input(copy, shown(path.name))
    except BaseException:
        copy.close()
        raise


def check_free_space(layout, needed):
    place = layout.dest
    while not place.exists() and place != place.parent:
        place = place.parent
    free = shutil.disk_usage(place).free
    if free < needed:
        raise BuildError(_("There is not enough free space for the build: it needs {needed} in {folder}, "
                           "and only {free} is free there. Free some space there and try again.").format(
                               needed=words.size(needed), folder=shown(layout.dest), free=words.size(free)))


# ---------------------------------------------------------------------------------------------
# Downloading: never more bytes than the file should have, never an endless wait.


def download_base():
    base = os.environ.get("ORV_INPUTS_URL") or (RESOURCES / "samples").as_uri()
    return base if base.endswith("/") else base + "/"


def input_url(name):
    return urllib.parse.urljoin(download_base(), urllib.parse.quote(name))


def stall_seconds():
    try:
        seconds = float(os.environ.get("ORV_DOWNLOAD_STALL_SECONDS", ""))
    except ValueError:
        return STALL_SECONDS
    return seconds if 0 < seconds < 1e6 else STALL_SECONDS


class Oversized(Exception):
    """The source gave more bytes than the file should have."""


class Interrupted(Exception):
    """A download that stopped before its end: its text says how (what arrived is kept for the
    next try); its `details` are lines for the log."""

    def __init__(self, sentence, *details):
        super().__init__(sentence)
        self.details = details


def receive(read, target, part, size, progress):
    """Appends what `read` gives to `target` until it ends; never past `size` bytes in all."""
    while True:
        chunk = read(min(CHUNK, size - progress.done + 1))  # one byte too many shows an oversize
        if not chunk:
            return
        if progress.done + len(chunk) > size:
            raise Oversized()
        with writing(part):
            target.write(chunk)
        progress.add(len(chunk))


def open_part(part, resume):
    flags = os.O_WRONLY | os.O_CREAT | (os.O_APPEND if resume else os.O_TRUNC)
    return os.fdopen(open_own(part, flags), "ab" if resume else "wb")


def part_size(part, size):
    """How much of the file an earlier try left; a part longer than the file is discarded."""
    try:
        info = os.lstat(part)
    except FileNotFoundError:
        return 0
    if stat.S_ISLNK(info.st_mode):
        raise planted_link(part)
    if not stat.S_ISREG(info.st_mode):
        raise in_the_place_of_own_files(_("{path} is not a file.").format(path=shown(part)))
    if info.st_size > size:
        part.unlink()
        return 0
    return info.st_size


def resuming(name, offset, size):
    if offset:
        emit(_("Resuming {name}: {part} already here.").format(name=name, part=words.part_of(offset, size)))


def fetch_file(url, part, name, size):
    import urllib.request  # see open_http
    path = Path(urllib.request.url2pathname(urllib.parse.urlparse(url).path))
    offset = part_size(part, size)
    try:
        source = open(path, "rb")
    except OSError as error:
        raise BuildError(_("{name} could not be read from the download address (the log says "
                           "why); check the download address and try again.").format(name=name),
                         f"{shown(url)}: {error.strerror}.") from None
    with source, open_part(part, resume=offset > 0) as target:
        resuming(name, offset, size)
        source.seek(offset)
        receive(getattr(source, "read1", source.read), target, part, size, Transfer(name, size, offset))


def content_range_start(response):
    """The first byte of a partial answer ("Content-Range: bytes S-E/T"), or None."""
    value = response.headers.get("Content-Range", "")
    try:
        return int(value.split()[1].split("-")[0])
    except (IndexError, ValueError):
        return None


def stalled(name):
    return Interrupted(_("The download of {name} stalled: nothing arrived for {seconds} seconds.")
                       .format(name=name, seconds=words.number(stall_seconds())))


def unreachable(name, url, reason):
    return Interrupted(_("The download server for {name} could not be reached.").format(name=name),
                       f"{shown(url)}: {shown(reason)}.")


def ended_early(name, url):
    return Interrupted(_("The download of {name} ended before the whole file had come.").format(name=name),
                       _("{url} ended early.").format(url=shown(url)))


def tls_context():
    """What https trusts: the certificate authorities the interpreter finds (SSL_CERT_FILE and
    SSL_CERT_DIR, which OpenSSL reads, or its own places: the system's on Linux) and those the
    application ships beside the toolchain (the macOS bundle's, from the system roots of the Mac
    that built it). A Python built to run on any Mac looks for them in places that a Mac without
    the developer tools need not have."""
    import ssl

    context = ssl.create_default_context()
    if SHIPPED_AUTHORITIES.is_file():
        context.load_verify_locations(cafile=SHIPPED_AUTHORITIES)
    return context


def open_http(url, name, offset):
    # Imported here, not with the rest: the network modules are most of the start-up time of
    # the status query, which the application runs at every launch and which never downloads.
    import urllib.error
    import urllib.request

    request = urllib.request.Request(url, headers={"User-Agent": "Orvanta-install/1.0"})
    if offset:
        request.add_header("Range", f"bytes={offset}-")
    try:
        return urllib.request.urlopen(request, timeout=stall_seconds(), context=tls_context())
    except urllib.error.HTTPError as error:
        if error.code == 416 and offset:
            return None  # nothing left after the part we have
        raise BuildError(_("The download server did not give {name} (the log says why); check the "
                           "download address and try again.").format(name=name),
                         _("{url}: the server answered {code} {reason}.").format(
                             url=shown(url), code=error.code, reason=shown(error.reason))) from None
    except urllib.error.URLError as error:
        if isinstance(error.reason, TimeoutError):
            raise stalled(name) from None
        verify_message = getattr(error.reason, "verify_message", None)  # ssl's verification
        if verify_message:
            raise BuildError(_("The download server's identity could not be confirmed, so nothing "
                               "was downloaded from it; check the download address and try again."),
                             _("{url}: its certificate is not trusted here ({reason}).").format(
                                 url=shown(url), reason=shown(verify_message))) from None
        raise unreachable(name, url, getattr(error.reason, "strerror", None) or error.reason) from None
    except TimeoutError:
        raise stalled(name) from None
    except OSError as error:
        raise unreachable(name, url, error.strerror or error) from None


def fetch_http(url, part, name, size):
    import http.client  # loaded with urllib.request by open_http

    offset = part_size(part, size)
    response = open_http(url, name, offset)
    if response is None:
        return
    with response:
        resumed = response.status == 206 and content_range_start(response) == offset
        if resumed:
            resuming(name, offset, size)
        else:
            offset = 0
        length = response.headers.get("Content-Length")
        if length and length.isdigit() and offset + int(length) > size:
            raise Oversized()
        progress = Transfer(name, size, offset)
        try:
            with open_part(part, resume=resumed) as target:
                receive(getattr(response, "read1", response.read), target, part, size, progress)
        except TimeoutError:
            raise stalled(name) from None
        except (OSError, http.client.HTTPException) as error:
            if getattr(error, "filename", None):
                raise  # writing the part failed: the disk's failure, not the network's
            raise Interrupted(_("The download of {name} broke off.").format(name=name),
                              f"{shown(url)}: {shown(getattr(error, 'strerror', None) or error)}.") from None
        if length and length.isdigit() and progress.done < offset + int(length):
            raise ended_early(name, url)


def kept_for_next_try(kept):
    if kept:
        return _("{amount} of it arrived and is kept: try again to go on from there.").format(
            amount=words.size(kept))
    return _("Check that this computer is online, then try again.")


def download(layout, name, size):
    refuse_linked_folder(layout.downloads)
    target = layout.downloads / name
    if os.path.lexists(target):
        emit(_("{name} was downloaded before: {path}").format(name=name, path=shown(target)))
        return target
    layout.downloads.mkdir(parents=True, exist_ok=True)
    url = input_url(name)
    part = target.with_name(name + ".part")
    emit(_("Downloading {name} from {url}").format(name=name, url=shown(url)))
    scheme = urllib.parse.urlparse(url).scheme
    try:
        if scheme == "file":
            fetch_file(url, part, name, size)
        elif scheme in ("http", "https"):
            fetch_http(url, part, name, size)
        else:
            raise BuildError(_("The download address {url} is not a file, http or https address; "
                               "set ORV_INPUTS_URL to one and try again.").format(url=shown(download_base())))
        if part_size(part, size) != size:
            raise ended_early(name, url)
    except Oversized:
        part.unlink(missing_ok=True)
        raise BuildError(_("The download server sent more than {name} can hold, so the download was "
                           "stopped and discarded; check the download address and try again.").format(name=name),
                         _("{url} gave more than the {size} bytes that {name} has.").format(
                             url=shown(url), size=size, name=name)) from None
    except Interrupted as interrupted:
        raise BuildError(f"{interrupted} {kept_for_next_try(part_size(part, size))}",
                         *interrupted.details) from None
    os.replace(part, target)
    return target


def open_checked_download(layout, name, expected):
    """The downloaded file, digested through the descriptor it is later unpacked from. A
    damaged download (a broken resume, a bad copy) is discarded and fetched once more."""
    path = layout.downloads / name
    for attempt in (1, 2):
        if attempt == 2:
            path = download(layout, name, expected[name]["size"])
        source = os.fdopen(open_own(path, os.O_RDONLY), "rb")
        actual, wanted = md5_of_file(source), expected[name]["md5"]
        if actual == wanted:
            emit(_("{file}: MD5 {actual}, as wanted.").format(file=name, actual=actual))
            return Input(source, name, downloaded=True)
        source.close()
        path.unlink()
        if attempt == 1:
            emit(_("The download of {name} is damaged (MD5 {actual}); fetching it again from the "
                   "start.").format(name=name, actual=actual))
    raise BuildError(_("The {name} that was downloaded isn't the one the game needs, even when "
                       "fetched again: the download address may offer another release. Check it, or "
                       "choose files you already have instead.").format(name=name),
                     digest_line(input_url(name), actual, wanted))


# ---------------------------------------------------------------------------------------------
# Unpacking and patching, into a game folder of the build's own.


def install_file(game, relative, source, size, progress, what):
    """Copies `size` bytes from `source` to the game folder under a temporary name, then renames."""
    target = game / relative
    target.parent.mkdir(parents=True, exist_ok=True)
    out, temporary = new_temporary(target)
    try:
        with out:
            left = size
            while left:
                chunk = source.read(min(CHUNK, left))
                if not chunk:
                    raise damaged(what, _('it ends inside "{name}"').format(name=shown(relative)))
                with writing(target):
                    out.write(chunk)
                left -= len(chunk)
                progress.add(len(chunk))
        os.replace(temporary, target)
    finally:
        temporary.unlink(missing_ok=True)


RESERVED = ".orv-"  # the build's own names in the game folder begin so


def spelling(name):
    """What makes two names one file, as a Mac's disks see them: case and composition aside."""
    return unicodedata.normalize("NFC", name).casefold()


class GameFiles:
    """The files of the game folder to be, from the disc image's entries and then the patch's,
    each checked as it comes: it names a file inside the game folder, not one that an entry of
    the same archive names already (nor one that differs only in case or composition: the same
    file on a Mac), and no file lies where another one's folder is. A patch entry may replace
    the disc's file of exactly its name."""

    def __init__(self):
        self.sizes = {}
        self.files = {}  # spelling -> (name, the input it is from)
        self.folders = set()  # spellings

    def add(self, what, name, size):
        relative = self.checked(what, name)
        self.files[spelling(name)] = (name, what)
        self.folders.update(spelling(str(folder)) for folder in relative.parents[:-1])
        self.sizes[name] = size
        return relative

    def checked(self, what, name):
        relative = safe_relative(name)
        if relative is None:
            raise damaged(what, _('the entry "{name}" does not name a file inside the game\'s '
                                  'folder').format(name=shown(name)))
        if relative.parts[0].startswith(RESERVED):
            raise damaged(what, _('the entry "{name}" takes a name the build keeps for its own '
                                  'files').format(name=shown(name)))
        earlier = self.files.get(spelling(name))
        if earlier and earlier[0] != name:
            raise damaged(what, _('the entries "{first}" and "{second}" name the same file').format(
                first=shown(earlier[0]), second=shown(name)))
        if earlier and earlier[1] is what:
            raise damaged(what, _('the entry "{name}" is there twice').format(name=shown(name)))
        clashes = [str(f) for f in relative.parents[:-1] if spelling(str(f)) in self.files]
        if clashes or spelling(name) in self.folders:
            raise damaged(what, _('"{name}" is a file in one entry and a folder in another').format(
                name=shown(clashes[0] if clashes else name)))
        return relative


def read_exactly(source, count, disc):
    data = source.read(count)
    if len(data) != count:
        raise damaged(disc, _("its table of files ends early"))
    return data


def disc_entries(disc, files):
    source = disc.source
    source.seek(0)
    head = source.read(16)
    if len(head) < 16 or head[:8] != DISC_MAGIC:
        raise damaged(disc, _("it does not begin as a disc image of Orvanta does"))
    count = struct.unpack_from("<I", head, 12)[0]
    entries = []
    for _entry in range(count):
        (length,) = struct.unpack("<H", read_exactly(source, 2, disc))
        name = read_exactly(source, length, disc).decode("utf-8", "replace")
        offset, size = struct.unpack("<QQ", read_exactly(source, 16, disc))
        entries.append((files.add(disc, name, size), offset, size))
    return entries


def unpack_disc(game, disc, entries):
    progress = Progress(sum(size for _relative, _offset, size in entries))
    for relative, offset, size in entries:
        disc.source.seek(offset)
        install_file(game, relative, disc.source, size, progress, disc)
    emit(ngettext("Unpacked {count} file from {disc} into {folder}",
                  "Unpacked {count} files from {disc} into {folder}", len(entries)).format(
                      count=len(entries), disc=disc.label, folder=shown(known_folder(game))))


@contextlib.contextmanager
def reading_zip(patch):
    try:
        yield
    except (zipfile.BadZipFile, zipfile.LargeZipFile, zlib.error, EOFError, struct.error,
            NotImplementedError, RuntimeError, ValueError) as error:
        raise damaged(patch, _("it is not a readable zip archive ({reason})").format(
            reason=shown(error))) from None


def patch_members(patch, archive, files):
    return [(files.add(patch, member.orig_filename, member.file_size), member)
            for member in archive.infolist() if not member.is_dir()]


def apply_patch(game, patch, archive, members):
    progress = Progress(sum(member.file_size for _relative, member in members))
    for relative, member in members:
        with reading_zip(patch), archive.open(member) as source:
            install_file(game, relative, source, member.file_size, progress, patch)
        emit(_("Patched {name}").format(name=shown(relative)))


def unpack_inputs(staged, steps, disc, patch, expected):
    """Unpacks the disc image and the patch, once the entries of both are checked."""
    files = GameFiles()
    entries = disc_entries(disc, files)
    with reading_zip(patch):
        archive = zipfile.ZipFile(patch.source)
    with archive:
        members = patch_members(patch, archive, files)
        steps.begin(UNPACKING)
        unpack_disc(staged.game, disc, entries)
        steps.begin(PATCHING)
        apply_patch(staged.game, patch, archive, members)
    record = {"disc_md5": expected[DISC]["md5"], "patch_md5": expected[PATCH]["md5"],
              "files": files.sizes}
    write_atomically(staged.data_record, (json.dumps(record, indent=1, sort_keys=True) + "\n").encode())


# ---------------------------------------------------------------------------------------------
# Translating and compiling: every child stays in this process's group.

RUNNING = set()


def start(command, **options):
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, **options)
    RUNNING.add(process)
    return process


def finish(process):
    RUNNING.discard(process)
    return process.returncode


def toolchain_incomplete(path):
    return BuildError(_("Orvanta's toolchain is incomplete; reinstall Orvanta."),
                      _("{path} is missing or damaged.").format(path=shown(path)))


def translate(layout, xlift):
    tool = xlift / "xlift.py"
    if not tool.is_file():
        raise toolchain_incomplete(tool)
    command = [sys.executable, "-I", "-B", str(tool), "--program", str(layout.game / "ORVANTA.PRG"),
               "--out", str(layout.recomp)]
    process = start(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    for raw in process.stdout:
        relay(raw.decode("utf-8", "replace").rstrip("\n"))
    process.wait()
    if finish(process) != 0:
        raise BuildError(_("The game's program could not be translated into C (the log has the "
                           "recompiler's messages); try again, and if that fails too, reinstall "
                           "Orvanta."),
                         _("The recompiler ended with status {status}.").format(status=process.returncode))


def find_compiler():
    compiler = shutil.which("cc")
    if not compiler:
        raise BuildError(_("The C compiler (cc) was not found; install the compiler tools and try again."))
    return compiler


class Job:
    """A command running with its output kept aside; `after` is called once it has succeeded."""

    def __init__(self, command, label, after=None):
        self.label = label
        self.after = after
        self.output = tempfile.TemporaryFile()
        self.process = start(command, stdout=self.output, stderr=subprocess.STDOUT)

    def text(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")


def cores():
    """The processors this process may run on (its affinity, where the system keeps one)."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def run_jobs(jobs, total, first_number, count=None):
    """Runs (command, label[, after]) jobs one per processor at a time, printing "[k/total] label"
    as each ends, and then the count of those ended so far when told to."""
    waiting, running, number = list(jobs), [], first_number
    width = cores()
    while waiting or running:
        while waiting and len(running) < width:
            running.append(Job(*waiting.pop(0)))
        ended = [job for job in running if job.process.poll() is not None]
        for job in ended:
            running.remove(job)
            number += 1
            emit(f"[{number}/{total}] {job.label}")
            for line in job.text().splitlines():
                relay(line)
            if finish(job.process) != 0:
                raise BuildError(_("The game could not be compiled: the C compiler reported errors "
                                   "(the log has them). Check the compiler tools, then try again."),
                                 _("{job}: the compiler ended with status {status}.").format(
                                     job=job.label, status=job.process.returncode))
            if job.after:
                job.after()
        if ended and count:
            count.show(number)
        watch_output()
        time.sleep(0.01)
    return number


class FileCount:
    """The newest line while compiling: how many of the files are compiled and, once the pace is
    steady, how long the rest takes."""

    def __init__(self, total, done=0):
        self.total = total
        self.pace = words.Pace(done)  # the pace of the files still to compile

    def show(self, done):
        self.pace.add(done)
        left = self.pace.seconds_left(self.total)
        if left is None or done >= self.total:
            line = ngettext("Compiling {done} of {total} file", "Compiling {done} of {total} files",
                            self.total)
        else:
            line = ngettext("Compiling {done} of {total} file, {left}",
                            "Compiling {done} of {total} files, {left}", self.total)
        emit(line.format(done=done, total=self.total, left=words.time_left(left or 0)))


def run_quietly(command):
    """The output of a short command, or None when it fails; the script keeps watching its own
    output meanwhile, and a stop ends the command with the build."""
    job = Job(command, "")
    while job.process.poll() is None:
        watch_output()
        time.sleep(0.01)
    return job.text() if finish(job.process) == 0 else None


def compiler_identity(compiler):
    """What tells one compiler from another: where it really is, that file's size and time of
    change, and what it says its version is (on a Mac, /usr/bin/cc stays the same file whichever
    tools it runs). None when it does not say."""
    version = run_quietly([compiler, "--version"])
    if version is None:
        return None
    real = os.path.realpath(compiler)
    try:
        info = os.stat(real)
    except OSError:
        return None
    return f"{shown(real)}\n{info.st_size} {info.st_mtime_ns}\n{version}"


def compile_arguments(recomp, runtime, source, target):
    return ["-c", *COMPILE_FLAGS, "-I", str(recomp), "-I", str(runtime), str(source), "-o", str(target)]


def headers_digest(folders, sources):
    """The digest of every file in the include folders that is not a source compiled on its own:
    whatever a source may include from there."""
    compiled = set(sources)
    parts = []
    for index, folder in enumerate(folders):
        for path in sorted(p for p in folder.rglob("*") if p.is_file() and p not in compiled):
            parts += [f"{index}/{path.relative_to(folder)}", path.read_bytes()]
    return orv_cache.digest_of(*parts)


class Compile:
    """The compile of one source into the build's objects, and its key in the store."""

    def __init__(self, layout, runtime, source, compiler, cache, headers):
        self.target = layout.objects / (source.name + ".o")
        self.command = [compiler, *compile_arguments(layout.recomp, runtime, source, self.target)]
        part = "runtime" if source.parent == runtime else "recomp"
        self.key = cache.key(compile_arguments("{recomp}", "{runtime}", f"{{{part}}}/{source.name}",
                                               f"obj/{self.target.name}"),
                             orv_cache.digest_of(source.read_bytes()), headers)
        self.cache = cache
        self.label = _("Building C object {object}").format(object=f"obj/{self.target.name}")

    def reuse(self):
        """Puts the kept object in place; False when there is none to take."""
        body = self.cache.lookup(self.key)
        if body is None:
            return False
        with writing(shown(self.target)), os.fdopen(
                open_own(self.target, os.O_WRONLY | os.O_CREAT | os.O_EXCL), "wb") as out:
            out.write(body)
        return True

    def keep(self):
        try:
            body = self.target.read_bytes()
        except OSError:
            return  # the link says what is missing
        self.cache.store(self.key, body)

    def job(self):
        return (self.command, self.label, self.keep)


def open_store(layout, compiler):
    cache = orv_cache.ObjectCache(layout.build.parent / "cache", compiler_identity(compiler))
    if cache.state == "dropped":
        emit(_("The C compiler is not the one the kept objects were compiled with: every file is "
               "compiled afresh."))
    elif cache.state == "foreign":
        emit(_("{folder} is not the build's store of compiled objects, so it is not used.").format(
            folder=shown(cache.folder)))
    return cache


def compile_game(layout, xlift):
    """Compiles the translated sources and the runtime, each one that the store keeps an object
    for taken from there, and links them into the library."""
    compiler = find_compiler()
    runtime = xlift / "runtime"
    sources = sorted(layout.recomp.glob("*.c")) + [runtime / "orv_runtime.c"]
    layout.objects.mkdir(parents=True)
    cache = open_store(layout, compiler)
    headers = headers_digest([layout.recomp, runtime], sources)
    compiles = [Compile(layout, runtime, source, compiler, cache, headers) for source in sources]
    total, done, jobs = len(sources) + 1, 0, []
    for compile_ in compiles:
        if compile_.reuse():
            done += 1
            emit(f"[{done}/{total}] " + _("Reused C object {object}").format(
                object=f"obj/{compile_.target.name}"))
        else:
            jobs.append(compile_.job())
    count = FileCount(len(sources), done)
    if done:
        count.show(done)
    done = run_jobs(jobs, total, done, count)
    cache.trim()
    objects = [str(compile_.target) for compile_ in compiles]
    layout.library.parent.mkdir(parents=True, exist_ok=True)
    link = [compiler, "-shared", "-fPIC", "-o", str(layout.partial_library), *objects]
    linking = _("Linking C shared library {library}").format(library="build/host/liborv.dylib")
    run_jobs([(link, linking)], total, done)
    os.replace(layout.partial_library, layout.library)


def write_stamp(layout, xlift):
    made = sorted({str(relative) for relative in files_below(layout.build)} | {STAMP})
    stamp = {"toolchain": fingerprint(xlift), "library_md5": md5_of(layout.library),
             "data_md5": md5_of(layout.data_record), "files": made}
    write_atomically(layout.stamp, (json.dumps(stamp, indent=1) + "\n").encode())


def stop_children():
    for process in list(RUNNING):
        if process.poll() is None:
            process.terminate()
    for process in list(RUNNING):
        try:
            process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            process.kill()


# ---------------------------------------------------------------------------------------------
# Putting a finished build in place of the current one.

# The new files take the places of the old ones one by one: the player may keep files of their
# own in these folders (in the folders they link to), and the build removes only what an earlier
# build made, as its record lists.


def remove_folder(folder):
    """Removes a folder of the build's own, which is never a link."""
    refuse_linked_folder(folder)
    if folder.exists():
        shutil.rmtree(folder)


def files_below(folder):
    """The files below a folder the build made (so with no links in it), as relative paths."""
    return sorted(Path(top, name).relative_to(folder)
                  for top, _subfolders, names in os.walk(folder) for name in names)


def mode_of(path):
    """The kind and mode of `path` itself (a link is a link), or None when nothing is there."""
    try:
        return os.lstat(path).st_mode
    except FileNotFoundError:
        return None


def folder_inside(home, relative, make=False):
    """The folder `relative` below `home` when each step on the way is a folder, not a link
    (missing ones made when `make`); else None."""
    place = home
    for part in relative.parts:
        place = place / part
        mode = mode_of(place)
        if mode is None and make:
            os.mkdir(place)
        elif mode is None or not stat.S_ISDIR(mode):
            return None
    return place


def in_the_way(home, relative):
    """What keeps a file of the build from the place `relative` below `home`: a file or a link
    where one of its folders goes, or a folder where it goes. None when nothing does."""
    for parent in reversed(relative.parents[:-1]):
        mode = mode_of(home / parent)
        if mode is None:
            return None
        if not stat.S_ISDIR(mode):
            return home / parent
    mode = mode_of(home / relative)
    return home / relative if mode is not None and stat.S_ISDIR(mode) else None


class Replacement:
    """The files of a staged folder that take their places in the folder it was made in, and
    the files an earlier build made there (from its record) that are no longer wanted."""

    def __init__(self, staged, made_before, record):
        self.staged = staged
        self.home = staged.parent
        # The record goes last, so that one cut short leaves a record that does not match.
        self.made = sorted(files_below(staged), key=lambda relative: (relative == record, relative))
        wanted = set(self.made)
        self.unwanted = sorted({Path(name) for name in made_before if safe_relative(name)} - wanted)

    def obstacle(self):
        for relative in self.made:
            if (place := in_the_way(self.home, relative)) is not None:
                return place
        return None

    def carry_out(self):
        for relative in self.made:
            folder = folder_inside(self.home, relative.parent, make=True)
            os.replace(self.staged / relative, folder / relative.name)
        for relative in self.unwanted:
            remove_made(self.home, relative)
        shutil.rmtree(self.staged)


def remove_made(home, relative):
    """Removes a file an earlier build made, and the folders that it leaves empty."""
    folder = folder_inside(home, relative.parent)
    mode = mode_of(folder / relative.name) if folder else None
    if mode is None or not stat.S_ISREG(mode):
        return  # gone, or no longer the build's file
    (folder / relative.name).unlink()
    for parent in relative.parents[:-1]:
        try:
            os.rmdir(home / parent)
        except OSError:
            break  # not empty: something else is kept there


def made_before(layout):
    """The game data and build files the current build made, as their records list them."""
    record = read_json(layout.data_record) or {}
    stamp = read_json(layout.stamp) or {}
    data = [*record.get("files", {}), DATA_RECORD] if isinstance(record.get("files"), dict) else []
    built = stamp.get("files") if isinstance(stamp.get("files"), list) else []
    return data, [name for name in built if isinstance(name, str)]


def replace_current(layout, staged):
    """Puts the new game data (when there is new data) and build in place of the current ones,
    the data first: the build that matches it follows at once. Signals wait until both moved."""
    data, built = made_before(layout)
    replacements = [Replacement(staged.build, built, STAMP)]
    if staged.game != layout.game:
        replacements.insert(0, Replacement(staged.game, data, DATA_RECORD))
    for replacement in replacements:
        if (place := replacement.obstacle()) is not None:
            raise in_the_place_of_own_files(
                _("{path} is in the way of the game's files.").format(path=shown(place)))
    signal.pthread_sigmask(signal.SIG_BLOCK, STOPS)
    try:
        for replacement in replacements:
            replacement.carry_out()
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPS)


# ---------------------------------------------------------------------------------------------
# The build.


def needed_space(expected):
    """Room for the inputs (a download, or a copy of the player's files), the game data unpacked
    from them, and the build beside the current one."""
    inputs = expected[DISC]["size"] + expected[PATCH]["size"]
    return BUILD_ALLOWANCE + 2 * inputs


def build_from_files(layout, xlift, disc, patch, expected):
    steps = Steps([CHECKING_FILES, UNPACKING, PATCHING, TRANSLATING, COMPILING])
    steps.begin(CHECKING_FILES)
    paths = {DISC: Path(os.path.abspath(disc)), PATCH: Path(os.path.abspath(patch))}
    for name, path in paths.items():
        check_readable(name, path)
    check_free_space(layout, needed_space(expected))
    progress = Progress(sum(path.stat().st_size for path in paths.values()))
    inputs = {name: copy_checked(layout, name, path, expected, progress) for name, path in paths.items()}
    staged = make_staged(layout, new_game=True)
    unpack_inputs(staged, steps, inputs[DISC], inputs[PATCH], expected)
    translate_and_compile(layout, staged, xlift, steps)


def build_by_download(layout, xlift, expected):
    if kept_data(layout, expected):
        steps = Steps([CHECKING_DATA, TRANSLATING, COMPILING])
        steps.begin(CHECKING_DATA)
        emit(_("The game data kept in {folder} suffices; nothing to download.").format(
            folder=shown(layout.game)))
        translate_and_compile(layout, make_staged(layout, new_game=False), xlift, steps)
        return
    steps = Steps([DOWNLOADING_DISC, DOWNLOADING_PATCH, CHECKING_FILES, UNPACKING, PATCHING,
                   TRANSLATING, COMPILING])
    check_free_space(layout, needed_space(expected))
    steps.begin(DOWNLOADING_DISC)
    download(layout, DISC, expected[DISC]["size"])
    steps.begin(DOWNLOADING_PATCH)
    download(layout, PATCH, expected[PATCH]["size"])
    steps.begin(CHECKING_FILES)
    disc = open_checked_download(layout, DISC, expected)
    patch = open_checked_download(layout, PATCH, expected)
    staged = make_staged(layout, new_game=True)
    unpack_inputs(staged, steps, disc, patch, expected)
    translate_and_compile(layout, staged, xlift, steps)
    shutil.rmtree(layout.downloads, ignore_errors=True)


def make_staged(layout, new_game):
    staged = layout.staged(new_game)
    for folder in {staged.game, staged.build} - {layout.game}:
        folder.parent.mkdir(exist_ok=True)
        folder.mkdir()
    return staged


def translate_and_compile(layout, staged, xlift, steps):
    steps.begin(TRANSLATING)
    translate(staged, xlift)
    steps.begin(COMPILING)
    compile_game(staged, xlift)
    write_stamp(staged, xlift)
    replace_current(layout, staged)
    emit(_("Built {library}").format(library=shown(layout.library)))


def take_lock(layout):
    layout.dest.mkdir(parents=True, exist_ok=True)
    lock = open_own(layout.lock, os.O_WRONLY | os.O_CREAT)
    deadline = time.monotonic() + LOCK_WAIT_SECONDS
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > deadline:
                os.close(lock)
                raise BuildError(_("Another build of Orvanta is still running for the same game; wait "
                                   "for it to end, or quit the Orvanta that runs it, then try again."),
                                 _("{lock} is held by another build.").format(lock=shown(layout.lock)))
            watch_output()
            time.sleep(0.1)


def build(options, layout):
    xlift = Path(os.path.abspath(options.xlift))
    expected = expected_inputs()
    if expected is None:
        raise toolchain_incomplete(INPUTS_MANIFEST)
    emit(_("Building Orvanta into {folder}").format(folder=shown(layout.dest)))
    emit(_("Recompiler: {xlift}; frameworks: {frameworks} (the sample game needs none)").format(
        xlift=shown(xlift), frameworks=shown(options.sdl_frameworks)))
    lock = take_lock(layout)
    leftovers = []
    try:
        leftovers = [staging(layout.game), staging(layout.build)]
        for folder in leftovers:  # of a build that was cut short
            remove_folder(folder)
        if options.download:
            build_by_download(layout, xlift, expected)
        else:
            build_from_files(layout, xlift, options.iso, options.patch, expected)
    finally:
        stop_children()
        for folder in leftovers:
            if not folder.is_symlink():
                shutil.rmtree(folder, ignore_errors=True)
        for folder in (layout.game, layout.build):
            with contextlib.suppress(OSError):
                os.rmdir(folder)  # made for a first build that did not finish; never a link
        os.close(lock)


# ---------------------------------------------------------------------------------------------
# Entry.


class Arguments(argparse.ArgumentParser):
    def __init__(self, **options):
        # A fixed width: the default asks the terminal's through shutil, which loads the
        # compression modules for nothing at every status query.
        super().__init__(formatter_class=lambda prog: argparse.HelpFormatter(prog, width=100),
                         **options)

    def error(self, message):
        emit(f"{self.prog}: {shown(message)}")
        emit("@error " + _("The install script was started with wrong arguments; reinstall Orvanta."))
        sys.exit(2)


def parse(argv):
    parser = Arguments(prog="install.py", description="Builds the sample game of Orvanta.")
    parser.add_argument("--dest", required=True)
    parser.add_argument("--xlift", required=True)
    parser.add_argument("--sdl-frameworks", required=True)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--status", action="store_true")
    mode.add_argument("--download", action="store_true")
    mode.add_argument("--iso")
    parser.add_argument("--patch")
    options = parser.parse_args(argv)
    if bool(options.iso) != bool(options.patch):
        parser.error("--iso and --patch go together")
    if options.patch and (options.status or options.download):
        parser.error("--patch goes with --iso only")
    return options


def on_stop(number, frame):
    ignore_stops()  # a second signal does not cut the clean-up short
    raise Stopped(number)


def ignore_stops():
    for number in STOPS:
        signal.signal(number, signal.SIG_IGN)


def lead_process_group():
    if os.environ.get("ORV_PGROUP"):
        try:
            os.setpgid(0, 0)
        except OSError:
            pass  # already a group (or session) leader
        Output.leads_group = os.getpgid(0) == os.getpid()


def log_traceback():
    import traceback
    for line in traceback.format_exc().splitlines():
        relay(line)


def run_build(options):
    try:
        return build_and_report(options)
    except Stopped as stop:
        with contextlib.suppress(Stopped):  # the output may be gone too
            emit("@error " + _("The build was stopped before it finished; start it again to build "
                               "the game."))
        return end_by_signal(stop.args[0])


def build_and_report(options):
    layout = Layout(options.dest)
    try:
        build(options, layout)
    except BuildError as error:
        return fail(error)
    except OSError as error:
        return fail(system_failure(error, layout))
    except Exception:  # a fault of this script: say so plainly, keep the details in the log
        log_traceback()
        return fail(BuildError(_("The install script failed unexpectedly (the log has the details); "
                                 "try again, and if that fails too, reinstall Orvanta.")))
    emit("@done")
    return 0


def fail(error):
    for line in error.details:
        emit(line)
    emit(f"@error {error}")
    return 1


SYSTEM_FAILURES = {
    errno.EFBIG: N_("The disk holding {folder} cannot take a file as large as the build makes; put "
                    "the game's folder on another disk and try again."),
    errno.EROFS: N_("The disk holding {folder} cannot be written to; put the game's folder on "
                    "another disk and try again."),
    errno.EACCES: N_("The build may not write in {folder}; check that folder's permissions and try "
                     "again."),
    errno.EIO: N_("The disk holding {folder} reported an error; check the disk and try again."),
}
SYSTEM_FAILURES[errno.EPERM] = SYSTEM_FAILURES[errno.EACCES]


def system_failure(error, layout):
    """What the system refused (a full disk, a read-only one, no permission) in the player's
    words, named by the folder they know; a failure of another kind has its traceback logged."""
    path = Path(error.filename) if error.filename else layout.dest
    folder, detail = shown(known_folder(path)), f"{shown(path)}: {shown(error.strerror or error)}."
    if error.errno in (errno.ENOSPC, errno.EDQUOT):
        expected = expected_inputs()
        needed = needed_space(expected) if expected else BUILD_ALLOWANCE
        return BuildError(_("The disk holding {folder} is full: the build needs about {needed} there "
                            "in all. Free some space and try again.").format(
                                folder=folder, needed=words.size(needed)), detail)
    if error.errno in SYSTEM_FAILURES:
        return BuildError(_(SYSTEM_FAILURES[error.errno]).format(folder=folder), detail)
    log_traceback()
    return BuildError(_("The build could not go on in {folder} (the log says why); check the disk, "
                        "then try again.").format(folder=folder), detail)


def known_folder(path):
    """The nearest folder at or above `path` that the player may know: one that is there, and not
    a temporary one of the build's."""
    for folder in (path, *path.parents):
        if STAGING not in folder.parts and folder.is_dir():
            return folder
    return path


def end_by_signal(number):
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
    return 128 + number


def safe_status(options):
    try:
        return status(Layout(options.dest), Path(os.path.abspath(options.xlift)))
    except Exception as error:  # whatever went wrong, the answer is still a status
        return {"ready": False, "stale": [f"the build could not be checked: {error}"], "needs_disc": True}


def main(argv):
    setup_output()
    options = parse(argv)
    if options.status:
        with contextlib.suppress(Stopped):  # nobody asks any more
            emit(json.dumps(safe_status(options)))
        return 0
    lead_process_group()
    for number in STOPS:
        signal.signal(number, on_stop)
    return run_build(options)

