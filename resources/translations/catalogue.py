"""The install script's translation catalogues (gettext .po files, one per language, beside this
file), with Python's standard library only:

    catalogue.py compile LANGUAGE.po OUT.mo      the binary catalogue the script's gettext reads
    catalogue.py check --sources DIR PO...       every text of the scripts in DIR has a finished
                                                 translation with the same fields in each PO,
                                                 and no PO keeps a text the scripts no longer have
    catalogue.py template --sources DIR          a new language's PO, every text untranslated

The texts are found in the scripts' calls of _, N_, ngettext and pgettext, whose texts must be
plain string literals (no f-strings); a text's fields are str.format's ("{name}").
"""
import argparse
import ast
import re
import string
import struct
import sys
from pathlib import Path

MARKERS = {"_": ("msgid",), "N_": ("msgid",), "ngettext": ("msgid", "msgid_plural"),
           "pgettext": ("msgctxt", "msgid")}


class Fault(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The texts of the scripts.


def texts_in(path):
    """The texts marked in one script, as (msgctxt, msgid, msgid_plural) with None for a part a
    text does not have."""
    found = []
    calls = [node for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"), str(path)))
             if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id in MARKERS]
    for node in sorted(calls, key=lambda call: (call.lineno, call.col_offset)):
        parts = MARKERS[node.func.id]
        literal = [isinstance(a, ast.Constant) and isinstance(a.value, str) for a in node.args[:len(parts)]]
        if node.func.id == "_" and node.args and not literal[0]:
            if isinstance(node.args[0], (ast.JoinedStr, ast.BinOp, ast.Call)):
                raise Fault(f"{path}:{node.lineno}: _() of a text made at run time cannot be translated")
            continue  # a text marked with N_ where it is defined
        if len(node.args) < len(parts) or not all(literal):
            raise Fault(f"{path}:{node.lineno}: {node.func.id}() needs plain string literals")
        given = dict(zip(parts, (a.value for a in node.args)))
        found.append((given.get("msgctxt"), given["msgid"], given.get("msgid_plural")))
    return found


def texts_of(folder):
    texts = {}
    for path in sorted(Path(folder).glob("*.py")):
        for text in texts_in(path):
            texts.setdefault(text[:2], text)
    return texts


def fields(text):
    return sorted(name for _literal, name, _spec, _conversion in string.Formatter().parse(text)
                  if name is not None)


# ---------------------------------------------------------------------------------------------
# PO files.


class Entry:
    def __init__(self):
        self.flags, self.msgctxt, self.msgid, self.msgid_plural, self.msgstr = set(), None, None, None, {}

    @property
    def key(self):
        return (self.msgctxt, self.msgid)


ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def unquote(text, where):
    if not (len(text) >= 2 and text[0] == text[-1] == '"'):
        raise Fault(f"{where}: not a quoted string")
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), text[1:-1])


def read_po(path):
    entries, entry, field = [], Entry(), None
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        where, line = f"{path}:{number}", line.strip()
        if line.startswith("#,"):
            entry.flags.update(flag.strip() for flag in line[2:].split(","))
        elif not line or line.startswith("#"):
            if entry.msgid is not None and not line:
                entries.append(entry)
                entry, field = Entry(), None
        elif line.startswith('"'):
            if field is None:
                raise Fault(f"{where}: a string that belongs to nothing")
            append(entry, field, unquote(line, where))
        else:
            keyword, _space, rest = line.partition(" ")
            field = keyword
            append(entry, field, unquote(rest, where), new=True)
    if entry.msgid is not None:
        entries.append(entry)
    return entries


def append(entry, field, text, new=False):
    if field.startswith("msgstr["):
        index = int(field[7:-1])
        entry.msgstr[index] = ("" if new else entry.msgstr[index]) + text
    elif field == "msgstr":
        entry.msgstr[0] = ("" if new else entry.msgstr[0]) + text
    elif field in ("msgctxt", "msgid", "msgid_plural"):
        setattr(entry, field, ("" if new else getattr(entry, field)) + text)
    else:
        raise Fault(f"unknown keyword {field}")


def plural_count(header):
    match = re.search(r"nplurals\s*=\s*(\d+)", header.msgstr.get(0, "")) if header else None
    return int(match.group(1)) if match else 2


# ---------------------------------------------------------------------------------------------
# Commands.


def compile_po(po, mo):
    """Writes the GNU binary catalogue: a table of the originals and one of their translations,
    sorted by original; a context goes before its text with an EOT, plural forms apart by NULs."""
    pairs = []
    for entry in read_po(po):
        if "fuzzy" in entry.flags and entry.msgid:
            continue
        original = entry.msgid + ("\0" + entry.msgid_plural if entry.msgid_plural is not None else "")
        if entry.msgctxt is not None:
            original = entry.msgctxt + "\x04" + original
        translated = "\0".join(entry.msgstr[i] for i in sorted(entry.msgstr))
        pairs.append((original.encode(), translated.encode()))
    pairs.sort()
    count = len(pairs)
    originals_at, translations_at = 28, 28 + 8 * count
    data_at = translations_at + 8 * count
    tables, data = [b"", b""], b""
    for column in (0, 1):
        for pair in pairs:
            tables[column] += struct.pack("<II", len(pair[column]), data_at + len(data))
            data += pair[column] + b"\0"
    head = struct.pack("<7I", 0x950412DE, 0, count, originals_at, translations_at, 0, data_at)
    Path(mo).parent.mkdir(parents=True, exist_ok=True)
    Path(mo).write_bytes(head + tables[0] + tables[1] + data)


def faults_of(po, texts):
    entries = read_po(po)
    header = next((e for e in entries if e.msgid == "" and e.msgctxt is None), None)
    by_key = {e.key: e for e in entries if e is not header}
    faults = []
    for key, (context, msgid, plural) in texts.items():
        entry = by_key.get(key)
        name = repr(msgid) + (f" (context {context!r})" if context else "")
        if entry is None:
            faults.append(f"{po}: {name} has no entry")
            continue
        forms = [entry.msgstr.get(i, "") for i in range(plural_count(header) if plural else 1)]
        if "fuzzy" in entry.flags or not all(forms):
            faults.append(f"{po}: {name} has no finished translation")
        if (entry.msgid_plural or None) != plural:
            faults.append(f"{po}: {name} has another plural form in the scripts")
        for form in forms:
            if form and fields(form) != fields(plural or msgid):
                faults.append(f"{po}: {name} has other fields in {form!r}")
    for key, entry in by_key.items():
        if key not in texts:
            faults.append(f"{po}: {entry.msgid!r} is no longer in the scripts")
    return faults


def template(texts):
    lines = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"',
             '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"', ""]
    quoted = lambda text: '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
    for context, msgid, plural in texts.values():
        if context is not None:
            lines.append(f"msgctxt {quoted(context)}")
        lines.append(f"msgid {quoted(msgid)}")
        if plural is None:
            lines.append('msgstr ""')
        else:
            lines += [f"msgid_plural {quoted(plural)}", 'msgstr[0] ""', 'msgstr[1] ""']
        lines.append("")
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(prog="catalogue.py")
    commands = parser.add_subparsers(dest="command", required=True)
    compiling = commands.add_parser("compile")
    compiling.add_argument("po")
    compiling.add_argument("mo")
    checking = commands.add_parser("check")
    checking.add_argument("--sources", required=True)
    checking.add_argument("po", nargs="+")
    commands.add_parser("template").add_argument("--sources", required=True)
    options = parser.parse_args(argv)
    try:
        if options.command == "compile":
            compile_po(options.po, options.mo)
        elif options.command == "template":
            print(template(texts_of(options.sources)))
        else:
            texts = texts_of(options.sources)
            faults = [fault for po in options.po for fault in faults_of(po, texts)]
            for fault in faults:
                print(fault)
            print(f"{len(texts)} texts, {len(options.po)} catalogues, {len(faults)} faults")
            return 1 if faults or not texts else 0
    except (Fault, OSError, SyntaxError) as error:
        print(f"catalogue.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
