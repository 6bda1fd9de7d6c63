"""Translates the routines of a sample game program into C.

Every routine becomes one C function. The stack machine's values become numbered C variables:
the stack depth at each instruction is worked out ahead of time (and must be the same on every
path that reaches it), so "add" at depth 3 becomes "s1 = orv_add(s1, s2);". Jumps become gotos.
"""
import re

import opcodes
from program import ProgramError


def c_name(routine):
    return f"orv_r{routine.index}_{re.sub(r'[^A-Za-z0-9_]', '_', routine.name)}"


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '\\"':
            out.append("\\" + char)
        elif 32 <= byte < 127 and char != "?":
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def comment(text):
    return re.sub(r"[^ -~]", "?", text).replace("*/", "*?")


def prototype(routine):
    parameters = ", ".join(f"int32_t l{i}" for i in range(routine.arguments)) or "void"
    return f"int32_t {c_name(routine)}({parameters})"


class Analysis:
    """Stack depths and jump targets of one routine, checked against the whole program."""

    def __init__(self, program, routine):
        self.program = program
        self.routine = routine
        self.index_of = {item.offset: index for index, item in enumerate(routine.instructions)}
        self.depth = {}
        self.targets = set()
        self.max_depth = 0
        self.run()

    def fail(self, item, problem):
        raise ProgramError(f"routine {self.routine.name}, offset {item.offset}: {problem}")

    def pops(self, item):
        if item.name == "call":
            return self.program.routines[item.operand].arguments
        return opcodes.OPCODES[item.name][1]

    def check_operand(self, item):
        limits = {
            "load": self.program.global_count, "store": self.program.global_count,
            "local": self.routine.local_count, "setlocal": self.routine.local_count,
            "call": len(self.program.routines), "say": len(self.program.strings),
        }
        if item.name in limits and not 0 <= item.operand < limits[item.name]:
            self.fail(item, f"{item.name} {item.operand} is out of range")
        if item.name in opcodes.JUMPS and item.operand not in self.index_of:
            self.fail(item, f"jump to {item.operand}, which is not an instruction")

    def successors(self, index, item):
        following = [] if item.name in opcodes.ENDS_ROUTINE else [index + 1]
        if item.name in opcodes.JUMPS:
            self.targets.add(item.operand)
            following.append(self.index_of[item.operand])
        return following

    def run(self):
        work = [(0, 0)]
        while work:
            index, depth = work.pop()
            if index >= len(self.routine.instructions):
                raise ProgramError(f"routine {self.routine.name} runs past its end")
            if index in self.depth:
                if self.depth[index] != depth:
                    self.fail(self.routine.instructions[index], "the stack depth differs between paths")
                continue
            self.depth[index] = depth
            item = self.routine.instructions[index]
            self.check_operand(item)
            if self.pops(item) > depth:
                self.fail(item, f"{item.name} needs more values than the stack holds")
            after = depth - self.pops(item) + opcodes.OPCODES[item.name][2]
            self.max_depth = max(self.max_depth, depth, after)
            work.extend((following, after) for following in self.successors(index, item))


def statement(item, depth, program):
    top, second = f"s{depth - 1}", f"s{depth - 2}"
    binary = {"add": "orv_add", "sub": "orv_sub", "mul": "orv_mul", "div": "orv_div", "mod": "orv_mod"}
    compare = {"lt": "<", "eq": "=="}
    name, operand = item.name, item.operand
    if name in binary:
        return f"{second} = {binary[name]}({second}, {top});"
    if name in compare:
        return f"{second} = {second} {compare[name]} {top};"
    if name == "call":
        callee = program.routines[operand]
        first = depth - callee.arguments
        arguments = ", ".join(f"s{i}" for i in range(first, depth))
        return f"s{first} = {c_name(callee)}({arguments});"
    if name == "say":
        return f"orv_say({operand}); /* {comment(program.strings[operand])} */"
    return {
        "push": f"s{depth} = {operand};",
        "pop": ";",
        "dup": f"s{depth} = {top};",
        "swap": f"{{ int32_t t = {top}; {top} = {second}; {second} = t; }}",
        "load": f"s{depth} = orv_globals[{operand}];",
        "store": f"orv_globals[{operand}] = {top};",
        "local": f"s{depth} = l{operand};",
        "setlocal": f"l{operand} = {top};",
        "not": f"{top} = !{top};",
        "jmp": f"goto at_{operand};",
        "jz": f"if (!{top}) goto at_{operand};",
        "ret": f"return {top};",
        "num": f"orv_num({top});",
        "nl": "orv_nl();",
        "wait": f"orv_wait({top});",
    }[name]


def routine_source(program, routine, origin):
    analysis = Analysis(program, routine)
    lines = [f"/* {comment(routine.name)}: recompiled by xlift from {comment(origin)} {comment(program.version)}. */",
             '#include "orv_program.h"', "", prototype(routine), "{"]
    extra_locals = [f"l{i} = 0" for i in range(routine.arguments, routine.local_count)]
    if extra_locals:
        lines.append(f"    int32_t {', '.join(extra_locals)};")
    if analysis.max_depth:
        lines.append(f"    int32_t {', '.join(f's{i}' for i in range(analysis.max_depth))};")
    for index, item in enumerate(routine.instructions):
        if index not in analysis.depth:
            continue  # never reached
        label = f"at_{item.offset}: " if item.offset in analysis.targets else ""
        lines.append(f"    {label}{statement(item, analysis.depth[index], program)}")
    lines += ["}", ""]
    return "\n".join(lines), len(routine.instructions)


def header_source(program):
    lines = ["/* The recompiled program's routines, written by xlift. */", "#pragma once",
             '#include "orv_runtime.h"', ""]
    lines += [prototype(routine) + ";" for routine in program.routines]
    return "\n".join(lines) + "\n"


def program_source(program, origin):
    lines = [f"/* Tables of {comment(origin)} {comment(program.version)}, written by xlift. */",
             '#include "orv_program.h"', "",
             f"const char orv_program_version[] = {c_string(program.version)};",
             f"int32_t orv_globals[{max(1, program.global_count)}];",
             "const char* const orv_strings[] = {"]
    lines += [f"    {c_string(text)}," for text in program.strings] + ["    0,", "};", ""]
    lines += ["int32_t orv_program_run(void)", "{",
              f"    return {c_name(program.routines[0])}();", "}", ""]
    return "\n".join(lines)
