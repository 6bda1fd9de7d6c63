"""The install script of Orvanta's sample toolchain.

It builds the sample game from its disc image "ORVDISC.ISO" and its patch "orvanta20patch.zip":
it checks (or downloads) the two files, unpacks the disc into the game's data folder, applies the
patch, has the recompiler (xlift) translate the game's program into C, and compiles that with the
system's C compiler ("cc" on PATH) into build/host/liborv.dylib below the destination.

    python3 -I install.py --dest D --xlift X --sdl-frameworks F --status
    python3 -I install.py --dest D --xlift X --sdl-frameworks F --iso P --patch Q
    python3 -I install.py --dest D --xlift X --sdl-frameworks F --download

--status prints one JSON object, {"ready", "stale", "needs_disc"}, as its last line. A build
reports with "@step i n title", "@progress f", "[k/m] Building C object ..." and plain lines, and
ends with "@done" and status 0, or "@error <one sentence>" and a non-zero status.

Environment:
    ORV_PGROUP       when set, the script leads a process group of its own; every process it
                     starts stays in it, so SIGTERM to the group stops the whole build.
    ORV_INPUTS_URL   the folder address (file://, http:// or https://) that --download fetches
                     the two files from; by default the sample inputs shipped with the
                     application (samples/ in its resources).

What it keeps below the destination D:
    game/                       the game's data (unpacked disc, patched); game/.orv-data.json
                                lists it, so that a rebuild needs no disc while it is intact
    build/recomp/, build/obj/   the translated C sources and their objects
    build/host/liborv.dylib     the game; liborv.stamp.json beside it records what built it
    downloads/                  inputs being downloaded (*.part resume an interrupted download)
"""
import argparse
import fcntl
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import zipfile
from pathlib import Path, PurePosixPath

DISC = "ORVDISC.ISO"
PATCH = "orvanta20patch.zip"
WHAT = {DISC: "the disc image", PATCH: "the 2.0 patch"}
DISC_MAGIC = b"ORVDISC\0"
RESOURCES = Path(os.path.abspath(__file__)).parents[4]
INPUTS_MANIFEST = RESOURCES / "samples" / "inputs.json"
BUILD_ALLOWANCE = 16 * 1024 * 1024
CHUNK = 1024 * 1024
COMPILE_FLAGS = ["-O1", "-fPIC", "-fvisibility=hidden"]
LOCK_WAIT_SECONDS = 10


class BuildError(Exception):
    """A failure the user can act on; its text is one sentence."""


class Stopped(BaseException):
    """Raised when the script is told to stop (SIGTERM, SIGINT, SIGHUP)."""


# ---------------------------------------------------------------------------------------------
# Output: every line flushed as written, UTF-8, whatever the locale or PYTHONUNBUFFERED say.


def setup_output():
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(encoding="utf-8", errors="replace", line_buffering=True)


def emit(line):
    try:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except (BrokenPipeError, ValueError):
        pass  # nobody is reading any more; the build goes on or stops as told


class Steps:
    def __init__(self, titles):
        self.titles = titles

    def begin(self, title):
        emit(f"@step {self.titles.index(title) + 1} {len(self.titles)} {title}")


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


def short_size(count):
    if count >= 1024 ** 3:
        return f"{count / 1024 ** 3:.1f} GB"
    return f"{max(count, 1) / 1024 ** 2:.1f} MB"


# ---------------------------------------------------------------------------------------------
# Files and digests.


def read_json(path):
    try:
        with open(path, encoding="utf-8") as source:
            value = json.load(source)
        return value if isinstance(value, dict) else None
    except (OSError, ValueError):
        return None


def write_atomically(path, data):
    """Writes to a temporary name beside `path`, then renames: readers see all or nothing."""
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".tmp")
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def md5_of(path, progress=None):
    digest = hashlib.md5()
    with open(path, "rb") as source:
        while chunk := source.read(CHUNK):
            digest.update(chunk)
            if progress:
                progress.add(len(chunk))
    return digest.hexdigest()


def wrong_input_message(slot, file_name, actual, wanted):
    kind = "disc image" if slot == DISC else "2.0 patch"
    return f"{file_name} is not the {kind} this needs (MD5 {actual[:4]}\u2026, wanted {wanted[:4]}\u2026); see the README"


def expected_inputs():
    manifest = read_json(INPUTS_MANIFEST)
    try:
        return {name: {"md5": str(manifest[name]["md5"]), "size": int(manifest[name]["size"])}
                for name in (DISC, PATCH)}
    except (TypeError, KeyError, ValueError):
        return None


def safe_relative(name):
    """A member name of the disc or the patch as a path inside the game folder, or None."""
    path = PurePosixPath(name)
    if not name or path.is_absolute() or ".." in path.parts or "\\" in name:
        return None
    return path


def fingerprint(xlift):
    """Identifies the toolchain: this script, the recompiler and the compile flags."""
    digest = hashlib.sha256(" ".join(COMPILE_FLAGS).encode())
    files = [Path(os.path.abspath(__file__))]
    if xlift.is_dir():
        files += sorted(p for p in xlift.rglob("*")
                        if p.is_file() and "__pycache__" not in p.parts and p.suffix != ".pyc")
    for path in files:
        digest.update(str(path.relative_to(xlift) if path.is_relative_to(xlift) else path.name).encode())
        digest.update(path.read_bytes())
    return digest.hexdigest()


class Layout:
    def __init__(self, dest):
        self.dest = Path(os.path.abspath(dest))
        self.game = self.dest / "game"
        self.data_record = self.game / ".orv-data.json"
        self.build = self.dest / "build"
        self.recomp = self.build / "recomp"
        self.objects = self.build / "obj"
        self.library = self.build / "host" / "liborv.dylib"
        self.partial_library = self.build / "host" / "liborv.dylib.partial"
        self.stamp = self.build / "host" / "liborv.stamp.json"
        self.downloads = self.dest / "downloads"
        self.lock = self.dest / ".build.lock"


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
# Checking the inputs.


def check_readable(name, path):
    what = WHAT[name]
    if not path.exists():
        raise BuildError(f"The file chosen as {what}, {path}, does not exist.")
    if not path.is_file():
        raise BuildError(f"The file chosen as {what}, {path}, is a folder, not a file.")
    try:
        with open(path, "rb"):
            pass
    except OSError as error:
        raise BuildError(f"The file chosen as {what}, {path}, cannot be read: {error.strerror}.")


def check_digests(inputs, expected, discard_wrong=False):
    """`inputs`: name -> path. Raises on the first file whose MD5 is not the wanted one."""
    progress = Progress(sum(path.stat().st_size for path in inputs.values()))
    for name, path in inputs.items():
        actual = md5_of(path, progress)
        wanted = expected[name]["md5"]
        if actual != wanted:
            if discard_wrong:
                path.unlink(missing_ok=True)
            raise BuildError(wrong_input_message(name, path.name, actual, wanted))
        emit(f"{path.name}: MD5 {actual}, as wanted.")


def check_free_space(layout, needed):
    place = layout.dest
    while not place.exists() and place != place.parent:
        place = place.parent
    free = shutil.disk_usage(place).free
    if free < needed:
        raise BuildError(f"There is not enough free space for the build: it needs {short_size(needed)} "
                         f"in {layout.dest}, and only {short_size(free)} is free there.")


# ---------------------------------------------------------------------------------------------
# Downloading.


def download_base():
    base = os.environ.get("ORV_INPUTS_URL") or (RESOURCES / "samples").as_uri()
    return base if base.endswith("/") else base + "/"


def copy_stream(source, target, progress):
    read = getattr(source, "read1", source.read)  # what has arrived, so progress keeps moving
    while chunk := read(CHUNK):
        target.write(chunk)
        progress.add(len(chunk))


def fetch_file(url, part, name):
    path = Path(urllib.request.url2pathname(urllib.parse.urlparse(url).path))
    try:
        size = path.stat().st_size
        offset = part.stat().st_size if part.exists() else 0
        if offset > size:
            offset = 0
        with open(path, "rb") as source, open(part, "ab" if offset else "wb") as target:
            if offset:
                emit(f"Resuming {name} at {offset} of {size} bytes.")
            source.seek(offset)
            progress = Progress(size)
            progress.set(offset)
            copy_stream(source, target, progress)
    except OSError as error:
        raise BuildError(f"Could not download {name} from {url}: {error.strerror}.")


def content_range_start(response):
    """The first byte of a partial answer ("Content-Range: bytes S-E/T"), or None."""
    value = response.headers.get("Content-Range", "")
    try:
        return int(value.split()[1].split("-")[0])
    except (IndexError, ValueError):
        return None


def open_http(url, name, offset):
    request = urllib.request.Request(url, headers={"User-Agent": "Orvanta-install/1.0"})
    if offset:
        request.add_header("Range", f"bytes={offset}-")
    try:
        return urllib.request.urlopen(request, timeout=30)
    except urllib.error.HTTPError as error:
        if error.code == 416 and offset:
            return None  # nothing left after the part we have
        raise BuildError(f"Could not download {name} from {url}: the server answered {error.code} {error.reason}.")
    except urllib.error.URLError as error:
        reason = getattr(error.reason, "strerror", None) or error.reason
        raise BuildError(f"Could not download {name} from {url}: {reason}.")
    except OSError as error:
        raise BuildError(f"Could not download {name} from {url}: {error.strerror or error}.")


def fetch_http(url, part, name, expected_size):
    offset = part.stat().st_size if part.exists() else 0
    response = open_http(url, name, offset)
    if response is None:
        return
    with response:
        resumed = response.status == 206 and content_range_start(response) == offset
        if resumed:
            emit(f"Resuming {name} at {offset} bytes.")
        else:
            offset = 0
        length = response.headers.get("Content-Length")
        total = offset + int(length) if length and length.isdigit() else expected_size
        progress = Progress(total)
        progress.set(offset)
        try:
            with open(part, "ab" if resumed else "wb") as target:
                copy_stream(response, target, progress)
        except OSError as error:
            raise BuildError(f"The download of {name} from {url} broke off ({error}); try again to resume it.")
        if length and length.isdigit() and progress.done < total:
            raise BuildError(f"The download of {name} from {url} ended early; try again to resume it.")


def download(layout, name, expected_size):
    target = layout.downloads / name
    if target.is_file():
        emit(f"{name} was downloaded before: {target}")
        return target
    layout.downloads.mkdir(parents=True, exist_ok=True)
    url = urllib.parse.urljoin(download_base(), urllib.parse.quote(name))
    part = target.with_name(name + ".part")
    emit(f"Downloading {name} from {url}")
    scheme = urllib.parse.urlparse(url).scheme
    if scheme == "file":
        fetch_file(url, part, name)
    elif scheme in ("http", "https"):
        fetch_http(url, part, name, expected_size)
    else:
        raise BuildError(f"ORV_INPUTS_URL must be a file, http or https address, not {download_base()}.")
    os.replace(part, target)
    return target


# ---------------------------------------------------------------------------------------------
# Unpacking and patching.


def install_file(layout, relative, source, size, progress):
    """Copies `size` bytes from `source` to the game folder under a temporary name, then renames."""
    target = layout.game / relative
    target.parent.mkdir(parents=True, exist_ok=True)
    temporary = target.with_name(target.name + ".partial")
    with open(temporary, "wb") as out:
        left = size
        while left:
            chunk = source.read(min(CHUNK, left))
            if not chunk:
                raise BuildError(f"The disc image ends inside {relative}; it is damaged.")
            out.write(chunk)
            left -= len(chunk)
            progress.add(len(chunk))
    os.replace(temporary, target)


def disc_entries(image):
    with open(image, "rb") as source:
        head = source.read(16)
        if len(head) < 16 or head[:8] != DISC_MAGIC:
            raise BuildError(f"{image.name} is not a disc image of Orvanta.")
        _, count = struct.unpack_from("<II", head, 8)
        entries = []
        for _ in range(count):
            (length,) = struct.unpack("<H", source.read(2))
            name = source.read(length).decode("utf-8", "replace")
            offset, size = struct.unpack("<QQ", source.read(16))
            relative = safe_relative(name)
            if relative is None:
                raise BuildError(f"{image.name} holds a file with an unsafe name ({name}); it is damaged.")
            entries.append((relative, offset, size))
    return entries


def unpack_disc(layout, image, files):
    entries = disc_entries(image)
    progress = Progress(sum(size for _, _, size in entries))
    with open(image, "rb") as source:
        for relative, offset, size in entries:
            source.seek(offset)
            install_file(layout, relative, source, size, progress)
            files[str(relative)] = size
    emit(f"Unpacked {len(entries)} files from {image.name} into {layout.game}")


def apply_patch(layout, archive, files):
    try:
        with zipfile.ZipFile(archive) as patch:
            members = [m for m in patch.infolist() if not m.is_dir()]
            progress = Progress(sum(m.file_size for m in members))
            for member in members:
                relative = safe_relative(member.filename)
                if relative is None:
                    raise BuildError(f"{archive.name} holds a file with an unsafe name ({member.filename}).")
                with patch.open(member) as source:
                    install_file(layout, relative, source, member.file_size, progress)
                files[str(relative)] = member.file_size
                emit(f"Patched {relative}")
    except (zipfile.BadZipFile, zipfile.LargeZipFile) as error:
        raise BuildError(f"{archive.name} is not a readable zip archive ({error}).")


def unpack_inputs(layout, steps, disc, patch, expected):
    layout.data_record.unlink(missing_ok=True)
    files = {}
    steps.begin("Unpacking the disc image")
    unpack_disc(layout, disc, files)
    steps.begin("Applying the patch")
    apply_patch(layout, patch, files)
    record = {"disc_md5": expected[DISC]["md5"], "patch_md5": expected[PATCH]["md5"], "files": files}
    write_atomically(layout.data_record, (json.dumps(record, indent=1, sort_keys=True) + "\n").encode())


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


def translate(layout, xlift):
    tool = xlift / "xlift.py"
    if not tool.is_file():
        raise BuildError(f"The recompiler is missing ({tool}); reinstall Orvanta.")
    shutil.rmtree(layout.recomp, ignore_errors=True)
    command = [sys.executable, "-I", "-B", str(tool), "--program", str(layout.game / "ORVANTA.PRG"),
               "--out", str(layout.recomp)]
    process = start(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    last = ""
    for raw in process.stdout:
        last = raw.decode("utf-8", "replace").rstrip("\n")
        emit(last)
    process.wait()
    if finish(process) != 0:
        reason = last.removeprefix("xlift: ") or f"exit status {process.returncode}"
        raise BuildError(f"The recompiler could not translate the game's program: {reason}.")


def find_compiler():
    compiler = shutil.which("cc")
    if not compiler:
        raise BuildError("The C compiler (cc) was not found; install the compiler tools and try again.")
    return compiler


class Job:
    def __init__(self, command, label):
        self.label = label
        self.output = tempfile.TemporaryFile()
        self.process = start(command, stdout=self.output, stderr=subprocess.STDOUT)

    def text(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")


def run_jobs(jobs, total, first_number):
    """Runs (command, label) pairs a few at a time, printing "[k/total] label" as each ends."""
    waiting, running, number = list(jobs), [], first_number
    width = min(4, os.cpu_count() or 1)
    while waiting or running:
        while waiting and len(running) < width:
            running.append(Job(*waiting.pop(0)))
        for job in [job for job in running if job.process.poll() is not None]:
            running.remove(job)
            number += 1
            emit(f"[{number}/{total}] {job.label}")
            for line in job.text().splitlines():
                emit(line)
            if finish(job.process) != 0:
                raise BuildError(f"The game's C code did not compile ({job.label.split('/')[-1]}); "
                                 f"the log has the compiler's messages.")
        time.sleep(0.01)
    return number


def compile_game(layout, xlift):
    compiler = find_compiler()
    runtime = xlift / "runtime"
    sources = sorted(layout.recomp.glob("*.c")) + [runtime / "orv_runtime.c"]
    shutil.rmtree(layout.objects, ignore_errors=True)
    layout.objects.mkdir(parents=True)
    include = ["-I", str(layout.recomp), "-I", str(runtime)]
    total = len(sources) + 1
    jobs, objects = [], []
    for source in sources:
        target = layout.objects / (source.name + ".o")
        objects.append(str(target))
        jobs.append(([compiler, "-c", *COMPILE_FLAGS, *include, str(source), "-o", str(target)],
                     f"Building C object obj/{target.name}"))
    done = run_jobs(jobs, total, 0)
    layout.library.parent.mkdir(parents=True, exist_ok=True)
    link = [compiler, "-shared", "-fPIC", "-o", str(layout.partial_library), *objects]
    run_jobs([(link, "Linking C shared library build/host/liborv.dylib")], total, done)
    os.replace(layout.partial_library, layout.library)


def write_stamp(layout, xlift):
    stamp = {"toolchain": fingerprint(xlift), "library_md5": md5_of(layout.library),
             "data_md5": md5_of(layout.data_record)}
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
# The build.


def needed_space(expected, downloads):
    inputs = expected[DISC]["size"] + expected[PATCH]["size"]
    return BUILD_ALLOWANCE + inputs + (inputs if downloads else 0)


def build_from_files(layout, xlift, disc, patch, expected):
    steps = Steps(["Checking the files", "Unpacking the disc image", "Applying the patch",
                   "Translating the game's program", "Compiling the game"])
    steps.begin("Checking the files")
    inputs = {DISC: Path(os.path.abspath(disc)), PATCH: Path(os.path.abspath(patch))}
    for name, path in inputs.items():
        check_readable(name, path)
    check_digests(inputs, expected)
    check_free_space(layout, needed_space(expected, downloads=False))
    unpack_inputs(layout, steps, inputs[DISC], inputs[PATCH], expected)
    translate_and_compile(layout, xlift, steps)


def build_by_download(layout, xlift, expected):
    if kept_data(layout, expected):
        steps = Steps(["Checking the game data", "Translating the game's program", "Compiling the game"])
        steps.begin("Checking the game data")
        emit(f"The game data kept in {layout.game} suffices; nothing to download.")
        translate_and_compile(layout, xlift, steps)
        return
    steps = Steps(["Downloading the disc image", "Downloading the patch", "Checking the files",
                   "Unpacking the disc image", "Applying the patch", "Translating the game's program",
                   "Compiling the game"])
    check_free_space(layout, needed_space(expected, downloads=True))
    steps.begin("Downloading the disc image")
    disc = download(layout, DISC, expected[DISC]["size"])
    steps.begin("Downloading the patch")
    patch = download(layout, PATCH, expected[PATCH]["size"])
    steps.begin("Checking the files")
    check_digests({DISC: disc, PATCH: patch}, expected, discard_wrong=True)
    unpack_inputs(layout, steps, disc, patch, expected)
    translate_and_compile(layout, xlift, steps)
    shutil.rmtree(layout.downloads, ignore_errors=True)


def translate_and_compile(layout, xlift, steps):
    steps.begin("Translating the game's program")
    translate(layout, xlift)
    steps.begin("Compiling the game")
    compile_game(layout, xlift)
    write_stamp(layout, xlift)
    emit(f"Built {layout.library}")


def take_lock(layout):
    layout.dest.mkdir(parents=True, exist_ok=True)
    lock = open(layout.lock, "w")
    deadline = time.monotonic() + LOCK_WAIT_SECONDS
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise BuildError(f"Another build of Orvanta is still running in {layout.dest}.")
            time.sleep(0.1)


def build(options, layout):
    xlift = Path(os.path.abspath(options.xlift))
    expected = expected_inputs()
    if expected is None:
        raise BuildError(f"The toolchain is incomplete ({INPUTS_MANIFEST} is missing or damaged); reinstall Orvanta.")
    emit(f"Building Orvanta into {layout.dest}")
    emit(f"Recompiler: {xlift}; frameworks: {options.sdl_frameworks} (the sample game needs none)")
    lock = take_lock(layout)
    try:
        layout.stamp.unlink(missing_ok=True)  # from here on, until the end, the game is not ready
        if options.download:
            build_by_download(layout, xlift, expected)
        else:
            build_from_files(layout, xlift, options.iso, options.patch, expected)
    finally:
        layout.partial_library.unlink(missing_ok=True)
        lock.close()


# ---------------------------------------------------------------------------------------------
# Entry.


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        emit(f"@error The install script was started with wrong arguments: {message}.")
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
    raise Stopped(number)


def lead_process_group():
    if os.environ.get("ORV_PGROUP"):
        try:
            os.setpgid(0, 0)
        except OSError:
            pass  # already a group (or session) leader


def run_build(options):
    try:
        build(options, Layout(options.dest))
    except BuildError as error:
        stop_children()
        emit(f"@error {error}")
        return 1
    except Stopped as stop:
        stop_children()
        emit("@error The build was stopped before it finished.")
        signal.signal(stop.args[0], signal.SIG_DFL)
        os.kill(os.getpid(), stop.args[0])
        return 128 + stop.args[0]
    except OSError as error:
        stop_children()
        where = f" {error.filename}" if error.filename else ""
        emit(f"@error The build could not use{where}: {error.strerror or error}.")
        return 1
    except Exception as error:  # a fault of this script: say so plainly, keep the details in the log
        import traceback
        for line in traceback.format_exc().splitlines():
            emit(line)
        emit(f"@error The install script failed unexpectedly ({type(error).__name__}: {error}).")
        return 1
    emit("@done")
    return 0


def safe_status(options):
    try:
        return status(Layout(options.dest), Path(os.path.abspath(options.xlift)))
    except Exception as error:  # whatever went wrong, the answer is still a status
        return {"ready": False, "stale": [f"the build could not be checked: {error}"], "needs_disc": True}


def main(argv):
    setup_output()
    options = parse(argv)
    if options.status:
        emit(json.dumps(safe_status(options)))
        return 0
    lead_process_group()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_stop)
    return run_build(options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
