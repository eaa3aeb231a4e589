#!/usr/bin/env python3
"""Checks that every include under src/ points down the layers. The layers and what each
may use are read from the aiq_layer lines of cmake/layers.cmake, the table the build
itself links by. Quoted includes are resolved as the compiler does (beside the file
first, then from src/), so "../flows/install.h" counts like "flows/install.h"; system
headers outside the Windows adapter come only from the C and C++ standard headers and a
short list of allowed libraries. A layer must include something of every layer it names. Prints the folder graph; exits 1
with one line per fault.

    check_layers.py [--root CHECKOUT]"""
import argparse
import os
import pathlib
import re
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

AIQ_LAYER = re.compile(r"^\s*aiq_layer\(\s*([\w/]+)((?:\s+USES(?:\s+[\w/]+)+)?)\s*\)", re.M)
# "#" or its digraph "%:", then include (or include_next), then whatever names the header.
DIRECTIVE = re.compile(r"^[ \t]*(?:#|%:)[ \t]*(include|include_next|import)\b[ \t]*(.*)$", re.M)


def read_layers(cmake_file: pathlib.Path):
    """{folder: folders it uses directly}, in file order; faults in the table itself."""
    uses, faults = {}, []
    for m in AIQ_LAYER.finditer(cmake_file.read_text(encoding="utf-8")):
        folder = m.group(1)
        named = m.group(2).split()[1:]
        for used in named:
            if used not in uses:
                faults.append(f"{cmake_file.name}: {folder} uses {used}, which is not a layer below it")
        uses[folder] = named
    return uses, faults


def closure(uses: dict, folder: str) -> set:
    seen, todo = set(), list(uses.get(folder, ()))
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(uses.get(f, ()))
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


def check(checkout: pathlib.Path):
    root = checkout / "src"
    uses, faults = read_layers(checkout / "cmake" / "layers.cmake")
    uses[MAIN] = MAIN_USES
    folders = set(uses)
    allowed = {f: closure(uses, f) | {f} for f in folders}
    edges = {}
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
            if dst not in allowed[src]:
                faults.append(f'{rel}: includes "{quoted}" ({target_rel}), but {src} may use only '
                              f"{', '.join(sorted(allowed[src] - {src})) or 'nothing'}")
    # A declared use that no include needs links a library for nothing and widens what
    # the folder could include unnoticed.
    for folder, named in uses.items():
        for used in named:
            if used not in edges.get(folder, set()):
                faults.append(f"cmake/layers.cmake: {folder} uses {used}, but includes none of its headers")
    return uses, edges, faults


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the checkout to check (default: this one)")
    args = parser.parse_args()
    uses, edges, faults = check(args.root)
    for f in reversed(list(uses)):
        print(f"{f:15} -> {', '.join(sorted(edges.get(f, ()))) or '-'}")
    for fault in faults:
        print("FAULT", fault)
    print("layers ok" if not faults else f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
