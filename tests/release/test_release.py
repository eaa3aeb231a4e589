"""The makers' release command (scripts/release.py, which scripts/release.sh runs after
setting up) on a small application folder with a throwaway certificate: the version reaches
every place that shows it, bad input is refused on one line with nothing left under the
final name, two clones sign bit-identical setups, and a time-stamped one verifies offline."""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile
import pytest

from rig import HANG, APP_EXE, REPO, SETUP_EXE, UNINSTALL_KEY, copy_source_tree

sys.path.insert(0, str(REPO / "cmake"))
from payload_folder import MAX_PAYLOAD, MAX_SETUP_FILE  # noqa: E402

VERSION = "1.2.3"
SIGNER = "/CN=AI Quillsift release test signer"
# The clones' last commit, whose time becomes the signing time.
COMMIT_DATE = "2026-12-01T12:00:00+00:00"
COMMIT_EPOCH = 1796126400


def release(source: Path, *args: str, env_extra: dict | None = None) -> subprocess.CompletedProcess:
    env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "CMAKE_BUILD_PARALLEL_LEVEL")}
    env.update(env_extra or {})
    return subprocess.run([sys.executable, str(source / "scripts" / "release.py"), *args],
                          cwd=source, env=env, capture_output=True, text=True)


def openssl(*args: str) -> None:
    subprocess.run(["openssl", *args], check=True, capture_output=True)


@pytest.fixture(scope="module")
def keys(tmp_path_factory) -> dict[str, Path]:
    d = tmp_path_factory.mktemp("keys")
    (d / "password.txt").write_text("release-test-password\n")
    (d / "wrong.txt").write_text("not-the-password\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", SIGNER,
            "-keyout", str(d / "key.pem"), "-out", str(d / "cert.pem"), "-passout", f"file:{d / 'password.txt'}")
    openssl("pkcs12", "-export", "-in", str(d / "cert.pem"), "-inkey", str(d / "key.pem"),
            "-passin", "pass:release-test-password", "-passout", "pass:release-test-password",
            "-out", str(d / "signer.pfx"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=AI Quillsift test TSA",
            "-addext", "extendedKeyUsage=critical,timeStamping", "-addext", "basicConstraints=CA:FALSE",
            "-keyout", str(d / "tsa.key"), "-out", str(d / "tsa.pem"))
    return {"pfx": d / "signer.pfx", "cert": d / "cert.pem", "password": d / "password.txt",
            "wrong": d / "wrong.txt", "tsa_cert": d / "tsa.pem", "tsa_key": d / "tsa.key"}


@pytest.fixture(scope="module")
def app_dir(build, tmp_path_factory) -> Path:
    """A flat application folder: the stand-in application and the three texts."""
    d = tmp_path_factory.mktemp("app")
    for text in (REPO / "payload").iterdir():
        shutil.copy(text, d / text.name)
    shutil.copy(build.dir / APP_EXE, d / APP_EXE)
    return d


def clone(dest: Path) -> Path:
    """The repository's files as a fresh checkout of one commit made at COMMIT_DATE."""
    copy_source_tree(dest)
    env = {**os.environ, "GIT_AUTHOR_DATE": COMMIT_DATE, "GIT_COMMITTER_DATE": COMMIT_DATE,
           "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.org",
           "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.org"}
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "release test"]):
        subprocess.run(["git", "-C", str(dest), *command], check=True, capture_output=True, env=env)
    return dest


@pytest.fixture(scope="module")
def clones(tmp_path_factory, keys, app_dir) -> list[dict]:
    """Two clones at different depths, each released with the same key."""
    made = []
    for where in (("one", "src"), ("second-checkout", "aiq", "source")):
        root = tmp_path_factory.mktemp("clone")
        source = clone(root.joinpath(*where))
        out = root / "dist"
        run = release(source, "--app-dir", str(app_dir), "--version", VERSION, "--sign", str(keys["pfx"]),
                      "--password-file", str(keys["password"]), "--out", str(out))
        assert run.returncode == 0, run.stdout[-3000:] + run.stderr
        made.append({"source": source, "out": out, "exe": out / SETUP_EXE, "run": run})
    return made


def summary(stdout: str) -> dict[str, str]:
    return dict(re.findall(r"^  (file|bytes|SHA-256|version|payload|signed) +(.+)$", stdout, re.M))


def test_version_reaches_the_version_block_and_manifest(clones):
    exe = clones[0]["exe"]
    image = pefile.PE(str(exe))
    strings = {k.decode(): v.decode() for k, v in image.FileInfo[0][0].StringTable[0].entries.items()}
    fixed = image.VS_FIXEDFILEINFO[0]
    manifest = next(image.get_data(e.directory.entries[0].data.struct.OffsetToData,
                                   e.directory.entries[0].data.struct.Size)
                    for t in image.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 24 for e in t.directory.entries)
    image.close()
    assert (strings["ProductVersion"], strings["FileVersion"]) == (VERSION, "1.2.3.0")
    # 1.2.3.0 as the two 32-bit halves Windows reads.
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == ((1 << 16) | 2, 3 << 16)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == ((1 << 16) | 2, 3 << 16)
    identity = ET.fromstring(manifest).find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
    assert identity.attrib["version"] == "1.2.3.0"


def test_summary_names_the_file_its_hash_version_payload_and_signer(clones, app_dir):
    c = clones[0]
    said = summary(c["run"].stdout)
    data = c["exe"].read_bytes()
    assert said["file"] == str(c["exe"].resolve())
    assert said["bytes"] == f"{len(data):,}"
    assert said["SHA-256"] == hashlib.sha256(data).hexdigest()
    assert said["version"] == f"{VERSION} (file version 1.2.3.0)"
    files = sorted(app_dir.iterdir())
    assert said["payload"].startswith(f"{len(files)} files, {sum(p.stat().st_size for p in files):,} bytes in ")
    assert said["signed"].startswith(f"{SIGNER}, signing time Dec  1 12:00:00 2026")
    # Each step announced as it starts.
    for what in ("checking the application folder", "configuring", "building the setup", "done"):
        assert re.search(rf"^release: \[ *\d+ s\] {what}", c["run"].stdout, re.M), what


def test_two_clones_sign_bit_identical_setups(clones, keys):
    one, two = (c["exe"].read_bytes() for c in clones)
    assert hashlib.sha256(one).hexdigest() == hashlib.sha256(two).hexdigest()
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(keys["cert"]), "-in", str(clones[0]["exe"])],
                            capture_output=True, text=True)
    assert verify.returncode == 0 and "Signature verification: ok" in verify.stdout, verify.stdout
    # The signing time is the clones' last commit.
    assert "Signing time: Dec  1 12:00:00 2026 GMT" in verify.stdout


def test_box_1_and_the_entry_show_the_version(clones, app_dir, wine, profile, boxes):
    exe = clones[0]["exe"]
    with wine.started(exe, env=profile.env) as proc:
        box = boxes.next(timeout=HANG)
        assert box.text.startswith(f"Install AI Quillsift {VERSION} for Windows?\n\n"), box.text
        box.press("Cancel")
        assert wine.finish(proc).returncode == 0
    result = wine.run(exe, "/S", env=profile.env, timeout=HANG)
    assert result.returncode == 0, result.stderr[-2000:]
    assert wine.reg_query(UNINSTALL_KEY)["DisplayVersion"] == ("REG_SZ", VERSION)
    installed = profile.unix(profile.install_dir)
    assert {p.name: (installed / p.name).read_bytes() for p in app_dir.iterdir()} == \
           {p.name: p.read_bytes() for p in app_dir.iterdir()}


def sparse(path: Path, size: int) -> None:
    """A file of that size whose bytes are never written: its size is what counts."""
    with open(path, "wb") as f:
        f.truncate(size)


def bad_folder(app_dir: Path, tmp: Path, change) -> Path:
    d = tmp / "bad-app"
    shutil.copytree(app_dir, d)
    change(d)
    return d


# (case, how the folder or settings go wrong, what the one line says)
REFUSALS = [
    ("no application", lambda d: (d / APP_EXE).unlink(), f"holds no {APP_EXE}"),
    ("subfolder", lambda d: (d / "plugins").mkdir(), 'holds a subfolder, "plugins"'),
    ("device name", lambda d: (d / "aux.dll").write_bytes(b"x"), "is the device name AUX"),
    ("reserved character", lambda d: (d / "a<b.txt").write_bytes(b"x"), "holds <, which Windows does not allow"),
    ("too large", lambda d: sparse(d / "data.bin", MAX_PAYLOAD), f"a setup carries at most {MAX_PAYLOAD:,} bytes"),
    ("wrong password", None, "osslsigncode could not sign with"),
    ("version not a version", None, "AIQ_VERSION '1.2.x' is not a version"),
    ("version part too large", None, "AIQ_VERSION '1.65536' is not a version"),
]


@pytest.mark.parametrize("case, change, said", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_bad_input_is_refused_on_one_line_with_no_setup_left(case, change, said, clones, keys, app_dir, tmp_path):
    source = clones[0]["source"]
    out = tmp_path / "dist"
    out.mkdir()
    earlier = out / SETUP_EXE
    earlier.write_bytes(b"an earlier release")  # must not pass for this one
    folder = bad_folder(app_dir, tmp_path, change) if change else app_dir
    version = {"version not a version": "1.2.x", "version part too large": "1.65536"}.get(case, VERSION)
    password = keys["wrong"] if case == "wrong password" else keys["password"]
    args = ["--app-dir", str(folder), "--version", version, "--sign", str(keys["pfx"]),
            "--password-file", str(password), "--out", str(out)]
    run = release(source, *args)
    assert run.returncode == 1, run.stdout[-2000:]
    lines = run.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith("release: ") and said in lines[0], run.stderr
    assert not earlier.exists()
    assert not (source / "build" / "release" / SETUP_EXE).exists()
    if case == "wrong password":
        # Built again by hand, it fails again rather than finding an unsigned file up to date.
        again = subprocess.run(["cmake", "--build", str(source / "build" / "release"), "--target", "setup"],
                               capture_output=True, text=True)
        assert again.returncode != 0 and "osslsigncode could not sign" in again.stdout, again.stdout[-2000:]
        assert not (source / "build" / "release" / SETUP_EXE).exists()
        assert not list((source / "build" / "release").glob(SETUP_EXE + ".*"))


def test_timestamped_setup_verifies_offline(clones, keys, app_dir, tmp_path):
    out = tmp_path / "dist"
    # A signing time inside the throwaway authority's validity, which starts now.
    when = int(time.time())
    run = release(clones[0]["source"], "--app-dir", str(app_dir), "--version", VERSION, "--sign", str(keys["pfx"]),
                  "--password-file", str(keys["password"]), "--tsa-cert", str(keys["tsa_cert"]),
                  "--tsa-key", str(keys["tsa_key"]), "--out", str(out), env_extra={"SOURCE_DATE_EPOCH": str(when)})
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(keys["cert"]), "-TSA-CAfile",
                             str(keys["tsa_cert"]), "-in", str(out / SETUP_EXE)], capture_output=True, text=True)
    assert verify.returncode == 0, verify.stdout + verify.stderr
    assert "Timestamp Server Signature verification: ok" in verify.stdout, verify.stdout
    assert "Signature verification: ok" in verify.stdout
    stamped = time.strftime("%b %e %H:%M:%S %Y", time.gmtime(when))
    assert f"Timestamp time: {stamped} GMT" in verify.stdout
    assert f"time stamp {stamped} GMT" in summary(run.stdout)["signed"]


def test_seal_refuses_a_setup_file_too_large_to_sign(tmp_path):
    # The folder's cap leaves room for what packing adds; the seal checks the file itself.
    exe, blob = tmp_path / SETUP_EXE, tmp_path / "payload.bin"
    exe.write_bytes(b"MZ" + bytes(1022))
    sparse(blob, MAX_SETUP_FILE - 1000)
    run = subprocess.run([sys.executable, str(REPO / "cmake" / "payload_seal.py"), "--exe", str(exe), "--blob", str(blob)],
                         capture_output=True, text=True)
    assert run.returncode != 0 and f"under {MAX_SETUP_FILE:,} to be signed" in run.stderr, run.stderr
    assert not exe.exists() and not (tmp_path / (SETUP_EXE + ".sealing")).exists()
