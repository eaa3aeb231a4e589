"""The makers' release: the application's folder and a version in, a checked (and, with a
certificate, signed) setup out, with a summary of what it is. scripts/release.sh installs
what is missing and runs this; see "Ship a release" in the README.

Every refusal is one line naming the input and what to do, exit 1, and no setup file under
its final name: the earlier one in the output folder is removed before anything else."""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "cmake"))
import payload_folder  # noqa: E402
import sign  # noqa: E402

SETUP_EXE = "AIQuillsift-Setup.exe"
APP_EXE = "AIQuillsift.exe"
began = time.monotonic()


class Refused(Exception):
    pass


def say(text: str) -> None:
    print(f"release: {text}", flush=True)


def step(text: str) -> None:
    say(f"[{time.monotonic() - began:5.0f} s] {text}")


def parse(argv: list[str]) -> argparse.Namespace:
    ap = argparse.ArgumentParser(prog="scripts/release.sh", description="Build a release of the setup.")
    ap.add_argument("--app-dir", required=True, help="the application's flat folder, holding AIQuillsift.exe")
    ap.add_argument("--version", required=True, help="the version shipped: one to four numbers, as 1.2.3")
    ap.add_argument("--file-version", default="", help="four-part file version; default: the version, padded with zeros")
    ap.add_argument("--compression", choices=["lzma", "none"], default="lzma")
    ap.add_argument("--sign", metavar="CERT", default="", help="code-signing certificate: .pfx/.p12, PEM or .spc")
    ap.add_argument("--key", default="", help="its private key (PEM), when not inside CERT")
    ap.add_argument("--password-file", default="", help="a file holding the key's password")
    ap.add_argument("--timestamp", metavar="URL", default="", help="RFC 3161 time-stamp server")
    ap.add_argument("--tsa-cert", default="", help="time stamps from an authority of your own: its certificate")
    ap.add_argument("--tsa-key", default="", help="... and its key")
    ap.add_argument("--out", default=str(REPO / "dist"), help="folder the setup is written to (default: dist/)")
    ap.add_argument("--build-dir", default=str(REPO / "build" / "release"), help="build folder (default: build/release)")

    def error(message: str):
        raise Refused(f"{message}: see --help")
    ap.error = error  # one line, and the exit status of every other refusal
    return ap.parse_args(argv)


def check(args: argparse.Namespace) -> None:
    """The settings against each other and the files they name, before anything is built."""
    if not args.sign:
        for name in ("key", "password_file", "timestamp", "tsa_cert", "tsa_key"):
            if getattr(args, name):
                raise Refused(f"--{name.replace('_', '-')} is a signing setting: give --sign CERT too, or leave it out")
    if bool(args.tsa_cert) != bool(args.tsa_key):
        raise Refused("--tsa-cert and --tsa-key go together: give both, or --timestamp URL, or neither")
    if args.timestamp and args.tsa_cert:
        raise Refused("--timestamp and --tsa-cert both ask for the time stamp: give one")
    if args.timestamp and not re.match(r"https?://[^\s]+$", args.timestamp):
        raise Refused(f"--timestamp '{args.timestamp}' is not an http:// or https:// URL: give the time-stamp server's URL")
    for name in ("sign", "key", "password_file", "tsa_cert", "tsa_key"):
        value = getattr(args, name)
        if value:
            path = pathlib.Path(value).resolve()
            if not path.is_file():
                raise Refused(f"--{name.replace('_', '-')} {value}: no such file")
            setattr(args, name, str(path))


def cmake_error(output: str) -> str:
    """The message of CMake's first error, on one line."""
    match = re.search(r"CMake Error[^\n]*\(message\):\n(.*?)(?:\n\n|\nCall Stack|\Z)", output, re.S)
    if not match:
        lines = [line.strip() for line in output.splitlines() if "Error" in line]
        return lines[0] if lines else "configuring failed"
    return " ".join(line.strip() for line in match.group(1).splitlines() if line.strip())


def run_through(command: list[str]) -> tuple[int, str]:
    """Runs a command with its output passed through as it comes (the packer's progress
    included); returns its status and the output's tail, for the reason of a failure."""
    proc = subprocess.Popen(command, cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    tail = b""
    while chunk := os.read(proc.stdout.fileno(), 65536):
        sys.stdout.buffer.write(chunk)
        sys.stdout.buffer.flush()
        tail = (tail + chunk)[-65536:]
    return proc.wait(), tail.decode(errors="replace")


def build_failure(tail: str, args) -> str:
    """One line for a failed build: the step that said why, and what to do."""
    for prefix, input_name in (("sign: ", f"--sign {args.sign}"), ("payload_seal: ", f"--app-dir {args.app_dir}"),
                               ("payload_pack: ", f"--app-dir {args.app_dir}")):
        said = [line for line in tail.splitlines() if line.startswith(prefix)]
        if said:
            reason = said[-1][len(prefix):]
            if prefix == "sign: ":
                reason += "; check --sign" + (" and --password-file" if args.password_file else
                                              ", and give --password-file if its key has a password")
            return f"{input_name}: {reason}"
    return "the build failed (its output is above): mend what it names and run the release again"


def signature(exe: pathlib.Path, args) -> str:
    """The signer and times, read back from the file's signature as the build checked it."""
    sign_args = argparse.Namespace(cert=args.sign, password_file=args.password_file, tsa_cert=args.tsa_cert)
    with tempfile.TemporaryDirectory() as scratch:
        try:
            out = sign.verified(sign_args, exe, pathlib.Path(scratch))
        except sign.Failed as failure:
            raise Refused(f"--sign {args.sign}: {failure}")
    subject = re.search(r"Subject:\s*(.+)", out)
    signed = re.search(r"Signing time:\s*(.+)", out)
    stamped = re.search(r"Timestamp time:\s*(.+)", out)
    text = f"{subject.group(1).strip() if subject else '?'}, signing time {signed.group(1).strip() if signed else '?'}"
    return text + (f", time stamp {stamped.group(1).strip()}" if stamped else ", no time stamp")


def version_block(exe: pathlib.Path) -> tuple[str, str, str]:
    """ProductVersion and FileVersion texts of the built file, and its fixed file version."""
    import pefile
    image = pefile.PE(str(exe), fast_load=True)
    image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    strings = {k.decode(): v.decode() for k, v in image.FileInfo[0][0].StringTable[0].entries.items()}
    fixed = image.VS_FIXEDFILEINFO[0]
    numbers = ".".join(str(n) for n in (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                                        fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF))
    image.close()
    return strings.get("ProductVersion", "?"), strings.get("FileVersion", "?"), numbers


def payload_summary(build: pathlib.Path, exe: pathlib.Path, compression: str) -> str:
    files = json.loads((build / "payload.json").read_text(encoding="utf-8"))["files"]
    size = sum(f["size"] for f in files)
    with open(exe, "rb") as f:
        head = f.read(1 << 22)
    at = head.find(b"AIQ payload seal")
    packed = struct.unpack_from("<Q", head, at + 24)[0] if at >= 0 else 0
    table = (build / "generated" / "payload" / "payload_table.cpp").read_text(encoding="utf-8")
    blocks = re.search(r"PayloadBlock blocks\[\] = \{\n(.*?)\n\};", table, re.S)
    count = len(re.findall(r"^\s*\{\d+u", blocks.group(1), re.M)) if blocks else 0
    ratio = f"{100 * packed / size:.1f} %" if size else "-"
    return (f"{len(files)} files, {size:,} bytes in {count} {'lzma' if compression == 'lzma' else 'stored'} "
            f"block{'s' if count != 1 else ''}, packed to {packed:,} bytes ({ratio})")


def release(args) -> None:
    out_dir = pathlib.Path(args.out).resolve()
    final = out_dir / SETUP_EXE
    build = pathlib.Path(args.build_dir).resolve()
    # Nothing of an earlier release stays under the final names while this one may fail.
    final.unlink(missing_ok=True)
    (build / SETUP_EXE).unlink(missing_ok=True)
    check(args)

    app_dir = pathlib.Path(args.app_dir).resolve()
    step(f"checking the application folder {app_dir}")
    try:
        entries = payload_folder.list_folder(app_dir, APP_EXE)
    except payload_folder.Refused as refusal:
        raise Refused(f"--app-dir {args.app_dir}: {refusal}")
    say(f"  {len(entries)} files, {sum(p.stat().st_size for p in entries):,} bytes")

    step(f"configuring {build} (version {args.version})")
    settings = {
        "AIQ_PAYLOAD_DIR": str(app_dir), "AIQ_VERSION": args.version, "AIQ_FILE_VERSION": args.file_version,
        "AIQ_PAYLOAD_COMPRESSION": args.compression,
        # Every signing setting given, empty or not, so none stays from an earlier run.
        "AIQ_SIGN_CERT": args.sign, "AIQ_SIGN_KEY": args.key, "AIQ_SIGN_PASSWORD_FILE": args.password_file,
        "AIQ_SIGN_TIMESTAMP_URL": args.timestamp, "AIQ_SIGN_TSA_CERT": args.tsa_cert, "AIQ_SIGN_TSA_KEY": args.tsa_key,
    }
    configure = subprocess.run(["cmake", "--preset", "windows", "-B", str(build),
                                *[f"-D{k}={v}" for k, v in settings.items()]],
                               cwd=REPO, capture_output=True, text=True)
    if configure.returncode != 0:
        reason = cmake_error(configure.stdout + configure.stderr)
        named = "--file-version" if "AIQ_FILE_VERSION" in reason else "--version" if "AIQ_VERSION" in reason else "configure"
        raise Refused(f"{named}: {reason}")
    for line in configure.stdout.splitlines():
        if re.match(r"-- (Version|LZMA decoder|AIQuillsift-Setup\.exe)", line):
            say("  " + line[3:])

    step("building the setup: compiling, packing the payload, linking, sealing" + (", signing" if args.sign else ""))
    status, tail = run_through(["cmake", "--build", str(build), "--target", "setup"])
    built = build / SETUP_EXE
    if status != 0 or not built.is_file():
        raise Refused(build_failure(tail, args))

    step("checking the built setup")
    product, file_text, fixed = version_block(built)
    wanted = args.file_version or None
    if product != args.version or file_text != fixed or (wanted and fixed != wanted):
        raise Refused(f"--version {args.version}: the built file's version block says {product} / {file_text} / {fixed}; "
                      "report this as a fault of the build")
    signer = signature(built, args) if args.sign else "unsigned"

    out_dir.mkdir(parents=True, exist_ok=True)
    part = out_dir / (SETUP_EXE + ".part")
    shutil.copyfile(built, part)
    os.replace(part, final)
    data_hash, size = hashlib.sha256(), 0
    with open(final, "rb") as f:
        while chunk := f.read(1 << 20):
            data_hash.update(chunk)
            size += len(chunk)

    step("done")
    print(f"""
  file          {final}
  bytes         {size:,}
  SHA-256       {data_hash.hexdigest()}
  version       {product} (file version {fixed})
  payload       {payload_summary(build, final, args.compression)}
  signed        {signer}""", flush=True)


def main(argv: list[str]) -> int:
    try:
        release(parse(argv))
    except Refused as refusal:
        print(f"release: {refusal}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
