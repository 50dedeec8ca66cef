// Video set-up: the console state that the window engine reads for every cell.
#include "console/video.h"

#include "platform/video.h"

uint16_t VideoMode = 3;
uint8_t ScreenCols = 80;
uint8_t ScreenRows = 25;
pc::FarAddress VideoBuffer = {pc::kColourTextSegment, 0};
uint16_t CellHeight = 8;
uint16_t SavedCursorCol = 0;
uint16_t SavedCursorRow = 0;
