#!/usr/bin/env python3
"""Checks that every include under src/ points down the layers, that no two folders
include each other (directly or round a cycle), and that the Windows adapter reaches no
logic above the seam. Prints the folder graph; exits 1 with one line per fault."""
import pathlib
import re
import sys

# Lowest first. A folder may include its own layer and those below it; folders that
# share a layer must still form no cycle.
LAYERS = [
    ["text"],                          # UTF-8/16, case mapping, the path join
    ["platform"],                      # the seam
    ["platform/win32"],                # the adapter: the only <windows.h> code
    ["ui"],                            # msg, the box table, the close prompt
    ["shell", "packaging", "probe"],   # subsystems
    ["flows"],                         # install and uninstall
    ["entry"],                         # run: switches and the choice of flow
    ["main"],                          # wmain: the real platform handed to the entry
]
# Only these may include the adapter; the adapter itself includes only text and the seam.
ADAPTER = "platform/win32"
ADAPTER_USERS = {ADAPTER, "main"}
ADAPTER_MAY_INCLUDE = {"text", "platform", ADAPTER}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
WINDOWS_H = re.compile(r'^\s*#\s*include\s*<(windows|winhttp|winresrc)\.h>', re.M | re.I)


def folder_of(path: str, folders: set) -> str:
    """The deepest known folder holding a path relative to src/."""
    parts = path.split("/")[:-1]
    while parts:
        name = "/".join(parts)
        if name in folders:
            return name
        parts.pop()
    return ""


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    rank = {f: i for i, layer in enumerate(LAYERS) for f in layer}
    folders = set(rank)
    faults = []
    edges = {}
    for file in sorted(root.rglob("*")):
        if file.suffix not in {".h", ".cpp", ".inc", ".rc"}:
            continue
        rel = file.relative_to(root).as_posix()
        src = folder_of(rel, folders)
        if not src:
            faults.append(f"{rel}: in no layer (add its folder to LAYERS)")
            continue
        text = file.read_text(encoding="utf-8", errors="replace")
        if src != ADAPTER and file.suffix != ".rc" and WINDOWS_H.search(text):
            faults.append(f"{rel}: includes a Windows header outside {ADAPTER}")
        for target in INCLUDE.findall(text):
            if not (root / target).exists():
                continue  # a generated header or one beside the file
            dst = folder_of(target, folders)
            if dst == src:
                continue
            edges.setdefault(src, set()).add(dst)
            if rank[dst] > rank[src]:
                faults.append(f"{rel}: includes {target} from a higher layer ({dst} above {src})")
            if dst == ADAPTER and src not in ADAPTER_USERS:
                faults.append(f"{rel}: includes the adapter ({target})")
            if src == ADAPTER and dst not in ADAPTER_MAY_INCLUDE:
                faults.append(f"{rel}: the adapter includes logic ({target})")

    # Cycles between folders, found by depth-first search.
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                faults.append("folder cycle: " + " -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])

    for layer in reversed(LAYERS):
        for f in layer:
            print(f"{f:15} -> {', '.join(sorted(edges.get(f, ()))) or '-'}")
    for fault in faults:
        print("FAULT", fault)
    print("layers ok" if not faults else f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
