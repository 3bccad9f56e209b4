// Real descriptors for the tests that reach a program's functions: a file in
// memory that holds given bytes, and all that a file holds. A failure here
// is the test's own, so it aborts.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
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
    struct stat st;
    if (fstat(fd, &st) != 0)
        abort();
    std::string s(static_cast<size_t>(st.st_size), '\0');
    for (size_t i = 0; i < s.size();) {
        ssize_t k = pread(fd, s.data() + i, s.size() - i, static_cast<off_t>(i));
        if (k <= 0)
            abort();
        i += static_cast<size_t>(k);
    }
    return s;
}
