#!/usr/bin/env python3
"""Checks how the backend's modules include each other.

Each folder of src/ with a `qb_module(NAME ... DEPS ...)` in its
CMakeLists.txt is one module (a sub-folder is a module of its own:
shell/gtk is qb_shell_gtk). The check fails when
- a file includes a header of a module that its module's DEPS do not name,
- a module's DEPS name a module none of its files include,
- modules include each other in a circle,
- a module includes a module in one of its own sub-folders (an interface
  never knows its implementations),
- program code includes the headless shell or a test helper,
- a file includes a library's header that its module's DEPS do not
  name, or a module's DEPS name a library none of its files include.
Prints each fault and exits 1 when there is one."""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)
MODULE = re.compile(r"^\s*qb_module\(\s*(\w+)(.*?)\)", re.DOTALL | re.MULTILINE)
TEST_ONLY = ("shell/headless/", "support/")
SOURCES = (".h", ".cpp", ".in")
# The libraries with a CMake target, by how their headers' paths begin.
# The standard and system headers, and header-only libraries without a
# target (asio), are not here.
LIBRARIES = {
    "nlohmann/": "nlohmann_json::nlohmann_json",
    "yaml-cpp/": "yaml-cpp",
    "openssl/": "OpenSSL::Crypto",
    "curl/": "CURL::libcurl",
    "sqlite3.h": "PkgConfig::SQLITE3",
    "uuid/": "PkgConfig::UUID",
    "sodium.h": "PkgConfig::SODIUM",
    "sodium/": "PkgConfig::SODIUM",
    "archive.h": "PkgConfig::LIBARCHIVE",
    "archive_entry.h": "PkgConfig::LIBARCHIVE",
    "brotli/": "PkgConfig::BROTLI_DECODER",
    "unicode/": "ICU::uc",
    "gtk/": "PkgConfig::GTK_SHELL",
    "gdk/": "PkgConfig::GTK_SHELL",
    "gio/": "PkgConfig::GTK_SHELL",
    "glib.h": "PkgConfig::GTK_SHELL",
    "webkit2/": "PkgConfig::GTK_SHELL",
    "libayatana-appindicator/": "PkgConfig::GTK_SHELL",
    "keybinder.h": "PkgConfig::GTK_SHELL",
    "X11/": "PkgConfig::GTK_SHELL",
}


def read_modules(src: pathlib.Path):
    """Folder -> (target, set of qb_ targets in DEPS, set of library targets
    in DEPS), and the faults found."""
    modules, faults = {}, []
    for cmake in sorted(src.rglob("CMakeLists.txt")):
        folder = cmake.parent.relative_to(src).as_posix()
        for name, body in MODULE.findall(cmake.read_text(encoding="utf-8")):
            words = body.split()
            deps = set(words[words.index("DEPS") + 1:]) if "DEPS" in words else set()
            libraries = set(LIBRARIES.values())
            modules[folder] = ("qb_" + name, {dep for dep in deps if dep.startswith("qb_")}, deps & libraries)
            if "qb_" + name != "qb_" + folder.replace("/", "_"):
                faults.append(f"{folder}/CMakeLists.txt: the module of {folder}/ is named qb_{name}, "
                              f"not qb_{folder.replace('/', '_')}")
    return modules, faults


def library_of(included: str) -> str | None:
    """The target of the library whose header `included` is, or None."""
    for start, target in LIBRARIES.items():
        if included.startswith(start):
            return target
    return None


def module_of(path: str, modules) -> str | None:
    """The innermost module folder holding `path`, or None."""
    best = None
    for folder in modules:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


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
    modules, faults = read_modules(src)
    targets = {target: folder for folder, (target, _, _) in modules.items()}
    graph = {}
    libraries_used = {}
    for folder, (target, deps, _) in modules.items():
        for dep in sorted(deps - targets.keys()):
            faults.append(f"{folder}/CMakeLists.txt: DEPS of {target} name {dep}, which is no module")

    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES:
            continue
        relative = path.relative_to(src).as_posix()
        module = module_of(relative, modules)
        if module is None and "/" in relative:
            faults.append(f"{relative}: its folder is no module (no qb_module in a CMakeLists.txt)")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for included in SYSTEM_INCLUDE.findall(text):
            library = library_of(included)
            if library is None or module is None:
                continue
            libraries_used.setdefault(module, set()).add(library)
            if library not in modules[module][2]:
                faults.append(f"{relative}: includes <{included}>, but the DEPS of {modules[module][0]} "
                              f"do not name {library}")
        for included in INCLUDE.findall(text):
            if included.startswith(TEST_ONLY) and module != "shell/headless":
                faults.append(f"{relative}: program code includes the test-only {included}")
            target = module_of(included, modules)
            if target is None or target == module:
                continue  # a header of the folder itself, a generated one or a library's
            graph.setdefault(module or ".", set()).add(target)
            if module is None:
                continue  # main.cpp: the program itself sits above every module
            if target.startswith(module + "/"):
                faults.append(f"{relative}: includes {included} of {target}/, a module inside its own folder")
            if modules[target][0] not in modules[module][1]:
                faults.append(f"{relative}: includes {included}, but the DEPS of {modules[module][0]} "
                              f"do not name {modules[target][0]}")

    for folder, (target, deps, libraries) in modules.items():
        used = {modules[included][0] for included in graph.get(folder, ())} | libraries_used.get(folder, set())
        for dep in sorted(((deps & targets.keys()) | libraries) - used):
            faults.append(f"{folder}/CMakeLists.txt: DEPS of {target} name {dep}, "
                          f"but no file of {folder}/ includes it")

    cycle = find_cycle(graph)
    if cycle:
        faults.append("folders include each other in a circle: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
