// The host's test workers (threads of the C++ standard library).
#pragma once

#include "scanner/test_workers.h"

extern const TestWorkers kHostTestWorkers;
