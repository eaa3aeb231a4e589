#!/usr/bin/env python3
"""Plants known faults one at a time in a scratch checkout and reports what turns red.

    git worktree add --detach /tmp/scratch HEAD
    python3 scripts/plant_faults.py /tmp/scratch [NAME...]

The scratch checkout needs the asan and fuzz presets configured (cmake --preset asan,
cmake --preset fuzz). Each fault is applied, both presets rebuilt, the unit tests (asan)
and the fuzz corpus replays run, and the file put back with git. Never run it on a
checkout you work in: it edits the sources."""

import pathlib
import re
import shutil
import subprocess
import sys

# name -> (edits [(file, old, new)], corpus changes [(target, keep-only list or None to empty)])
PLANTS = {
    "stored block's CRC not compared": ([(
        "src/packaging/payload_copy.cpp", "(left > 0 || crc != b.crc)", "(left > 0 || (!stored && crc != b.crc))")], []),
    "packed block's CRC not compared": ([(
        "src/packaging/payload_copy.cpp", "(left > 0 || crc != b.crc)", "(left > 0 || (stored && crc != b.crc))")], []),
    "assembly loop's error result ignored": ([(
        "third_party/lzma-sdk/LzmaDec.c",
        "    int res = LZMA_DECODE_REAL(p, limit, bufLimit);\n",
        "    int res = LZMA_DECODE_REAL(p, limit, bufLimit);\n#ifdef Z7_LZMA_DEC_OPT\n    res = 0;\n#endif\n")], []),
    "assembly loop's error exit returning 0": ([(
        "third_party/lzma-sdk/LzmaDecOpt.asm", "        ; jmp     fin_OK\n        mov     sym, 1\n",
        "        ; jmp     fin_OK\n        mov     sym, 0\n")], []),
    "non-zero padding before the certificate table accepted": ([(
        "src/packaging/setup_check.cpp",
        "    if (std::ranges::any_of(gap, [](char c) { return c != 0; })) return kPayloadDamaged;\n", "")], []),
    "installed-files check's result ignored": ([(
        "src/flows/install.cpp",
        '    if (Error e = traced(p, "installed files", checkInstalled(p, dir, uninstallerName, !uninstaller)))\n'
        "        return fail(p, BoxId::copyFailed, e);\n",
        '    (void)traced(p, "installed files", checkInstalled(p, dir, uninstallerName, !uninstaller));\n')], []),
    "payload copy's failure ignored": ([(
        "src/flows/install.cpp",
        '    if (Error e = traced(p, "payload", copyPayload(p, dir))) return fail(p, BoxId::copyFailed, e);\n',
        '    (void)traced(p, "payload", copyPayload(p, dir));\n')], []),
    "fresh install's uninstaller failure passed over": ([(
        "src/flows/install.cpp", "if (uninstaller && !earlierUninstaller) {", "if (false && uninstaller && !earlierUninstaller) {")], []),
    "folder not made again after its hold failed": ([(
        "src/flows/install.cpp", "constexpr int attempts = 3;", "constexpr int attempts = 1;")], []),
    "name with a trailing dot or space taken": ([(
        "src/packaging/plain_name.cpp", "    if (name.back() == '.' || name.back() == ' ') return false;\n", "")], []),
    "device name taken": ([("src/packaging/plain_name.cpp", "    return !deviceName(name);", "    return true;")], []),
    "colon taken in a name": ([("src/packaging/plain_name.cpp", 'constexpr std::string_view refused = "\\\\/:<>', 'constexpr std::string_view refused = "\\\\/<>')], []),
    "port with a superscript digit taken": ([(
        "src/packaging/plain_name.cpp",
        '        if (number == "\\xC2\\xB9" || number == "\\xC2\\xB2" || number == "\\xC2\\xB3") return true;\n', "")], []),
    "table's names not checked": ([(
        "src/packaging/setup_check.cpp",
        "    if (!std::ranges::all_of(set.files, [](const PayloadFile& f) { return plainFileName(f.name); }))\n        return kPayloadDamaged;\n",
        "")], []),
    "shortcut corpus empty": ([], [("shortcut", [])]),
    "flows corpus of one install": ([], [("flows", ["usual-install"])]),
    "block corpus without a block refused for bad data": ([], [("block", ["seed-0", "seed-1", "seed-2", "seed-3", "seed-4", "seed-5"])]),
}


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)


# the unit tests under ASan and UBSan, and the fuzz corpus replays (not the packer's own tests)
SELECT = {"asan": ["-E", "^(PayloadGenerator|Layers)\\."], "fuzz": ["-R", "^fuzz\\.replay\\."]}


def failed_tests(root: pathlib.Path, preset: str) -> list[str]:
    r = run(["ctest", "--test-dir", f"build/{preset}", "-j4", *SELECT[preset]], root)
    return re.findall(r"^\s*\d+ - (\S+) \(", r.stdout, re.M)


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    names = sys.argv[2:] or list(PLANTS)
    rows = []
    for name in names:
        edits, corpora = PLANTS[name]
        saved = []
        try:
            for file, old, new in edits:
                path = root / file
                text = path.read_text()
                assert text.count(old) == 1, f"{name}: the text to change is not found once in {file}"
                path.write_text(text.replace(old, new))
            for target, keep in corpora:
                folder = root / "tests/fuzz/corpus" / target
                backup = root / "build" / f"corpus-{target}"
                shutil.rmtree(backup, ignore_errors=True)
                shutil.copytree(folder, backup)
                saved.append((folder, backup))
                for f in folder.iterdir():
                    if f.name not in keep:
                        f.unlink()
            red = []
            for preset in ("asan", "fuzz"):
                b = run(["cmake", "--build", f"build/{preset}", "-j4"], root)
                if b.returncode != 0:
                    red.append(f"{preset} build: {b.stdout[-500:]}")
                    continue
                red += failed_tests(root, preset)
            rows.append((name, red))
            print(f"{name} -> {', '.join(red) or 'NOTHING RED'}", flush=True)
        finally:
            for file, _, _ in edits:
                run(["git", "checkout", "--", file], root)
            for folder, backup in saved:
                shutil.rmtree(folder)
                shutil.copytree(backup, folder)
    # back to the clean tree's binaries
    for preset in ("asan", "fuzz"):
        run(["cmake", "--build", f"build/{preset}", "-j4"], root)
    print("\n| plant | what turned red |\n|---|---|")
    for name, red in rows:
        print(f"| {name} | {', '.join(red) or '**nothing**'} |")
    sys.exit(0 if all(red for _, red in rows) else 1)


if __name__ == "__main__":
    main()
