#!/usr/bin/env python3
"""The floor check over small trees of its own: one include each, and its verdict.

Usage: check_floors_test.py PATH-TO-check_floors
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

# (file under the tree, the folder it includes from, verdict)
CASES = [
    ("src/core/log.cpp", "game/agents.h", False),
    ("src/core/log.cpp", "ui/notices.h", False),
    ("src/core/log.cpp", "addon/frame.h", False),
    ("src/game/agents.cpp", "drawing/camera.h", False),
    ("src/drawing/camera.cpp", "game/agents.h", True),
    ("src/drawing/camera.cpp", "ui/notices.h", False),
    ("src/ui/notices.cpp", "framework/encounter.h", False),
    ("src/framework/encounter.cpp", "server/lobby.h", False),
    ("src/framework/encounter.cpp", "packs/packs.h", False),
    ("src/framework/encounter.cpp", "encounters/cairn/cairn.h", False),
    ("src/server/lobby.cpp", "web/web.h", True),
    ("src/encounters/cairn/cairn.cpp", "framework/encounter.h", True),
    ("tests/core/log_test.cpp", "drawing/camera.h", False),
    ("src/addon/frame.cpp", "encounters/cairn/cairn.h", True),
    ("src/addon/frame.cpp", "core/log.h", True),
    ("src/core/log.cpp", "core/host.h", True),
    ("src/core/log.cpp", "fmt/format.h", True),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class FloorCheck(unittest.TestCase):
    def test_each_include(self):
        for path, included, passes in CASES:
            with self.subTest(file=path, include=included), tempfile.TemporaryDirectory() as root:
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full))
                with open(full, "w") as stream:
                    stream.write('#pragma once\n#include <vector>\n\n#include "%s"\n' % included)
                result = run_check(root)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                if not passes:
                    line = result.stdout.strip()
                    # The file and line, and both floors, so the fix is plain.
                    self.assertTrue(line.startswith(path + ":4: "), line)
                    self.assertIn(included, line)
                    self.assertIn(path.split("/")[1] + " (floor", line)
                    self.assertIn(included.split("/")[0] + " (floor", line)

    def test_fixtures_and_tools_are_not_floors(self):
        with tempfile.TemporaryDirectory() as root:
            for path in ("tests/fixtures/fake.cpp", "tools/gamelib_check/check.cpp"):
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as stream:
                    stream.write('#include "addon/frame.h"\n')
            self.assertEqual(run_check(root).returncode, 0)

    def test_every_problem_of_a_tree_is_listed(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src/core"))
            with open(os.path.join(root, "src/core/a.h"), "w") as stream:
                stream.write('#include "game/x.h"\n#include "addon/y.h"\n')
            result = run_check(root)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(len(result.stdout.strip().splitlines()), 2, result.stdout)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
