// TarnVirus.1303 as kestrum-scan finds it, for the benchmark's comparison with yara.
//
// The 46-byte signature must lie at the entry point that the COM and EXE rules compute; yara's
// entrypoint keyword knows only PE and ELF, so the rules are written out here:
//   "MZ" or "ZM" header: header paragraphs * 16, plus CS * 16 + IP unless CS is FFF0h;
//   otherwise E9h or E8h: 16-bit displacement + 3; EBh: 8-bit displacement + 2; any other
//   first byte: no entry point, and the test compares the bytes where the COM rule leaves the
//   file, after the three it read, at offset 3.
// A file shorter than the virus body (1303 bytes) is not infected.

rule TarnVirus_1303
{
    strings:
        $signature = { E8 00 00 5D 81 ED 06 01 E9 A9 01 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 57 E9 E2 03 }

    condition:
        filesize >= 1303 and
        (
            ((uint16(0) == 0x5A4D or uint16(0) == 0x4D5A) and
                ((uint16(0x16) == 0xFFF0 and $signature at (uint16(0x08) * 16)) or
                 (uint16(0x16) != 0xFFF0 and
                  $signature at (uint16(0x08) * 16 + uint16(0x16) * 16 + uint16(0x14)))))
            or
            (not (uint16(0) == 0x5A4D or uint16(0) == 0x4D5A) and
                (((uint8(0) == 0xE9 or uint8(0) == 0xE8) and $signature at (uint16(1) + 3)) or
                 (uint8(0) == 0xEB and $signature at (uint8(1) + 2)) or
                 (not (uint8(0) == 0xE9 or uint8(0) == 0xE8 or uint8(0) == 0xEB) and
                  $signature at 3)))
        )
}
