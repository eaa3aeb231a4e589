"""Signs the sealed setup with Authenticode (osslsigncode, SHA-256) so that no unsigned file
is ever left under the setup's name: the file is first moved aside, signed into a temporary
file, read back with `osslsigncode verify` against the signing certificate, and only then
renamed into place. Any failure removes both, so the next build links, seals and fails again
instead of finding an unsigned file up to date.

The signing time is fixed, so that the same sources and key give the same signed bytes:
SOURCE_DATE_EPOCH when set, otherwise the time of the checkout's last commit.

  python3 sign.py --exe F.exe --cert C [--key K] [--password-file P] [--timestamp-url U]
                  [--tsa-cert T --tsa-key TK] --description D --url U --source-dir S"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

SYSTEM_ROOTS = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")


class Failed(Exception):
    pass


def signing_time(source_dir: pathlib.Path) -> int:
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given is not None:
        if not re.fullmatch(r"[0-9]+", given):
            raise Failed(f"SOURCE_DATE_EPOCH '{given}' is not a number of seconds since 1970")
        return int(given)
    try:
        out = subprocess.run(["git", "-C", str(source_dir), "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        out = ""
    if not re.fullmatch(r"[0-9]+", out):
        raise Failed(f"{source_dir} is not a git checkout with a commit: set SOURCE_DATE_EPOCH "
                     "to the signing time (seconds since 1970)")
    return int(out)


def credentials(args) -> list[str]:
    lower = args.cert.lower()
    if lower.endswith((".p12", ".pfx")):
        found = ["-pkcs12", args.cert]
    else:
        kind = "-spc" if lower.endswith(".spc") else "-certs"
        found = [kind, args.cert, "-key", args.key or args.cert]  # a PEM file may carry both
    if args.password_file:
        found += ["-readpass", args.password_file]
    return found


def anchors(args, scratch: pathlib.Path) -> pathlib.Path:
    """The signing certificates, and the system's roots for one issued by a public authority,
    as the trust anchors the signature is verified against."""
    if args.cert.lower().endswith((".p12", ".pfx")):
        # The password reaches openssl as a file, never on its command line.
        password = ["-passin", f"file:{args.password_file}"] if args.password_file else ["-passin", "pass:"]
        run = subprocess.run(["openssl", "pkcs12", "-in", args.cert, "-nokeys", *password],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise Failed(f"could not read the certificates of {args.cert}: {last_line(run.stderr)}")
        certs = run.stdout
    elif args.cert.lower().endswith(".spc"):
        run = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-in", args.cert, "-print_certs"],
                             capture_output=True, text=True)
        if run.returncode != 0:
            run = subprocess.run(["openssl", "pkcs7", "-in", args.cert, "-print_certs"], capture_output=True, text=True)
        certs = run.stdout
    else:
        certs = pathlib.Path(args.cert).read_text(encoding="ascii", errors="replace")
    blocks = re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", certs, re.S)
    if not blocks:
        raise Failed(f"no certificate found in {args.cert}")
    roots = SYSTEM_ROOTS.read_text(encoding="ascii", errors="replace") if SYSTEM_ROOTS.is_file() else ""
    path = scratch / "anchors.pem"
    path.write_text("\n".join(blocks) + "\n" + roots, encoding="ascii")
    return path


def first_line(text: str) -> str:
    lines = [line.strip() for line in text.strip().splitlines() if line.strip()]
    return lines[0] if lines else "no message"


def last_line(text: str) -> str:
    lines = [line.strip() for line in text.strip().splitlines() if line.strip()]
    return lines[-1] if lines else "no message"


def verified(args, exe: pathlib.Path, scratch: pathlib.Path) -> str:
    """osslsigncode's report on the file's signature, once it verifies against the anchors."""
    trusted = anchors(args, scratch)
    # The time stamp's authority: one's own, else the same anchors (the system's roots
    # among them), never a default file that a minimal system may lack.
    check = subprocess.run(["osslsigncode", "verify", "-CAfile", str(trusted),
                            "-TSA-CAfile", args.tsa_cert or str(trusted), "-in", str(exe)],
                           capture_output=True, text=True)
    if check.returncode != 0 or "Signature verification: ok" not in check.stdout:
        raise Failed(f"the signature made with {args.cert} does not verify: {last_line(check.stderr + check.stdout)}")
    return check.stdout


def sign(args, unsigned: pathlib.Path, signing: pathlib.Path, scratch: pathlib.Path) -> str:
    when = signing_time(pathlib.Path(args.source_dir))
    command = ["osslsigncode", "sign", "-h", "sha256", *credentials(args), "-time", str(when),
               "-n", args.description, "-i", args.url]
    if args.timestamp_url:
        command += ["-ts", args.timestamp_url]
    if args.tsa_cert:
        command += ["-TSA-certs", args.tsa_cert, "-TSA-key", args.tsa_key, "-TSA-time", str(when)]
    run = subprocess.run(command + ["-in", str(unsigned), "-out", str(signing)], capture_output=True, text=True)
    if run.returncode != 0 or not signing.is_file():
        # Its first complaint names the cause ("Wrong password?"); the rest is OpenSSL's trace.
        raise Failed(f"osslsigncode could not sign with {args.cert}: {first_line(run.stderr or run.stdout)}")
    out = verified(args, signing, scratch)
    # A time stamp that does not verify still lets the command succeed: it is asked for here.
    stamped = args.timestamp_url or args.tsa_cert
    if stamped and "Timestamp Server Signature verification: ok" not in out:
        raise Failed(f"the time stamp from {args.timestamp_url or args.tsa_cert} does not verify")
    subject = re.search(r"Subject:\s*(.+)", out)
    return (f"sign: signed by {subject.group(1).strip() if subject else '?'} at "
            f"{time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime(when))}"
            + (", time-stamped" if stamped else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key")
    ap.add_argument("--password-file")
    ap.add_argument("--timestamp-url")
    ap.add_argument("--tsa-cert")
    ap.add_argument("--tsa-key")
    ap.add_argument("--description", required=True)
    ap.add_argument("--url", required=True)
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    if bool(args.tsa_cert) != bool(args.tsa_key):
        sys.exit("sign: a time-stamp authority of your own needs both its certificate and its key")

    exe = pathlib.Path(args.exe)
    unsigned = exe.with_name(exe.name + ".unsigned")
    signing = exe.with_name(exe.name + ".signing")
    # Out of the setup's name first: from here on nothing under it is unsigned.
    os.replace(exe, unsigned)
    try:
        with tempfile.TemporaryDirectory() as scratch:
            signing.unlink(missing_ok=True)
            line = sign(args, unsigned, signing, pathlib.Path(scratch))
        os.replace(signing, exe)
    except Failed as failure:
        signing.unlink(missing_ok=True)
        sys.exit(f"sign: {failure}; {exe.name} is not written")
    finally:
        unsigned.unlink(missing_ok=True)
    print(line)


if __name__ == "__main__":
    main()
