// Attributes: what a colour becomes on a monochrome screen, and a colour's inverse.
#include "console/video.h"
#include "window/window.h"

CellAttr MapAttr(CellAttr attr) {
  if (VideoMode != 2 && VideoMode != 7) return attr;
  CellAttr mapped = (attr & 0x70) == 0x70 ? 0x70 : 0x07;
  if ((attr & 0x08) != 0) mapped |= 0x08;
  if ((attr & 0x80) != 0) mapped |= 0x80;
  return mapped;
}

CellAttr InverseAttr(CellAttr attr) {
  return CellAttr(((attr & 0xF0) >> 4) | ((attr & 0x07) << 4));
}
