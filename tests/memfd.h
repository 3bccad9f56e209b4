// Real descriptors for the tests that reach a program's functions: a file in
// memory that holds given bytes, and all that a file holds. A failure here
// is the test's own, so it aborts.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

inline int fileCon(std::string_view dati)
{
    int fd = memfd_create("dati", MFD_CLOEXEC);
    if (fd < 0)
        abort();
    for (size_t i = 0; i < dati.size();) {
        ssize_t k = write(fd, dati.data() + i, dati.size() - i);
        if (k <= 0)
            abort();
        i += static_cast<size_t>(k);
    }
    if (lseek(fd, 0, SEEK_SET) != 0)
        abort();
    return fd;
}

inline std::string contenuto(int fd)
{
    std::string s;
    char buf[1 << 16];
    for (off_t da = 0;;) {
        ssize_t k = pread(fd, buf, sizeof buf, da);
        if (k < 0)
            abort();
        if (k == 0)
            return s;
        s.append(buf, static_cast<size_t>(k));
        da += k;
    }
}
