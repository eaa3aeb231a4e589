"""A build with the signing settings gives an Authenticode-signed setup, and the key's
password never lands in the build tree."""

import os
import re
import secrets
import subprocess

import pefile
import pytest

from release_build import REPO_ROOT, build_windows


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
        REPO_ROOT, build,
        f"AIQ_SIGN_CERT={keys / 'cert.pem'}", f"AIQ_SIGN_KEY={keys / 'key.pem'}",
        f"AIQ_SIGN_PASSWORD_FILE={password_file}")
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
