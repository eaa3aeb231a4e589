"""The built setup's PE image: a 64-bit GUI program whose import table names only
Known DLLs, which Windows loads from System32 whatever lies in the Downloads folder."""

import pefile
import pytest

# Windows 10/11 Known DLLs.
KNOWN_DLLS = {
    f"{name}.dll"
    for name in (
        "advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf "
        "msvcrt normaliz nsi ole32 oleaut32 rpcrt4 sechost setupapi shcore shell32 shlwapi user32 "
        "wldap32 ws2_32"
    ).split()
}
# Reached by name from System32 at run time, never through the import table.
BY_NAME_ONLY = {"user32.dll", "advapi32.dll", "shell32.dll", "winhttp.dll"}


@pytest.fixture(scope="module")
def image(build):
    pe = pefile.PE(str(build.setup_exe))
    yield pe
    pe.close()


def imported(pe):
    """{dll (lower case): [function names]} of the import and delay-import tables."""
    found = {}
    for attr in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attr, []):
            names = [i.name.decode() if i.name else f"#{i.ordinal}" for i in entry.imports]
            found.setdefault(entry.dll.decode().lower(), []).extend(names)
    return found


def test_is_a_64_bit_gui_program(image):
    assert image.FILE_HEADER.Machine == 0x8664
    assert image.OPTIONAL_HEADER.Subsystem == 2


def test_imports_only_known_dlls(image):
    dlls = set(imported(image))
    assert {"kernel32.dll", "msvcrt.dll"} <= dlls
    assert dlls <= KNOWN_DLLS, f"not Known DLLs: {sorted(dlls - KNOWN_DLLS)}"


def test_imports_nothing_of_the_libraries_reached_by_name(image):
    leaked = {dll: names for dll, names in imported(image).items() if dll in BY_NAME_ONLY}
    assert leaked == {}


def test_sections_lie_on_pages_in_the_file(image):
    """Below a page, Wine's loader reads the whole image, payload and all, at start;
    on pages it maps the file and touches only what is used."""
    assert image.OPTIONAL_HEADER.FileAlignment == image.OPTIONAL_HEADER.SectionAlignment == 0x1000
    for section in image.sections:
        assert section.PointerToRawData % 0x1000 == 0, section.Name
