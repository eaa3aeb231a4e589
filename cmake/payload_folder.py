"""The application folder that a setup carries, checked before anything is packed: it
exists, holds the application's executable, is flat, every name is one Windows writes as
spelt in the install folder, and its size fits the setup file. Each refusal says which
rule the folder breaks and what to do.

  python3 payload_folder.py --app AIQuillsift.exe DIR    checks DIR alone; exit 1 and one
                                                         line on standard error if refused"""

import argparse
import os
import pathlib
import sys

FORBIDDEN = '\\/":*?<>|'
DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    f"{port}{n}" for port in ("COM", "LPT") for n in "0123456789\u00b9\u00b2\u00b3"}

# An Authenticode signature is found through the PE certificate table's directory entry,
# whose file offset and size are 32-bit: a setup file of 4 GiB or more cannot be signed.
# The packed payload lies in that file after the image. The room kept below 4 GiB holds the
# image (under 1 MiB), what LZMA adds to bytes it cannot shrink (1.4 % of random bytes, the
# worst case) and the signature; payload_seal.py checks the file itself against the cap.
MAX_SETUP_FILE = (1 << 32) - (1 << 20)
MAX_PAYLOAD = (1 << 32) - (128 << 20)  # 4,160,749,568 bytes: the folder's files together


class Refused(Exception):
    pass


def name_problem(name: str) -> str | None:
    """Why Windows would not write this name as spelt inside the install folder, or None."""
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return "is not valid UTF-8"
    if name in ("", ".", ".."):
        return "is not a file name"
    bad = sorted(set(name) & set(FORBIDDEN))
    if bad:
        return f"holds {' '.join(bad)}, which Windows does not allow in a file name"
    control = next((c for c in name if ord(c) < 32 or ord(c) == 127), None)
    if control is not None:
        return f"holds the control character U+{ord(control):04X}"
    if name[-1] in ". ":
        return f"ends in a {'dot' if name[-1] == '.' else 'space'}, which Windows drops"
    stem = name.split(".", 1)[0].rstrip(" ").upper()
    if stem in DEVICES:
        return f"is the device name {stem}, which Windows opens instead of a file whatever follows it"
    return None


def plain_name(name: str) -> bool:
    """A name that Windows writes right inside the install folder, as it is spelt."""
    return name_problem(name) is None


def list_folder(folder: pathlib.Path, app: str | None = None) -> list[pathlib.Path]:
    """The folder's files in byte order of their UTF-8 names (the order the setup promises);
    raises Refused with the first rule the folder breaks. `app`: a name it must hold."""
    if not folder.exists():
        raise Refused(f"application folder {folder} does not exist: give the folder that holds {app or 'the files'}")
    if not folder.is_dir():
        raise Refused(f"application folder {folder} is not a folder: give the folder that holds {app or 'the files'}")
    entries = sorted(folder.iterdir(), key=lambda p: os.fsencode(p.name))
    for p in entries:
        if p.is_dir():
            raise Refused(f'application folder {folder} holds a subfolder, "{p.name}": the setup installs one '
                          f"flat folder; move the files it needs up beside {app or 'the others'}, or take it out")
        if not p.is_file():
            raise Refused(f'application folder {folder}: "{p.name}" is not a file that can be read '
                          "(a broken link, a pipe or a device): replace it with the file itself")
    for p in entries:
        problem = name_problem(p.name)
        if problem:
            raise Refused(f"payload file name {p.name!r} is not a plain file name on Windows: it {problem}; rename it")
    if app is not None and app not in {p.name for p in entries}:
        raise Refused(f"application folder {folder} holds no {app}: the shortcuts, the verbs and the uninstall "
                      f"start that file; put the application's executable there under that name")
    if not entries:
        raise Refused(f"application folder {folder} is empty")
    # Windows names ignore letter case, and the setup writes each file as name + ".new"
    # before renaming it: two names that meet in either way would overwrite each other.
    folded = {}
    for p in entries:
        key = p.name.upper()
        if key in folded:
            raise Refused(f'payload file names "{folded[key]}" and "{p.name}" differ only in letter case; '
                          "Windows takes them for one: keep one")
        folded[key] = p.name
    for p in entries:
        other = folded.get(p.name.upper() + ".NEW")
        if other is not None:
            raise Refused(f'payload file name "{other}" is "{p.name}" plus ".new", the name of its temporary copy; '
                          "rename it")
    total = sum(p.stat().st_size for p in entries)
    if total > MAX_PAYLOAD:
        raise Refused(f"application folder {folder} holds {total:,} bytes; a setup carries at most "
                      f"{MAX_PAYLOAD:,} bytes (its file must stay under 4 GiB to be signed): ship fewer files")
    return entries


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True, help="the file name the folder must hold")
    ap.add_argument("dir")
    args = ap.parse_args()
    try:
        entries = list_folder(pathlib.Path(args.dir), args.app)
    except Refused as refusal:
        sys.exit(str(refusal))
    print(f"{len(entries)} files, {sum(p.stat().st_size for p in entries):,} bytes")


if __name__ == "__main__":
    main()
