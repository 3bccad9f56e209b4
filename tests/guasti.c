/* Loaded with LD_PRELOAD into a program under test, it makes the system
 * misbehave as a broken device would:
 *   GUASTI_EIO_DOPO=N    reads from descriptors past 2 give N bytes in all,
 *                        then fail with EIO
 *   GUASTI_USCITA=zero   writes to standard output take 0 bytes
 *   GUASTI_USCITA=eagain writes to standard output fail with EAGAIN, whether
 *                        or not the descriptor is blocking
 *   GUASTI_USCITA=eagain:N the first N writes to standard output fail so,
 *                        then they work, as on a pipe whose room other
 *                        writers take first
 *   GUASTI_USCITA=econnreset writes to standard output fail with
 *                        ECONNRESET, as to a TCP reader that closed with
 *                        bytes unread
 *   GUASTI_CHIUSURA=eio, ebadf or eintr: closing standard output closes it,
 *                        then fails with that error, as storage does that
 *                        reports a failed write only at the close
 * Written in C, so that a sanitizer build of the tests leaves it plain. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long long letti;
static long long rifiutate; /* writes to standard output failed with EAGAIN:N */

/* The next definition of nome, the system's own. ISO C has no cast from an
 * object pointer to a function pointer, so the bits are copied. */
static void prossima(const char *nome, void *funzione)
{
    void *p = dlsym(RTLD_NEXT, nome);
    memcpy(funzione, &p, sizeof p);
}

ssize_t read(int fd, void *buf, size_t n)
{
    static ssize_t (*vero)(int, void *, size_t);
    if (!vero)
        prossima("read", &vero);
    const char *dopo = getenv("GUASTI_EIO_DOPO");
    if (fd <= 2 || !dopo)
        return vero(fd, buf, n);
    long long resto = atoll(dopo) - letti;
    if (resto <= 0) {
        errno = EIO;
        return -1;
    }
    if ((long long)n > resto)
        n = (size_t)resto;
    ssize_t k = vero(fd, buf, n);
    if (k > 0)
        letti += k;
    return k;
}

/* Whether a write to fd is to fail, and how. */
static int guasto(int fd, ssize_t *esito)
{
    const char *come = getenv("GUASTI_USCITA");
    if (fd != 1 || !come)
        return 0;
    if (strcmp(come, "zero") == 0) {
        *esito = 0;
        return 1;
    }
    if (strcmp(come, "econnreset") == 0) {
        errno = ECONNRESET;
        *esito = -1;
        return 1;
    }
    if (strncmp(come, "eagain:", 7) == 0 &&
        __atomic_fetch_add(&rifiutate, 1, __ATOMIC_RELAXED) >= atoll(come + 7))
        return 0;
    errno = EAGAIN;
    *esito = -1;
    return 1;
}

ssize_t write(int fd, const void *buf, size_t n)
{
    static ssize_t (*vero)(int, const void *, size_t);
    ssize_t esito;
    if (n > 0 && guasto(fd, &esito))
        return esito;
    if (!vero)
        prossima("write", &vero);
    return vero(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec *v, int nv)
{
    static ssize_t (*vero)(int, const struct iovec *, int);
    ssize_t esito;
    if (guasto(fd, &esito))
        return esito;
    if (!vero)
        prossima("writev", &vero);
    return vero(fd, v, nv);
}

int close(int fd)
{
    static int (*vero)(int);
    if (!vero)
        prossima("close", &vero);
    const char *come = getenv("GUASTI_CHIUSURA");
    int esito = vero(fd);
    if (fd != 1 || !come || esito != 0)
        return esito;
    errno = strcmp(come, "ebadf") == 0 ? EBADF : strcmp(come, "eintr") == 0 ? EINTR : EIO;
    return -1;
}
