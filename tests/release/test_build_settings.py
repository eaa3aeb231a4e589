"""Text settings of the version block reach it verbatim, whatever characters they hold."""

import pefile

from rig import REPO, build_windows

# Quotes, a backslash, shell metacharacters and a non-ASCII sign: each has broken a
# resource build somewhere (shell quoting, string escapes, code pages).
COPYRIGHT = 'Copyright \u00a9 2026 "Venmoor" (Ostrel) a\\b $HOME `id` 50% & more'
DOMAIN = "venmoor-\u00e9xample.org"


def test_copyright_and_domain_with_special_characters(tmp_path):
    build = tmp_path / "build"
    build_windows(REPO, build, f"AIQ_COPYRIGHT={COPYRIGHT}", f"AIQ_WEB_DOMAIN={DOMAIN}")
    image = pefile.PE(str(build / "AIQuillsift-Setup.exe"))
    strings = {key.decode(): value.decode("utf-8")
               for key, value in image.FileInfo[0][0].StringTable[0].entries.items()}
    image.close()
    assert strings["LegalCopyright"] == COPYRIGHT
    assert strings["Comments"] == "Find and remove hidden code in text and images from ChatGPT. " + DOMAIN
    assert strings["CompanyName"] == "Venmoor (Ostrel)"
