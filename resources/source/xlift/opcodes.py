"""The sample game's program format ("ORVPRG"), shared by the recompiler that reads it and the
generator of the sample disc image that writes it.

A program file is little-endian throughout:

    magic      8 bytes  b"ORVPRG\\0\\1"
    version    u16 length + UTF-8 text (for example "2.0")
    globals    u32 count
    strings    u32 count, then each as u16 length + UTF-8 bytes
    routines   u32 count, then each as u16 name length + name, u8 argument count,
               u8 local count (arguments included), u32 code length, code bytes

Routine 0 is the entry point and takes no arguments. The code is for a stack machine of signed
32-bit values: one opcode byte, followed by a signed 32-bit operand for the opcodes listed in
WITH_OPERAND. Jump operands are byte offsets from the start of the routine's code.
"""

MAGIC = b"ORVPRG\0\1"

# name: (opcode, values popped, values pushed); CALL's pops depend on the routine called.
OPCODES = {
    "push": (0x01, 0, 1),
    "pop": (0x02, 1, 0),
    "dup": (0x03, 1, 2),
    "swap": (0x04, 2, 2),
    "load": (0x10, 0, 1),      # operand: global index
    "store": (0x11, 1, 0),     # operand: global index
    "local": (0x12, 0, 1),     # operand: local index
    "setlocal": (0x13, 1, 0),  # operand: local index
    "add": (0x20, 2, 1),
    "sub": (0x21, 2, 1),
    "mul": (0x22, 2, 1),
    "div": (0x23, 2, 1),
    "mod": (0x24, 2, 1),
    "lt": (0x25, 2, 1),
    "eq": (0x26, 2, 1),
    "not": (0x27, 1, 1),
    "jmp": (0x30, 0, 0),       # operand: target offset
    "jz": (0x31, 1, 0),        # operand: target offset; jumps when the popped value is 0
    "call": (0x40, None, 1),   # operand: routine index; pops its arguments, pushes its result
    "ret": (0x41, 1, 0),
    "say": (0x50, 0, 0),       # operand: string index; prints the string
    "num": (0x51, 1, 0),       # prints the popped number
    "nl": (0x52, 0, 0),        # ends the output line
    "wait": (0x53, 1, 0),      # waits the popped number of ticks
}

WITH_OPERAND = {"push", "load", "store", "local", "setlocal", "jmp", "jz", "call", "say"}
JUMPS = {"jmp", "jz"}
ENDS_ROUTINE = {"jmp", "ret"}

NAMES = {code: name for name, (code, _, _) in OPCODES.items()}
