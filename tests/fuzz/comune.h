// What the fuzz targets share: a failed property aborts, and the files in
// memory of the unit tests.
#pragma once

#include "../memfd.h"

#include <cstdlib>

inline void verifica(bool vero)
{
    if (!vero)
        abort();
}
