"""A build with the signing settings gives an Authenticode-signed setup, and the key's
password never lands in the build tree."""

import os
import re
import secrets
import struct
import subprocess

import pefile
import pytest

from rig import HANG, APP_EXE, REPO, UNINSTALLER, Build, Profile, build_windows


@pytest.fixture(scope="module")
def signed_build(tmp_path_factory):
    keys = tmp_path_factory.mktemp("signer")
    password = "pw-" + secrets.token_hex(16)
    password_file = keys / "password.txt"
    password_file.write_text(password)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2",
         "-subj", "/CN=AI Quillsift test signer",
         "-keyout", str(keys / "key.pem"), "-out", str(keys / "cert.pem"),
         "-passout", f"file:{password_file}"],
        check=True, capture_output=True)
    assert b"ENCRYPTED PRIVATE KEY" in (keys / "key.pem").read_bytes()

    build = tmp_path_factory.mktemp("signed") / "build"
    configure = build_windows(
        REPO, build,
        f"AIQ_SIGN_CERT={keys / 'cert.pem'}", f"AIQ_SIGN_KEY={keys / 'key.pem'}",
        f"AIQ_SIGN_PASSWORD_FILE={password_file}",
        targets=("setup", "launcher"))  # the Wine rig starts programs through the launcher
    return {"build": build, "exe": build / "AIQuillsift-Setup.exe", "cert": keys / "cert.pem",
            "password": password, "configure": configure}


def test_signed_exe_verifies(signed_build):
    # Trusting the throwaway root lets the whole chain verify, not only the structure.
    verify = subprocess.run(
        ["osslsigncode", "verify", "-CAfile", str(signed_build["cert"]), "-in", str(signed_build["exe"])],
        capture_output=True, text=True)
    out = verify.stdout
    assert verify.returncode == 0, out + verify.stderr
    assert "Message digest algorithm  : SHA256" in out
    current = re.search(r"Current message digest\s*:\s*([0-9A-F]+)", out).group(1)
    calculated = re.search(r"Calculated message digest\s*:\s*([0-9A-F]+)", out).group(1)
    assert current == calculated
    assert "Subject: /CN=AI Quillsift test signer" in out
    assert "Text description: AI Quillsift Setup" in out
    assert "Signature verification: ok" in out
    assert "Number of verified signatures: 1" in out

    image = pefile.PE(str(signed_build["exe"]), fast_load=True)
    security = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    assert security.Size > 0
    image.close()
    assert not (signed_build["build"] / "AIQuillsift-Setup.exe.signing").exists()


def test_signature_covers_the_payload_after_the_image(signed_build, tmp_path):
    data = signed_build["exe"].read_bytes()
    seal = data.find(b"AIQ payload seal")
    blob_offset, blob_size, sealed_size = struct.unpack_from("<QQQ", data, seal + 16)
    image = pefile.PE(data=data, fast_load=True)
    image_end = max(s.PointerToRawData + s.SizeOfRawData for s in image.sections)
    security = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    image.close()
    # The packed bytes lie after the last section, and the signature after them.
    assert blob_size > 0 and blob_offset == image_end and blob_offset + blob_size == sealed_size
    assert security.VirtualAddress >= sealed_size
    # One byte of them changed, and the signature no longer verifies.
    for at in (blob_offset, blob_offset + blob_size // 2, blob_offset + blob_size - 1):
        copy = bytearray(data)
        copy[at] ^= 0x01
        damaged = tmp_path / f"damaged-{at}.exe"
        damaged.write_bytes(copy)
        verify = subprocess.run(
            ["osslsigncode", "verify", "-CAfile", str(signed_build["cert"]), "-in", str(damaged)],
            capture_output=True, text=True)
        assert verify.returncode != 0, verify.stdout
        assert "MISMATCH" in verify.stdout


def test_password_stays_out_of_the_build_tree(signed_build):
    password = signed_build["password"].encode()
    holders = []
    for folder, _, files in os.walk(signed_build["build"]):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    if password in f.read():
                        holders.append(path)
    assert holders == []
    assert signed_build["password"] not in signed_build["configure"].stdout
    assert "will be signed" in signed_build["configure"].stdout


def test_signed_exe_installs_silently_under_wine(signed_build, wine_for):
    with wine_for(Build(signed_build["build"])) as wine:
        profile = Profile(wine, "signed")
        profile.create()
        result = wine.run(signed_build["exe"], "/S", env=profile.env, timeout=HANG)
        assert result.returncode == 0, result.stderr[-2000:]
        installed = profile.unix(profile.install_dir)
        assert (installed / APP_EXE).is_file()
        # The uninstaller is the setup itself, signature included.
        assert (installed / UNINSTALLER).read_bytes() == signed_build["exe"].read_bytes()
