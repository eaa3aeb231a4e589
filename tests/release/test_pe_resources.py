"""What Windows and Explorer read from the built setup executable: image flags, imports,
manifest, version block and icon."""

import re
import struct
import xml.etree.ElementTree as ET

import pefile
import pytest


RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
PNG_SIZES = {64, 96, 128, 256}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Loaded only from System32 whatever the search order (Windows 10/11).
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll",
    "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "wldap32.dll", "ws2_32.dll",
}
# Reached by name at run time, never imported.
LOADED_BY_NAME = {"user32.dll", "advapi32.dll", "shell32.dll", "winhttp.dll"}


@pytest.fixture(scope="module")
def pe(build):
    image = pefile.PE(str(build.setup_exe))
    yield image
    image.close()


@pytest.fixture(scope="module")
def resources(pe):
    """{(type, id): [(language, bytes), ...]} for every resource of the image."""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                entry = lang.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                found.setdefault((rtype.id, rid.id), []).append((lang.id, data))
    return found


def only(resources, rtype, rid):
    """The single resource of that type and id, which must be in English (United States)."""
    variants = resources.get((rtype, rid), [])
    assert [lang for lang, _ in variants] == [LANG_EN_US], (rtype, rid, variants and [l for l, _ in variants])
    return variants[0][1]


# --- the image ---------------------------------------------------------------------------

def test_image_is_a_64_bit_gui_program_with_every_mitigation(pe):
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    assert pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    assert pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]

    characteristics = pe.FILE_HEADER.Characteristics
    assert characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_EXECUTABLE_IMAGE"]
    assert characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
    assert not characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]

    dll = pe.OPTIONAL_HEADER.DllCharacteristics
    for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT", "TERMINAL_SERVER_AWARE"):
        assert dll & pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{flag}"], flag
    # Without its relocations the loader cannot move the image, whatever DYNAMIC_BASE says.
    relocs = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    assert relocs.Size > 0


def test_image_carries_no_build_time(pe):
    assert pe.FILE_HEADER.TimeDateStamp == 0
    assert pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp == 0


def test_imports_only_known_dlls(pe):
    imported = {entry.dll.decode("ascii").lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    delayed = {entry.dll.decode("ascii").lower()
               for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
    assert {"kernel32.dll", "msvcrt.dll"} <= imported
    assert imported <= KNOWN_DLLS - LOADED_BY_NAME, imported
    assert not delayed, delayed


# --- resources -----------------------------------------------------------------------------

def test_sections_lie_on_pages_in_the_file(pe):
    """Below a page, Wine's loader reads the whole image, payload and all, at start;
    on pages it maps the file and touches only what is used."""
    assert pe.OPTIONAL_HEADER.FileAlignment == pe.OPTIONAL_HEADER.SectionAlignment == 0x1000
    for section in pe.sections:
        assert section.PointerToRawData % 0x1000 == 0, section.Name


def test_resource_set_and_languages(resources):
    expected = {(RT_ICON, i) for i in range(1, 11)} | {
        (RT_GROUP_ICON, 1), (RT_VERSION, 1), (RT_MANIFEST, 1)}
    assert set(resources) == expected
    for key, variants in resources.items():
        assert [lang for lang, _ in variants] == [LANG_EN_US], key


# --- manifest ------------------------------------------------------------------------------

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WS2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


@pytest.fixture(scope="module")
def manifest(resources):
    raw = only(resources, RT_MANIFEST, 1)
    assert not raw.startswith(b"\xef\xbb\xbf")
    declaration = re.match(rb"<\?xml([^?]*)\?>", raw)
    assert declaration, raw[:60]
    attributes = dict(re.findall(rb'(\w+)="([^"]*)"', declaration.group(1)))
    assert attributes == {b"version": b"1.0", b"encoding": b"UTF-8", b"standalone": b"yes"}
    raw.decode("utf-8")  # the whole document is UTF-8
    return ET.fromstring(raw)


def single(parent, path):
    found = parent.findall(path)
    assert len(found) == 1, (path, found)
    return found[0]


def test_manifest_identity_and_trust(manifest):
    assert manifest.tag == f"{{{ASM_V1}}}assembly"
    assert manifest.attrib == {"manifestVersion": "1.0"}
    identity = single(manifest, f"{{{ASM_V1}}}assemblyIdentity")
    assert identity.attrib == {"type": "win32", "name": "Venmoor.AIQuillsift",
                               "version": "1.0.0.1", "processorArchitecture": "amd64"}
    assert single(manifest, f"{{{ASM_V1}}}description").text == "AI Quillsift"
    level = single(manifest, f"{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/"
                             f"{{{ASM_V3}}}requestedPrivileges/{{{ASM_V3}}}requestedExecutionLevel")
    assert level.attrib == {"level": "asInvoker", "uiAccess": "false"}


def test_manifest_compatibility_and_settings(manifest):
    supported = manifest.findall(f"{{{COMPAT}}}compatibility/{{{COMPAT}}}application/{{{COMPAT}}}supportedOS")
    assert [os.attrib for os in supported] == [{"Id": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}]

    settings = single(manifest, f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings")
    values = {child.tag: (child.text or "").strip() for child in settings}
    assert values == {f"{{{WS2005}}}dpiAware": "true/pm",
                      f"{{{WS2016}}}dpiAwareness": "PerMonitorV2",
                      f"{{{WS2016}}}longPathAware": "true"}


def test_manifest_depends_on_common_controls_6(manifest):
    dependencies = manifest.findall(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")
    assert [d.attrib for d in dependencies] == [{
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}]


# --- version block -------------------------------------------------------------------------

def parse_version_node(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, value type, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length  # text counts WCHARs
    value = data[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child, child_end = parse_version_node(data, pos)
        children.append(child)
        pos = (child_end + 3) & ~3
    return (key, value, value_type, children), end


@pytest.fixture(scope="module")
def version_block(resources):
    root, end = parse_version_node(only(resources, RT_VERSION, 1))
    return root


def test_version_fixed_part(version_block):
    key, value, _, _ = version_block
    assert key == "VS_VERSION_INFO"
    fields = struct.unpack("<13I", value)
    assert fields == (
        0xFEEF04BD, 0x00010000,   # signature, structure version
        0x00010000, 0x00000001,   # file version 1.0.0.1
        0x00010000, 0x00000001,   # product version 1.0.0.1
        0x3F, 0,                  # flags mask, flags
        0x00040004,               # VOS_NT_WINDOWS32
        1, 0,                     # VFT_APP, no subtype
        0, 0)                     # no date


def test_version_strings_in_order(version_block, build):
    settings = build.settings()
    children = {child[0]: child for child in version_block[3]}
    assert [child[0] for child in version_block[3]] == ["StringFileInfo", "VarFileInfo"]
    tables = children["StringFileInfo"][3]
    assert [table[0] for table in tables] == ["040904b0"]
    strings = [(key, value.decode("utf-16-le").rstrip("\0"), kind) for key, value, kind, _ in tables[0][3]]
    assert strings == [(key, text, 1) for key, text in [
        ("CompanyName", "Venmoor (Ostrel)"),
        ("FileDescription", "AI Quillsift Setup"),
        ("FileVersion", "1.0.0.1"),
        ("InternalName", "AIQuillsift-Setup"),
        ("LegalCopyright", settings["AIQ_COPYRIGHT"]),
        ("OriginalFilename", "AIQuillsift-Setup.exe"),
        ("ProductName", "AI Quillsift"),
        ("ProductVersion", "1.0"),
        ("Comments", "Find and remove hidden code in text and images from ChatGPT. "
                     + settings["AIQ_WEB_DOMAIN"]),
    ]]


def test_version_translation(version_block):
    var_info = [child for child in version_block[3] if child[0] == "VarFileInfo"][0]
    assert [(key, value, kind) for key, value, kind, _ in var_info[3]] == [
        ("Translation", struct.pack("<HH", 0x0409, 1200), 0)]


# --- icon ----------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def icon_group(resources):
    data = only(resources, RT_GROUP_ICON, 1)
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind, count) == (0, 1, 10)
    assert len(data) == 6 + 14 * count
    return [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]


def test_icon_group_lists_ten_sizes_smallest_first(icon_group):
    sizes = [width or 256 for width, *_ in icon_group]
    assert sizes == ICON_SIZES
    for (width, height, colors, reserved, planes, bits, _, image_id), size, expected_id in zip(
            icon_group, ICON_SIZES, range(1, 11)):
        assert (width or 256, height or 256) == (size, size)
        assert (colors, reserved, planes, bits) == (0, 0, 1, 32), size
        assert image_id == expected_id, size


def test_icon_images_are_png_or_masked_bitmaps(icon_group, resources):
    for *_, byte_count, image_id in icon_group:
        size = ICON_SIZES[image_id - 1]
        image = only(resources, RT_ICON, image_id)
        assert len(image) == byte_count, size
        if size in PNG_SIZES:
            assert image[:8] == PNG_SIGNATURE, size
            chunk_length, chunk = struct.unpack_from(">I4s", image, 8)
            width, height, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
            assert (chunk_length, chunk) == (13, b"IHDR")
            assert (width, height, depth, colour_type) == (size, size, 8, 6), size  # 8-bit RGBA
        else:
            assert image[:8] != PNG_SIGNATURE, size
            header = struct.unpack_from("<IiiHHI", image, 0)
            # BITMAPINFOHEADER: the height covers the colour image and its AND mask.
            assert header == (40, size, 2 * size, 1, 32, 0), size
            mask_row = (size + 31) // 32 * 4
            assert len(image) == 40 + size * size * 4 + mask_row * size, size
