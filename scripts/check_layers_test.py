#!/usr/bin/env python3
"""The layer check against faults planted in a copy of the tree: each plant must make it
fail and name the planted file, and the copy without a plant must pass. Plants in the build's
own files are made in a configured copy: an include of an undeclared layer must fail that
file's compile, and a folder given to a compile beyond its layer's must be reported."""
import concurrent.futures
import json
import os
import pathlib
import shlex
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
    ("ui/msg.cpp", '#include "text/utf16.h"'),                     # a use of a use, not declared
    ("flows/install.cpp", '#include "win32/handles.h"'),           # the adapter, beside main
    ("packaging/lzma_block.c", '#include "../probe/loopback.h"'),  # the C file, relative
]

# (the line of cmake/layers.cmake, what it becomes, the fault reported)
TABLE_PLANTS = [
    ("aiq_layer(ui USES platform EXPORTS platform)", "aiq_layer(ui USES flows)",
     "ui uses flows, which is not a layer below it"),
    ("aiq_layer(shell USES platform text EXPORTS platform)", "aiq_layer(shell USES ui platform text EXPORTS platform)",
     "shell uses ui, but includes none of its headers"),
    ("aiq_layer(shell USES platform text EXPORTS platform)", "aiq_layer(shell USES platform text EXPORTS platform text)",
     "shell exports text, but none of its headers includes it"),
    ("aiq_layer(ui USES platform EXPORTS platform)", "aiq_layer(ui USES platform)",
     "ui does not export platform, which its headers include"),
    ("aiq_layer(ui USES platform EXPORTS platform)", "aiq_layer(ui USES platform EXPORTS platform text)",
     "ui exports text, which it does not use"),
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

    def test_each_plant_in_the_table_is_caught(self):
        for line, planted, fault in TABLE_PLANTS:
            with self.subTest(planted=planted), tempfile.TemporaryDirectory() as tmp:
                copy_tree(pathlib.Path(tmp))
                table = pathlib.Path(tmp) / "cmake" / "layers.cmake"
                text = table.read_text()
                self.assertIn(line, text)
                table.write_text(text.replace(line, planted))
                result = run_check(pathlib.Path(tmp))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"FAULT cmake/layers.cmake: {fault}\n", result.stdout)


class CheckLayersOverCompileCommands(unittest.TestCase):
    def test_a_build_that_compiles_no_layer_file_is_no_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(pathlib.Path(tmp))
            build = pathlib.Path(tmp) / "build"
            build.mkdir()
            (build / "compile_commands.json").write_text(json.dumps([
                {"directory": str(build), "file": str(pathlib.Path(tmp) / "tests" / "x_test.cpp"),
                 "command": f"c++ -I{build / 'generated'} -c -o x.o x_test.cpp"}]))
            result = subprocess.run([sys.executable, str(CHECK), "--root", tmp, "--build", str(build)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("lists no compile of a layer's file", result.stdout)


# What a checkout needs to configure the native build.
CONFIGURE_NEEDS = ["CMakeLists.txt", "cmake", "src", "tests", "third_party", "payload", "sampleapp", "scripts"]

# (file of the checkout, text replaced, by what; a fault the build check must then report).
# The plants of one list go into one configured copy, each on a layer of its own, so that
# no plant's fault stands in for another's (a plant on every layer would need a copy to
# itself; the check reads the compile commands, whatever put a folder there).
BUILD_PLANTS = [
    [
        ("cmake/layers.cmake", "# All of the logic,",
         "target_include_directories(aiq_ui PRIVATE ${CMAKE_SOURCE_DIR}/src)\n# All of the logic,",
         "ui/msg.cpp: compiled with the include folder {src}, inside src/"),
        ("cmake/layers.cmake", "# All of the logic,",
         "target_compile_options(aiq_shell PRIVATE -I ${CMAKE_SOURCE_DIR}/src)\n# All of the logic,",
         "shell/places.cpp: compiled with the include folder {src}, inside src/"),
        ("cmake/layers.cmake", "# All of the logic,",
         "target_link_libraries(aiq_packaging PRIVATE aiq_ui)\n# All of the logic,",
         "packaging/install_files.cpp: compiled with the include folder {build}/layers/ui, which is not of "
         "packaging's own tree"),
        ("cmake/payload.cmake", "set(aiq_lzma_block ${aiq_layers_root}/packaging/packaging/lzma_block.c)",
         "set(aiq_lzma_block ${CMAKE_SOURCE_DIR}/src/packaging/lzma_block.c)",
         "packaging/lzma_block.c: compiled from src/, not from its layer's tree of links"),
    ],
]

# (file under src/, line added at its top, what the compiler then cannot find)
SOURCE_PLANTS_THE_BUILD_REFUSES = [
    ("ui/msg.cpp", '#include "text/utf16.h"', "text/utf16.h"),
    ("packaging/lzma_block.c", '#include "../probe/loopback.h"', "../probe/loopback.h"),
    ("shell/places.cpp", '#include "probe/loopback.h"', "probe/loopback.h"),
]


def configured_copy(to: pathlib.Path, plants=()) -> subprocess.CompletedProcess:
    for name in CONFIGURE_NEEDS:
        (shutil.copytree if (CHECKOUT / name).is_dir() else shutil.copy)(CHECKOUT / name, to / name)
    for file, old, new, *_ in plants:
        text = (to / file).read_text(encoding="utf-8")
        if old not in text:
            raise AssertionError(f"{file} no longer holds {old!r}: the plant would not be made")
        (to / file).write_text(text.replace(old, new, 1), encoding="utf-8")
    return subprocess.run(["cmake", "-S", str(to), "-B", str(to / "build"), "-G", "Ninja"],
                          capture_output=True, text=True)


def compile_as_built(build: pathlib.Path, rel: str) -> subprocess.CompletedProcess:
    """The build's own compile of a layer's file, checking syntax only."""
    entries = json.loads((build / "compile_commands.json").read_text())
    entry = next(e for e in entries if e["file"].endswith("/layers/" + rel.split("/")[0] + "/" + rel))
    args = shlex.split(entry["command"])
    keep, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT"):
            skip = True
        elif a not in ("-MD", "-c"):
            keep.append(a)
    return subprocess.run(keep + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)


class CheckLayersInTheBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.tmp.name)
        configured = configured_copy(cls.root)
        assert configured.returncode == 0, configured.stderr

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_build_check(self, root: pathlib.Path) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, str(CHECK), "--root", str(root), "--build", str(root / "build")],
                              capture_output=True, text=True)

    def test_build_as_it_is_passes(self):
        result = self.run_build_check(self.root)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_an_undeclared_include_fails_the_compile(self):
        for rel, line, header in SOURCE_PLANTS_THE_BUILD_REFUSES:
            with self.subTest(file=rel, line=line):
                target = self.root / "src" / rel
                old = target.read_text(encoding="utf-8")
                before = compile_as_built(self.root / "build", rel)
                self.assertEqual(before.returncode, 0, before.stderr)
                try:
                    target.write_text(line + "\n" + old, encoding="utf-8")
                    after = compile_as_built(self.root / "build", rel)
                finally:
                    target.write_text(old, encoding="utf-8")
                self.assertNotEqual(after.returncode, 0)
                self.assertIn(f"{header}: No such file or directory", after.stderr)

    def test_each_plant_in_the_build_is_reported(self):
        def planted(plants):
            tmp = tempfile.TemporaryDirectory()
            root = pathlib.Path(tmp.name)
            return tmp, root, configured_copy(root, plants)
        with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
            copies = list(pool.map(planted, BUILD_PLANTS))
        for plants, (tmp, root, configured) in zip(BUILD_PLANTS, copies):
            with tmp:
                self.assertEqual(configured.returncode, 0, configured.stderr)
                result = self.run_build_check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                faults = [f for f in result.stdout.splitlines() if f.startswith("FAULT")]
                for file, _, new, fault in plants:
                    with self.subTest(file=file, plant=new):
                        expected = fault.format(src=root.resolve() / "src", build=(root / "build").resolve())
                        self.assertTrue(any(f.startswith("FAULT " + expected) for f in faults), result.stdout)


if __name__ == "__main__":
    unittest.main()
