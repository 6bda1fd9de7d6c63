"""Generates the sample inputs of the shipped toolchain: the disc image "ORVDISC.ISO" (the
sample game, version 1.0), the patch archive "orvanta20patch.zip" (version 2.0) and
"inputs.json", their sizes and MD5 digests, which the install script checks its inputs against.

The output is the same, byte for byte, on every run: the digests are fixed by these sources.

    python3 generate.py --xlift <recompiler folder> --program orvanta.s --out <folder>
"""
import argparse
import hashlib
import json
import os
import re
import struct
import sys
import zipfile

DISC_NAME = "ORVDISC.ISO"
PATCH_NAME = "orvanta20patch.zip"
DISC_MAGIC = b"ORVDISC\0"
SECTOR = 2048
ZIP_TIME = (2004, 11, 20, 12, 0, 0)

TITLE = "ORVANTA\nA voyage through eight sectors of the sky.\nVersion {version}\n"
SECTORS = "".join(f"sector {n}: seed {n * 7 + 3}, bound {n * 5}\n" for n in range(1, 9))
PATCH_NOTES = "Orvanta 2.0\n\nThe star charts are corrected: every sector now scores its full bonus.\n"


def filler(label, size):
    """Deterministic bytes standing in for the game's bulk data (music, voices)."""
    return hashlib.shake_256(label.encode()).digest(size)


class Assembler:
    def __init__(self, opcodes, source, version):
        self.op = opcodes
        self.globals = []
        self.strings = []
        self.routines = []
        self.lines = [self.select(line, version) for line in source.splitlines()]

    @staticmethod
    def select(line, version):
        marked = re.match(r"^(\d+\.\d+)\|(.*)$", line)
        if not marked:
            return line
        return marked.group(2) if marked.group(1) == version else ""

    def string(self, text):
        if text not in self.strings:
            self.strings.append(text)
        return self.strings.index(text)

    def assemble(self):
        body = []
        for number, raw in enumerate(self.lines, 1):
            line = self.strip_comment(raw).strip()
            if not line:
                continue
            words = line.split()
            if words[0] == ".global":
                self.globals.append(words[1])
            elif words[0] == "func":
                current = {"name": words[1], "args": int(words[2]), "locals": int(words[3])}
                if current["locals"] < current["args"]:
                    sys.exit(f"line {number}: {words[1]} has fewer locals than arguments")
                body = []
            elif words[0] == "end":
                current["body"] = body
                self.routines.append(current)
            else:
                body.append((number, line))
        names = [routine["name"] for routine in self.routines]
        for routine in self.routines:
            routine["code"] = self.encode(routine["body"], names)
        return self.routines

    @staticmethod
    def strip_comment(line):
        quoted = False
        for index, char in enumerate(line):
            if char == '"':
                quoted = not quoted
            elif char == ";" and not quoted:
                return line[:index]
        return line

    def encode(self, body, names):
        labels, offset, items = {}, 0, []
        for number, line in body:
            if line.endswith(":"):
                labels[line[:-1]] = offset
                continue
            name, _, operand = line.partition(" ")
            items.append((number, name, operand.strip()))
            offset += 5 if name in self.op.WITH_OPERAND else 1
        code = bytearray()
        for number, name, operand in items:
            if name not in self.op.OPCODES:
                sys.exit(f"line {number}: unknown instruction {name}")
            code.append(self.op.OPCODES[name][0])
            if name in self.op.WITH_OPERAND:
                code += struct.pack("<i", self.operand(name, operand, labels, names))
        return bytes(code)

    def operand(self, name, text, labels, names):
        if name in self.op.JUMPS:
            return labels[text]
        if name == "call":
            return names.index(text)
        if name in ("load", "store"):
            return self.globals.index(text)
        if name == "say":
            return self.string(json.loads(text))
        return int(text)


def text_field(text, width="<H"):
    data = text.encode("utf-8")
    return struct.pack(width, len(data)) + data


def program(opcodes, source, version):
    assembler = Assembler(opcodes, source, version)
    routines = assembler.assemble()
    out = bytearray(opcodes.MAGIC)
    out += text_field(version)
    out += struct.pack("<I", len(assembler.globals))
    out += struct.pack("<I", len(assembler.strings))
    for text in assembler.strings:
        out += text_field(text)
    out += struct.pack("<I", len(routines))
    for routine in routines:
        out += text_field(routine["name"])
        out += struct.pack("<BBI", routine["args"], routine["locals"], len(routine["code"]))
        out += routine["code"]
    return bytes(out)


def disc_image(files):
    """A flat container: magic, format 1, entry count, then each entry's name, offset and size,
    with every file's data starting on a 2048-byte sector."""
    header_size = 16 + sum(2 + len(name.encode()) + 16 for name in files)
    offset = -(-header_size // SECTOR) * SECTOR
    header, body = bytearray(DISC_MAGIC + struct.pack("<II", 1, len(files))), bytearray()
    for name, data in files.items():
        header += text_field(name) + struct.pack("<QQ", offset + len(body), len(data))
        body += data + bytes(-len(data) % SECTOR)
    return bytes(header) + bytes(offset - len(header)) + bytes(body)


def patch_archive(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for name, data in files.items():
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def describe(path):
    with open(path, "rb") as source:
        data = source.read()
    return {"size": len(data), "md5": hashlib.md5(data).hexdigest()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xlift", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    sys.path.insert(0, options.xlift)
    import opcodes

    with open(options.program, encoding="utf-8") as source:
        text = source.read()
    os.makedirs(options.out, exist_ok=True)
    write(os.path.join(options.out, DISC_NAME), disc_image({
        "ORVANTA.PRG": program(opcodes, text, "1.0"),
        "DATA/TITLE.TXT": TITLE.format(version="1.0").encode(),
        "DATA/SECTORS.MAP": SECTORS.encode(),
        "AUDIO/MUSIC.BIN": filler("orvanta music", 6 * 1024 * 1024),
    }))
    patch_archive(os.path.join(options.out, PATCH_NAME), {
        "ORVANTA.PRG": program(opcodes, text, "2.0"),
        "DATA/TITLE.TXT": TITLE.format(version="2.0").encode(),
        "AUDIO/VOICES.BIN": filler("orvanta voices", 1024 * 1024),
        "PATCH.TXT": PATCH_NOTES.encode(),
    })
    inputs = {name: describe(os.path.join(options.out, name)) for name in (DISC_NAME, PATCH_NAME)}
    write(os.path.join(options.out, "inputs.json"), (json.dumps(inputs, indent=2) + "\n").encode())


if __name__ == "__main__":
    main()
