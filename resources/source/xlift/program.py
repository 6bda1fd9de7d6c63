"""Reads a program file of the sample game (format in opcodes.py) and decodes its routines."""
import struct

import opcodes


class ProgramError(Exception):
    pass


class Instruction:
    def __init__(self, offset, name, operand):
        self.offset = offset
        self.name = name
        self.operand = operand


class Routine:
    def __init__(self, index, name, arguments, local_count, code):
        self.index = index
        self.name = name
        self.arguments = arguments
        self.local_count = local_count
        self.instructions = decode(name, code)


class Program:
    def __init__(self, version, global_count, strings, routines):
        self.version = version
        self.global_count = global_count
        self.strings = strings
        self.routines = routines


class Reader:
    def __init__(self, data):
        self.data = data
        self.position = 0

    def take(self, size):
        if self.position + size > len(self.data):
            raise ProgramError("the program file ends early")
        chunk = self.data[self.position:self.position + size]
        self.position += size
        return chunk

    def unpack(self, layout):
        return struct.unpack(layout, self.take(struct.calcsize(layout)))

    def text(self):
        (length,) = self.unpack("<H")
        try:
            return self.take(length).decode("utf-8")
        except UnicodeDecodeError:
            raise ProgramError("the program file holds a text that is not UTF-8")


def decode(routine, code):
    instructions, offset = [], 0
    while offset < len(code):
        name = opcodes.NAMES.get(code[offset])
        if name is None:
            raise ProgramError(f"routine {routine} has an unknown opcode 0x{code[offset]:02x} at {offset}")
        operand = None
        if name in opcodes.WITH_OPERAND:
            if offset + 5 > len(code):
                raise ProgramError(f"routine {routine} ends inside an instruction")
            (operand,) = struct.unpack_from("<i", code, offset + 1)
        instructions.append(Instruction(offset, name, operand))
        offset += 5 if operand is not None else 1
    return instructions


def read(path):
    with open(path, "rb") as source:
        reader = Reader(source.read())
    if reader.take(len(opcodes.MAGIC)) != opcodes.MAGIC:
        raise ProgramError(f"{path} is not a program of the sample game")
    version = reader.text()
    (global_count,) = reader.unpack("<I")
    (string_count,) = reader.unpack("<I")
    strings = [reader.text() for _ in range(string_count)]
    (routine_count,) = reader.unpack("<I")
    routines = []
    for index in range(routine_count):
        name = reader.text()
        arguments, local_count, length = reader.unpack("<BBI")
        routines.append(Routine(index, name, arguments, local_count, reader.take(length)))
    if not routines or routines[0].arguments:
        raise ProgramError("the program has no entry routine")
    return Program(version, global_count, strings, routines)
