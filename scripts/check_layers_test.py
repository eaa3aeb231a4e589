#!/usr/bin/env python3
"""The layer check against faults planted in a copy of the tree: each plant must make it
fail and name the planted file, and the copy without a plant must pass."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
CHECK = CHECKOUT / "scripts" / "check_layers.py"

# (file under src/, line added at its top)
PLANTS = [
    ("text/ascii.h", '#include "../flows/install.h"'),            # upward, written relative
    ("shell/places.cpp", "#include <shlobj.h>"),                   # a Windows header in the logic
    ("packaging/lzma_block.c", '#include "../entry/run.h"'),       # a C file
    ("text/utf16.cpp", '#include "flows/install.h"'),              # upward, written plainly
    ("ui/msg.cpp", '#include "win32/handles.h"'),         # the adapter from the logic
    ("win32/handles.h", '#include "ui/msg.h"'),           # logic from the adapter
    ("shell/places.cpp", '#include "probe/loopback.h"'),           # a sibling not named in USES
    ("probe/loopback.cpp", "#include <nlohmann/json.hpp>"),        # a library outside its folder
    ("text/utf16.cpp", '%:include "../flows/install.h"'),          # the digraph
    ("text/utf16.cpp", '# /* hidden */ include "../entry/run.h"'),  # a comment inside
    ("text/utf16.cpp", '#inc\\\nlude "../entry/run.h"'),           # a line splice
    ("text/utf16.cpp", "#define UP <windows.h>\n#include UP"),      # a computed include
    ("text/utf16.cpp", '#include "../../tests/unit/fake_platform.h"'),  # outside src/
    ("text/new_folder/x.h", '#include "text/utf16.h"'),            # a file in no listed folder
]


def copy_tree(to: pathlib.Path) -> None:
    shutil.copytree(CHECKOUT / "src", to / "src")
    shutil.copytree(CHECKOUT / "third_party", to / "third_party")
    (to / "cmake").mkdir()
    shutil.copy(CHECKOUT / "cmake" / "layers.cmake", to / "cmake")


def run_check(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), "--root", str(root)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_tree_as_it_is_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(pathlib.Path(tmp))
            result = run_check(pathlib.Path(tmp))
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn("layers ok", result.stdout)

    def test_each_plant_is_caught(self):
        for rel, line in PLANTS:
            with self.subTest(file=rel, line=line), tempfile.TemporaryDirectory() as tmp:
                copy_tree(pathlib.Path(tmp))
                target = pathlib.Path(tmp) / "src" / rel
                target.parent.mkdir(parents=True, exist_ok=True)
                old = target.read_text(encoding="utf-8") if target.exists() else ""
                target.write_text(line + "\n" + old, encoding="utf-8")
                result = run_check(pathlib.Path(tmp))
                self.assertEqual(result.returncode, 1, result.stdout)
                faults = [f for f in result.stdout.splitlines() if f.startswith("FAULT")]
                self.assertEqual(len(faults), 1, result.stdout)
                self.assertIn(rel, faults[0])

    def test_a_layer_using_one_above_it_is_caught(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(pathlib.Path(tmp))
            table = pathlib.Path(tmp) / "cmake" / "layers.cmake"
            table.write_text(table.read_text().replace("aiq_layer(ui USES platform)", "aiq_layer(ui USES flows)"))
            result = run_check(pathlib.Path(tmp))
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("ui uses flows, which is not a layer below it", result.stdout)

    def test_a_use_no_include_needs_is_caught(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(pathlib.Path(tmp))
            table = pathlib.Path(tmp) / "cmake" / "layers.cmake"
            text = table.read_text()
            table.write_text(text.replace("aiq_layer(shell USES platform text)", "aiq_layer(shell USES ui platform text)"))
            result = run_check(pathlib.Path(tmp))
            self.assertEqual(result.returncode, 1, result.stdout)
            faults = [f for f in result.stdout.splitlines() if f.startswith("FAULT")]
            self.assertEqual(faults, ["FAULT cmake/layers.cmake: shell uses ui, but includes none of its headers"])


if __name__ == "__main__":
    unittest.main()
