#!/usr/bin/env python3
"""The include check on small source trees: a clean one passes; an include
of a module or a library the DEPS do not name, DEPS that name a module or a
library nothing includes, a circle between folders, an interface that
includes its implementation and a test-only header in program code are
reported."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_includes.py"


def module(folder, *deps, libraries=()):
    """The CMakeLists.txt of the module in `folder`, depending on `deps`
    (folders) and on `libraries` (CMake targets)."""
    name = folder.replace("/", "_")
    targets = " ".join(["qb_" + dep.replace("/", "_") for dep in deps] + list(libraries))
    return {f"{folder}/CMakeLists.txt": f"qb_module({name}\n  SOURCES a.cpp\n  DEPS {targets} Threads::Threads)\n"}


def run_check(*parts):
    files = {}
    for part in parts:
        files.update(part)
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout


SHELL = {**module("shell"), **module("shell/bridge", "shell"), **module("shell/headless", "shell/bridge"),
         "shell/shell.h": "", "shell/bridge/bridge.h": '#include "shell/shell.h"\n',
         "shell/headless/shell.h": '#include "shell/bridge/bridge.h"\n'}


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("layers in one direction", (SHELL, module("low", libraries=["PkgConfig::SQLITE3"]), module("high", "low"), {
                "low/low.h": "#include <sqlite3.h>\n#include <unistd.h>\n",
                "high/high.h": '#include "low/low.h"\n',
                "high/high.cpp": '#include "high/high.h"\n#include "high/generated.h"\n#include <vector>\n',
                "main.cpp": '#include "high/high.h"\n',
            }), 0, []),
            ("an include of a module the DEPS do not name", (module("low"), module("mid", "low"), module("high", "mid"), {
                "low/low.h": "",
                "mid/mid.h": '#include "low/low.h"\n',
                "high/high.cpp": '#include "mid/mid.h"\n#include "low/low.h"\n',
            }), 1, ["high/high.cpp: includes low/low.h, but the DEPS of qb_high do not name qb_low"]),
            ("DEPS that name a module nothing includes", (module("low"), module("high", "low"), {
                "low/low.h": "",
                "high/high.h": "",
            }), 1, ["high/CMakeLists.txt: DEPS of qb_high name qb_low, but no file of high/ includes it"]),
            ("a library header the DEPS do not name", (module("store", libraries=["PkgConfig::SQLITE3"]), {
                "store/store.cpp": "#include <sqlite3.h>\n#include <nlohmann/json.hpp>\n",
            }), 1, ["store/store.cpp: includes <nlohmann/json.hpp>, but the DEPS of qb_store do not name "
                    "nlohmann_json::nlohmann_json"]),
            ("DEPS that name a library nothing includes", (module("store", libraries=["CURL::libcurl"]), {
                "store/store.cpp": "#include <vector>\n",
            }), 1, ["store/CMakeLists.txt: DEPS of qb_store name CURL::libcurl, but no file of store/ includes it"]),
            ("DEPS that name no module", (module("high", "gone"), {"high/high.h": ""}),
             1, ["high/CMakeLists.txt: DEPS of qb_high name qb_gone, which is no module"]),
            ("a folder that is no module", (module("high"), {"high/high.h": "", "loose/loose.h": ""}),
             1, ["loose/loose.h: its folder is no module"]),
            ("a circle between folders", (module("commands", "launcher"), module("launcher", "commands"), {
                "commands/a.h": '#include "launcher/b.h"\n',
                "launcher/b.h": "",
                "launcher/b.cpp": '#include "commands/a.h"\n',
            }), 1, ["commands -> launcher -> commands"]),
            ("a circle between shell subfolders", (module("shell/bridge", "shell/linux"),
                                                   module("shell/linux", "shell/bridge"), {
                "shell/bridge/a.h": '#include "shell/linux/b.h"\n',
                "shell/linux/b.h": '#include "shell/bridge/a.h"\n',
            }), 1, ["shell/bridge -> shell/linux -> shell/bridge"]),
            ("an interface that includes its implementation", (module("shell", "shell/gtk"), module("shell/gtk"), {
                "shell/shell.h": '#include "shell/gtk/gtk_shell.h"\n',
                "shell/gtk/gtk_shell.h": "",
            }), 1, ["shell/shell.h: includes shell/gtk/gtk_shell.h of shell/gtk/, a module inside its own folder"]),
            ("the headless shell in program code", (SHELL, module("launcher", "shell/headless"), {
                "launcher/start.cpp": '#include "shell/headless/shell.h"\n',
            }), 1, ["launcher/start.cpp: program code includes the test-only shell/headless/shell.h"]),
            ("a test helper in program code", (module("vault"), {
                "vault/vault.cpp": '#include "support/temp_dir.h"\n',
            }), 1, ["vault/vault.cpp: program code includes the test-only support/temp_dir.h"]),
        ]
        for name, parts, status, messages in cases:
            with self.subTest(name):
                code, output = run_check(*parts)
                self.assertEqual(code, status, output)
                for message in messages:
                    self.assertIn(message, output)


if __name__ == "__main__":
    unittest.main()
