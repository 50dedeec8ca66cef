// The lines after the version in both programs' --version: the copyright and the licence.
#pragma once

inline constexpr char kCopyrightAndLicence[] =
    "Copyright (C) 2026 The Kestrum Developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
