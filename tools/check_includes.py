#!/usr/bin/env python3
"""Checks the include direction of the backend: the folders of src/ (one
module each; platform/ counts each subfolder apart) must include each other
without a cycle, and program code must never include the headless shell or
a test helper. Prints each fault and exits 1 when there is one."""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TEST_ONLY = ("platform/headless/", "support/")


def module_of(relative: pathlib.PurePosixPath) -> str:
    parts = relative.parts
    if len(parts) == 1:
        return "."  # main.cpp: the program itself
    if parts[0] == "platform" and len(parts) > 2:
        return f"platform/{parts[1]}"
    return parts[0]


def find_cycle(graph):
    """A list of modules that include each other in a circle, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main(src: pathlib.Path) -> int:
    faults = []
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        module = module_of(relative)
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if included.startswith(TEST_ONLY) and module != "platform/headless":
                faults.append(f"{relative}: program code includes the test-only {included}")
            target_path = src / included
            if not target_path.exists():
                continue  # generated headers and headers of the folder itself
            target = module_of(pathlib.PurePosixPath(included))
            if target != module:
                graph.setdefault(module, set()).add(target)
    cycle = find_cycle(graph)
    if cycle:
        faults.append("folders include each other in a circle: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
