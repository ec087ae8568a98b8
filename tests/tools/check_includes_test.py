#!/usr/bin/env python3
"""The include check on small source trees: a clean one passes, a circle
between folders and a test-only header in program code are reported."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_includes.py"


def run_check(files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("layers in one direction", {
                "low/low.h": "",
                "high/high.h": '#include "low/low.h"\n',
                "platform/bridge/bridge.h": '#include "platform/shell.h"\n',
                "platform/shell.h": "",
                "platform/headless/shell.h": '#include "platform/bridge/bridge.h"\n',
            }, 0, []),
            ("a circle between folders", {
                "commands/a.h": '#include "launcher/b.h"\n',
                "launcher/b.h": "",
                "launcher/b.cpp": '#include "commands/a.h"\n',
            }, 1, ["commands -> launcher -> commands"]),
            ("a circle between platform subfolders", {
                "platform/bridge/a.h": '#include "platform/linux/b.h"\n',
                "platform/linux/b.h": '#include "platform/bridge/a.h"\n',
            }, 1, ["platform/bridge -> platform/linux -> platform/bridge"]),
            ("the headless shell in program code", {
                "platform/headless/shell.h": "",
                "launcher/start.cpp": '#include "platform/headless/shell.h"\n',
            }, 1, ["launcher/start.cpp: program code includes the test-only platform/headless/shell.h"]),
            ("a test helper in program code", {
                "vault/vault.cpp": '#include "support/temp_dir.h"\n',
            }, 1, ["vault/vault.cpp: program code includes the test-only support/temp_dir.h"]),
        ]
        for name, files, status, messages in cases:
            with self.subTest(name):
                code, output = run_check(files)
                self.assertEqual(code, status, output)
                for message in messages:
                    self.assertIn(message, output)


if __name__ == "__main__":
    unittest.main()
