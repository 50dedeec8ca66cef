// TEMPORARY stand-in until the timer and sound module lands: the error beep does nothing.
#include "console/sound.h"

void BeepError() {}
