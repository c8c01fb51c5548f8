"""Reads the built kestrova.exe as a PE file and checks what Windows will read from it: the subsystem, the
main thread's stack reservation and the exact resource set (icon group, version information, manifest).

usage: check_resources.py EXE WINDOW_ICON_RGBA VERSION PRODUCT COMPANY
"""
import struct
import sys
import unittest
import zlib

import pefile

EXE, RGBA, VERSION, PRODUCT, COMPANY = sys.argv[1:6]
ENGLISH_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The icon group's entries in order: (pixel size, image id).
ICON_ENTRIES = [(32, 1), (16, 2), (24, 3), (48, 4), (64, 5), (128, 6), (256, 7)]
MANIFEST = (
    '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\r\n'
    "\t<dependency>\r\n"
    "\t\t<dependentAssembly>\r\n"
    '\t\t\t<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" '
    'processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*" />\r\n'
    "\t\t</dependentAssembly>\r\n"
    "\t</dependency>\r\n"
    "</assembly>"
).encode()


def decode_png(data):
    """The pixels of an 8-bit RGBA, non-interlaced PNG, as bytes; fails on any other kind."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), f"PNG kind {header}"
    raw, stride, out, prev = zlib.decompress(idat), width * 4, bytearray(), bytearray(width * 4)
    for row in range(height):
        kind, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1 : (row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        prev = line
    return width, height, bytes(out)


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.resources = {}
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    entry = language.data.struct
                    data = cls.pe.get_data(entry.OffsetToData, entry.Size)
                    cls.resources[(kind.id, name.id, language.id)] = data

    def test_gui_subsystem_and_stack(self):
        header = self.pe.OPTIONAL_HEADER
        self.assertEqual(header.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(header.SizeOfStackReserve, 1 << 20)
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])

    def test_exact_resource_set(self):
        expected = {(RT_ICON, i, ENGLISH_US) for _, i in ICON_ENTRIES}
        expected |= {(RT_GROUP_ICON, 32512, ENGLISH_US), (RT_VERSION, 1, ENGLISH_US), (RT_MANIFEST, 1, ENGLISH_US)}
        self.assertEqual(set(self.resources), expected)

    def test_icon_group(self):
        group = self.resources[(RT_GROUP_ICON, 32512, ENGLISH_US)]
        self.assertEqual(struct.unpack("<HHH", group[:6]), (0, 1, len(ICON_ENTRIES)))
        for n, (size, image_id) in enumerate(ICON_ENTRIES):
            w, h, colours, _, planes, bits, length, rid = struct.unpack("<BBBBHHIH", group[6 + 14 * n : 20 + 14 * n])
            one_byte = size % 256
            self.assertEqual((w, h, colours, planes, bits, rid), (one_byte, one_byte, 0, 1, 32, image_id), n)
            image = self.resources[(RT_ICON, image_id, ENGLISH_US)]
            self.assertEqual(length, len(image))
            width, height, _ = decode_png(image)
            self.assertEqual((width, height), (size, size))

    def test_32_pixels_are_the_window_icon(self):
        _, _, pixels = decode_png(self.resources[(RT_ICON, 1, ENGLISH_US)])
        with open(RGBA, "rb") as f:
            self.assertEqual(pixels, f.read())

    def test_version_information(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(p) for p in VERSION.split("."))
        number = ((major << 16) | minor, patch << 16)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), number)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), number)
        self.assertEqual(
            (fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS, fixed.FileType, fixed.FileSubtype),
            (0x3F, 0, 0x00040004, 1, 0),
        )
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            tables += getattr(info, "StringTable", [])
            translations += [v.entry for v in getattr(info, "Var", [])]
        self.assertEqual([t.LangID for t in tables], [b"000004b0"])
        entries = [(k.decode(), v.decode()) for k, v in tables[0].entries.items()]
        self.assertEqual(
            entries,
            [
                ("CompanyName", COMPANY),
                ("FileDescription", PRODUCT),
                ("FileVersion", VERSION),
                ("ProductName", PRODUCT),
                ("ProductVersion", VERSION),
            ],
        )
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest(self):
        self.assertEqual(self.resources[(RT_MANIFEST, 1, ENGLISH_US)], MANIFEST)
        self.assertEqual(len(MANIFEST), 334)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
