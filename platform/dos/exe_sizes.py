#!/usr/bin/env python3
"""Prints a DOS program's code and data sizes against their 64 KB segments (also into
PROGRAM.EXE.sizes) and checks that the MZ header describes the file:
exe_sizes.py PROGRAM.elf PROGRAM.EXE"""
import os
import struct
import subprocess
import sys


def symbols(elf):
    out = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def main():
    elf, exe = sys.argv[1], sys.argv[2]
    s = symbols(elf)
    code = s["__text_size"]
    data = s["__bss_end"]  # read-only data, data and bss: the data segment's offset 0 to here
    stack = s["__stack_top"] - s["__heap_end"]
    heap = s["__heap_end"] - s["__heap_start"]
    with open(exe, "rb") as f:
        image = f.read()
    magic, last, pages, relocs, header, minalloc, maxalloc, ss, sp, _, ip, cs = struct.unpack(
        "<12H", image[:24])
    file_size = (pages - 1) * 512 + (last or 512)
    problems = []
    if magic != 0x5A4D:
        problems.append("no MZ signature")
    if file_size != header * 16 + code + s["__data_file_size"]:
        problems.append("header size %d does not match the image" % file_size)
    if len(image) < file_size:
        problems.append("file shorter than its header says")
    if ss * 16 != code or relocs != 0 or cs != 0 or ip != s["_start"]:
        problems.append("segments in the header do not match the link")
    name = os.path.basename(exe)
    line = ("%s: code %d of 65536 bytes, data %d of 65536 bytes (heap %d, stack %d), file %d bytes"
            % (name, code, data, heap, stack, len(image)))
    print(line)
    # For bench/bench_dos_sizes.
    with open(exe + ".sizes", "w") as f:
        f.write(line + "\n")
    if problems:
        print("%s: %s" % (name, "; ".join(problems)), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
