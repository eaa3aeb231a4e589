#!/usr/bin/env python3
"""Checks that every include under src/ points to the folder's own layer or to one it
declares. The layers, what each USES and which of those it EXPORTS (hands on to its users,
because its own headers include them) are read from the aiq_layer lines of
cmake/layers.cmake, the table the build itself links by. Quoted includes are resolved as
the compiler does (beside the file first, then from src/), so "../flows/install.h" counts
like "flows/install.h"; system headers outside the Windows adapter come only from the C
and C++ standard headers and a short list of allowed libraries. A layer must include
something of every layer it names, and its headers exactly the layers it exports.

With --build, also reads that build folder's compile_commands.json: every C and C++ file of
a layer compiles from the layer's tree of links, with the trees of its own layer, its uses
and what they export, and no other folder of the checkout; no compile at all sees src/ or a
folder inside it. Prints the folder graph; exits 1 with one line per fault.

    check_layers.py [--root CHECKOUT] [--build BUILD_FOLDER ...]"""
import argparse
import json
import os
import pathlib
import re
import shlex
import sys

# The executable's folder, which is no library: it hands the adapter to the entry.
MAIN = "main"
MAIN_USES = ["entry", "win32"]
ADAPTER = "win32"  # the only code that may include Windows headers

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp", ".rc"}
# Headers the build writes into its generated/ folder.
GENERATED = {"product.h"}
# The resource script is compiled by windres, which needs its own header.
RESOURCE_HEADERS = {"winresrc.h"}

C_HEADERS = """assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h
    locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h
    stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h
    wchar.h wctype.h""".split()
CXX_HEADERS = """algorithm any array atomic barrier bit bitset charconv chrono compare complex
    concepts condition_variable coroutine deque exception execution expected filesystem
    format forward_list fstream functional future initializer_list iomanip ios iosfwd
    iostream istream iterator latch limits list locale map memory memory_resource mutex new
    numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
    semaphore set shared_mutex source_location span sstream stack stdexcept stop_token
    streambuf string string_view syncstream system_error thread tuple type_traits typeindex
    typeinfo unordered_map unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
    cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype""".split()
STANDARD = set(C_HEADERS) | set(CXX_HEADERS)
# Libraries the logic may use, by the file that uses them, as a prefix of the header's path.
LIBRARIES = {
    "packaging/lzma_block.c": ["lzma/"],      # the LZMA SDK's decoder
}
# Libraries kept in the repository, by the file that may include their files by quoted name.
THIRD_PARTY = {
    "packaging/lzma_block.c": "third_party/lzma-sdk",  # the LZMA SDK's decoder
}

AIQ_LAYER = re.compile(r"^\s*aiq_layer\(([^)]*)\)", re.M)
# "#" or its digraph "%:", then include (or include_next), then whatever names the header.
DIRECTIVE = re.compile(r"^[ \t]*(?:#|%:)[ \t]*(include|include_next|import)\b[ \t]*(.*)$", re.M)


def read_layers(cmake_file: pathlib.Path):
    """({folder: folders it uses}, {folder: uses it exports}), in file order; faults in the
    table itself."""
    uses, exports, faults = {}, {}, []
    for m in AIQ_LAYER.finditer(cmake_file.read_text(encoding="utf-8")):
        words = m.group(1).split()
        folder, lists, current = words[0], {"USES": [], "EXPORTS": []}, None
        for word in words[1:]:
            if word in lists:
                current = word
            elif current is None:
                faults.append(f"cmake/{cmake_file.name}: aiq_layer({folder}): {word} is neither USES nor EXPORTS")
            else:
                lists[current].append(word)
        for used in lists["USES"]:
            if used not in uses:
                faults.append(f"cmake/{cmake_file.name}: {folder} uses {used}, which is not a layer below it")
        for exported in lists["EXPORTS"]:
            if exported not in lists["USES"]:
                faults.append(f"cmake/{cmake_file.name}: {folder} exports {exported}, which it does not use")
        uses[folder], exports[folder] = lists["USES"], lists["EXPORTS"]
    return uses, exports, faults


def visible(uses: dict, exports: dict, folder: str) -> set:
    """The layers whose trees a folder compiles with: its own, its uses, and what those
    export, on down."""
    seen, todo = {folder}, list(uses.get(folder, ()))
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(exports.get(f, ()))
    return seen


def strip_comments(text: str) -> str:
    """The text with comments blanked (line breaks kept) and line splices joined, string
    and character literals left whole, so that no comment can hide or fake a directive."""
    text = re.sub(r"\\\r?\n", "", text)
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(" " + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def folder_of(rel: str, folders) -> str:
    """The layer folder a path relative to src/ lies in, directly (the build takes no
    file from a folder below it)."""
    parent = rel.rpartition("/")[0]
    return parent if parent in folders else ""


HEADER_SUFFIXES = {".h", ".hh", ".hpp", ".inc", ".ipp"}


def check(checkout: pathlib.Path):
    root = checkout / "src"
    uses, exports, faults = read_layers(checkout / "cmake" / "layers.cmake")
    uses[MAIN], exports[MAIN] = MAIN_USES, []
    folders = set(uses)
    edges, header_edges = {}, {}
    for file in sorted(root.rglob("*")):
        if not file.is_file() or file.suffix not in SOURCE_SUFFIXES:
            continue
        rel = file.relative_to(root).as_posix()
        src = folder_of(rel, folders)
        if not src:
            faults.append(f"{rel}: in no layer (add its folder to cmake/layers.cmake)")
            continue
        text = strip_comments(file.read_text(encoding="utf-8", errors="replace"))
        for kind, rest in DIRECTIVE.findall(text):
            rest = rest.strip()
            m = re.match(r'"([^"]+)"|<([^>]+)>', rest)
            if not m or kind != "include":
                faults.append(f"{rel}: #{kind} {rest}: not an include the check can follow")
                continue
            quoted, system = m.groups()
            if system is not None:
                ok = (src == ADAPTER or system in STANDARD
                      or any(system.startswith(p) for p in LIBRARIES.get(rel, ()))
                      or (file.suffix == ".rc" and system in RESOURCE_HEADERS))
                if not ok:
                    faults.append(f"{rel}: includes <{system}>, neither a standard header nor an allowed library")
                continue
            # As the compiler looks: beside the including file, then from src/.
            target = None
            for base in (file.parent, root):
                candidate = pathlib.Path(os.path.normpath(base / quoted))
                if candidate.is_file():
                    target = candidate
                    break
            vendored = THIRD_PARTY.get(rel)
            if target is None and vendored and "/" not in quoted and (root.parent / vendored / quoted).is_file():
                continue
            if target is None:
                if quoted not in GENERATED:
                    faults.append(f'{rel}: includes "{quoted}", which is no file of src/ nor a generated header')
                continue
            try:
                target_rel = target.relative_to(root).as_posix()
            except ValueError:
                faults.append(f'{rel}: includes "{quoted}" from outside src/')
                continue
            dst = folder_of(target_rel, folders)
            if dst == src:
                continue
            edges.setdefault(src, set()).add(dst)
            if file.suffix in HEADER_SUFFIXES:
                header_edges.setdefault(src, set()).add(dst)
            # Only what the folder names itself: a use of a use is not one of its own.
            if dst not in uses[src]:
                faults.append(f'{rel}: includes "{quoted}" ({target_rel}), but {src} may use only '
                              f"{', '.join(sorted(uses[src])) or 'nothing'}")
    # A declared use that no include needs links a library for nothing and widens what
    # the folder could include unnoticed; so does an export no header of the folder needs.
    for folder, named in uses.items():
        for used in named:
            if used not in edges.get(folder, set()):
                faults.append(f"cmake/layers.cmake: {folder} uses {used}, but includes none of its headers")
        for exported in exports.get(folder, ()):
            if exported in named and exported not in header_edges.get(folder, set()):
                faults.append(f"cmake/layers.cmake: {folder} exports {exported}, but none of its headers includes it")
        for needed in sorted(header_edges.get(folder, set()) - set(exports.get(folder, ()))):
            if needed in named:
                faults.append(f"cmake/layers.cmake: {folder} does not export {needed}, which its headers include")
    return uses, exports, edges, faults


def include_folders(args: list) -> list:
    """The folders a compiler command line adds to the include search, in order."""
    found, i = [], 0
    while i < len(args):
        a = args[i]
        for flag in ("-I", "-isystem", "-iquote", "-idirafter", "/I"):
            if a == flag and i + 1 < len(args):
                found.append(args[i + 1])
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag) and flag != "/I":
                found.append(a[len(flag):])
                break
        i += 1
    return found


def check_build(checkout: pathlib.Path, build: pathlib.Path, uses: dict, exports: dict) -> list:
    """Faults in the include folders of the build's compiles (compile_commands.json)."""
    commands = build / "compile_commands.json"
    if not commands.is_file():
        return [f"{commands}: not there (configure the build first)"]
    # As the build wrote them: absolute, links in the path kept (the check's test resolves
    # nothing either); src/ is looked for under both its spellings.
    src = pathlib.Path(os.path.abspath(checkout / "src"))
    sources = {src, src.resolve()}
    build = pathlib.Path(os.path.abspath(build))
    trees = build / "layers"
    generated = build / "generated"
    faults = []
    entries = json.loads(commands.read_text(encoding="utf-8"))
    layer_files = 0
    for entry in entries:
        directory = pathlib.Path(entry.get("directory", build))
        # The file as the build names it: a link in a layer's tree is not resolved.
        file = pathlib.Path(os.path.normpath(directory / entry["file"]))
        if file.suffix not in {".c", ".cc", ".cpp", ".cxx"}:
            continue  # the resource script looks up its data files, not headers
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        dirs = [pathlib.Path(os.path.normpath(directory / d)) for d in include_folders(args)]
        layer, shown = None, file.as_posix()
        if file.is_relative_to(trees):
            layer_files += 1
            parts = file.relative_to(trees).parts
            layer = "/".join(parts[1:-1])
            shown = f"{layer}/{parts[-1]}"
            if parts[0] != layer.rpartition("/")[2] or layer not in uses:
                faults.append(f"{shown}: compiled from a tree that is not its layer's ({file})")
                continue
        elif any(file.is_relative_to(s) for s in sources):
            rel = file.relative_to(next(s for s in sources if file.is_relative_to(s))).as_posix()
            shown = rel
            if rel.rpartition("/")[0] == MAIN:
                layer = MAIN
            else:
                faults.append(f"{rel}: compiled from src/, not from its layer's tree of links")
                continue
        allowed = None
        if layer is not None:
            allowed = {trees / f.rpartition("/")[2] for f in visible(uses, exports, layer)} | {generated}
            vendored = THIRD_PARTY.get(shown)
            if vendored:
                third_party = pathlib.Path(os.path.abspath(checkout / vendored))
                allowed |= {third_party, third_party.resolve()}
        for d in dirs:
            if any(d.is_relative_to(s) for s in sources):
                faults.append(f"{shown}: compiled with the include folder {d}, inside src/")
            elif allowed is not None and d not in allowed:
                faults.append(f"{shown}: compiled with the include folder {d}, which is not of {layer}'s "
                              f"own tree, its uses or what they export")
    # A build that names its files otherwise would leave nothing above to check.
    if not layer_files:
        faults.append(f"{commands}: lists no compile of a layer's file under {trees}")
    return faults


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the checkout to check (default: this one)")
    parser.add_argument("--build", type=pathlib.Path, action="append", default=[],
                        help="a configured build folder of that checkout whose compiles to check too")
    args = parser.parse_args()
    uses, exports, edges, faults = check(args.root)
    for build in args.build:
        faults += check_build(args.root, build, uses, exports)
    for f in reversed(list(uses)):
        print(f"{f:15} -> {', '.join(sorted(edges.get(f, ()))) or '-'}")
    for fault in faults:
        print("FAULT", fault)
    print("layers ok" if not faults else f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
