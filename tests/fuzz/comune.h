// What the fuzz targets share: a failed property aborts, and a file holding
// exactly the input's bytes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

inline void verifica(bool vero)
{
    if (!vero)
        abort();
}

inline int fileDi(const uint8_t *data, size_t size)
{
    int fd = memfd_create("percorso", MFD_CLOEXEC);
    verifica(fd >= 0);
    for (size_t i = 0; i < size;) {
        ssize_t k = write(fd, data + i, size - i);
        verifica(k > 0);
        i += static_cast<size_t>(k);
    }
    verifica(lseek(fd, 0, SEEK_SET) == 0);
    return fd;
}
