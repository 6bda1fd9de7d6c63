#!/usr/bin/env python3
"""Checks that the layers of src/ point down.

Each folder of src/ is one library, orv_<folder>, made in the folder's CMakeLists.txt, which
names the libraries it links. A source in the folder may include from its own folder and from
the folders whose libraries it links directly, nothing else: an include that points up or
sideways fails the check, as does a folder without its library or a cycle among the links.

Usage: check-layers.py [SRC_DIR]
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s+"([^"/]+)/', re.MULTILINE)
LINKS = re.compile(r"target_link_libraries\s*\(\s*(orv_\w+)([^)]*)\)", re.DOTALL)
LIBRARY = re.compile(r"add_library\s*\(\s*(orv_\w+)")
SOURCES = (".h", ".cpp", ".mm", ".c")


def layers(src):
    """{folder: set of folders it links}, from each folder's CMakeLists.txt."""
    result = {}
    problems = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        cmake = folder / "CMakeLists.txt"
        text = cmake.read_text() if cmake.exists() else ""
        target = "orv_" + folder.name
        if target not in LIBRARY.findall(text):
            problems.append(f"src/{folder.name}/ makes no library {target}")
        links = set()
        for owner, arguments in LINKS.findall(text):
            if owner == target:
                links |= set(re.findall(r"\borv_(\w+)", arguments))
        result[folder.name] = links
    return result, problems


def cycle(graph):
    """One cycle among the links as a list of folders, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for below in sorted(graph.get(node, ())):
            if state.get(below) == "open":
                return path[path.index(below):] + [below] if below in path else [node, below]
            if below not in state:
                found = visit(below, path + [below])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                       pathlib.Path(__file__).resolve().parent.parent / "src")
    graph, problems = layers(src)
    found = cycle(graph)
    if found:
        problems.append("the links go round: " + " -> ".join(f"orv_{f}" for f in found))
    for folder, links in graph.items():
        allowed = links | {folder}
        for source in sorted((src / folder).rglob("*")):
            if source.suffix not in SOURCES:
                continue
            for included in INCLUDE.findall(source.read_text(errors="replace")):
                if included in graph and included not in allowed:
                    problems.append(f"{source.relative_to(src.parent)} includes from {included}/, "
                                    f"which orv_{folder} does not link")
    for problem in problems:
        print("check-layers: " + problem)
    print(f"check-layers: {len(graph)} layers; problems found: {len(problems)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
