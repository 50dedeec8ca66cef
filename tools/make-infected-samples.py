#!/usr/bin/env python3
"""Writes the synthetic TarnVirus.1303 samples of the demo tree (samples/demo/infected/).

Each sample is a small clean DOS program whose first three bytes were replaced by a near jump
(E9h) to a 1303-byte body appended at its end; the body begins with the virus's 46-byte
signature and keeps the program's original first three bytes at offset 989.  The body is
not working code: the samples show detection and repair, they do not run.  Repairing a
sample gives back the clean program, which prints a line and ends.

Usage: tools/make-infected-samples.py [DIR]   (default: samples/demo/infected)
"""
import os
import sys

SIGNATURE = bytes([0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x06, 0x01, 0xE9, 0xA9, 0x01] +
                  [0x90] * 31 + [0x57, 0xE9, 0xE2, 0x03])
BODY_LENGTH = 1303
SAVED_BYTES_OFFSET = 989


def com_program(text):
    """mov ah,9 / mov dx,msg / int 21h / mov ax,4C00h / int 21h / msg db text,'$'"""
    code = bytes([0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21])
    return code + text.encode('ascii') + b'\r\n$'


def exe_program(text):
    """An MZ program of two header paragraphs: push cs / pop ds, then as com_program."""
    code = bytes([0x0E, 0x1F, 0xB4, 0x09, 0xBA, 0x0E, 0x00, 0xCD, 0x21, 0xB8, 0x00, 0x4C,
                  0xCD, 0x21]) + text.encode('ascii') + b'\r\n$'
    length = 32 + len(code)
    header = bytearray(32)
    header[0:2] = b'MZ'
    header[2:4] = (length % 512).to_bytes(2, 'little')
    header[4:6] = ((length + 511) // 512).to_bytes(2, 'little')
    header[8:10] = (2).to_bytes(2, 'little')         # header paragraphs
    header[10:12] = (0x20).to_bytes(2, 'little')     # minimum extra paragraphs (the stack)
    header[12:14] = (0xFFFF).to_bytes(2, 'little')
    header[14:16] = ((len(code) + 15) // 16).to_bytes(2, 'little')  # SS after the code
    header[16:18] = (0x200).to_bytes(2, 'little')    # SP
    header[24:26] = (0x1C).to_bytes(2, 'little')     # relocation table offset
    return bytes(header) + code


def body(saved, seed):
    filler = bytearray()
    x = seed * 2654435761 + 0x9E3779B9
    while len(filler) < BODY_LENGTH:
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        filler.append(x >> 56)
    filler[0:len(SIGNATURE)] = SIGNATURE
    filler[SAVED_BYTES_OFFSET:SAVED_BYTES_OFFSET + 3] = saved
    return bytes(filler)


def infect(clean, seed):
    displacement = len(clean) - 3
    assert 0 <= displacement <= 0xFFFF
    jump = bytes([0xE9]) + displacement.to_bytes(2, 'little')
    return jump + clean[3:] + body(clean[:3], seed)


SAMPLES = [
    ('HELLO.COM', com_program('Hello from HELLO.COM')),
    ('greet.com', com_program('Greetings from greet.com')),
    ('GAME.EXE', exe_program('GAME.EXE says hello')),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'samples', 'demo', 'infected')
    os.makedirs(out, exist_ok=True)
    for seed, (name, clean) in enumerate(SAMPLES, 1):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(infect(clean, seed))


if __name__ == '__main__':
    main()
