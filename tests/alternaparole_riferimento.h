// alternaparole's plain references, which main never calls: a UTF-8
// decoder and the white-space characters as the rules list them; from them a
// byte loop for each step's classification, listing and search for white
// space; and the scanner and the loop as the rules tell them, with a buffer
// of exactly 65,536 bytes, against which the fast ones are checked. They use
// none of the program's own tests of bytes. Include it after the program's
// own file.
#pragma once

#include <cstdint>
#include <cstring>

// ---- Characters, as the rules give them -----------------------------------------

struct Carattere {
    uint32_t r;
    size_t lung;
};

// One UTF-8 character; an invalid or cut-short sequence is U+FFFD, one byte long.
inline Carattere decodifica(const unsigned char *p, size_t n)
{
    const Carattere errato{0xFFFD, 1};
    unsigned c = p[0];
    if (c < 0x80)
        return {c, 1};
    size_t lung;
    unsigned basso = 0x80, alto = 0xBF;
    uint32_t r;
    if (c >= 0xC2 && c <= 0xDF) {
        lung = 2;
        r = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        lung = 3;
        r = c & 0x0F;
        if (c == 0xE0)
            basso = 0xA0;
        if (c == 0xED)
            alto = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        lung = 4;
        r = c & 0x07;
        if (c == 0xF0)
            basso = 0x90;
        if (c == 0xF4)
            alto = 0x8F;
    } else {
        return errato;
    }
    if (n < lung)
        return errato;
    for (size_t i = 1; i < lung; i++) {
        unsigned d = p[i];
        if (d < (i == 1 ? basso : 0x80) || d > (i == 1 ? alto : 0xBF))
            return errato;
        r = r << 6 | (d & 0x3F);
    }
    return {r, lung};
}

inline bool eSpazio(uint32_t r)
{
    switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return r >= 0x2000 && r <= 0x200A;
    }
}

// ---- The steps, a byte at a time ----------------------------------------------

// The white-space character that the bytes from p begin, of the n there, or
// none: its length, or 0.
inline size_t spazioDi(const unsigned char *p, size_t n)
{
    const Carattere ch = decodifica(p, n);
    return eSpazio(ch.r) ? ch.lung : 0;
}

// Whether the n bytes from p, fewer than a whole character, begin one of
// the white-space characters.
inline bool iniziaUnoSpazio(const unsigned char *p, size_t n)
{
    static const char *const lunghi[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8",
                                         "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                         "\xE3\x80\x80"};
    for (const char *l : lunghi)
        if (n < strlen(l) && memcmp(p, l, n) == 0)
            return true;
    // U+2000 to U+200A
    return n > 0 && p[0] == 0xE2 && (n == 1 || p[1] == 0x80);
}

// A boundary is a byte that is ASCII white space where the byte before it
// is not, or the other way round; before the first byte lies white space.
// A candidate is a byte that begins a longer character of white space in
// some bytes that may follow it: C2, E1, E2 or E3.
inline void classificaDiRiferimento(const unsigned char *p, size_t gruppi, uint64_t *bordi,
                                    uint64_t *candidati)
{
    bool prima = true;
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        uint64_t b = 0, c = 0;
        for (unsigned i = 0; i < GRUPPO; i++) {
            const bool sp = p[i] < 0x80 && spazioDi(p + i, 1) > 0;
            b |= uint64_t{sp != prima} << i;
            prima = sp;
            c |= uint64_t{p[i] >= 0x80 && iniziaUnoSpazio(p + i, 1)} << i;
        }
        bordi[j] = b;
        candidati[j] = c;
    }
}

// Every byte of white space among the n bytes from p, longer characters
// included, whose bytes past n are read too; where the last character begun
// before n ends, if past it.
inline size_t spaziDiRiferimento(const unsigned char *p, size_t n, uint64_t *spazi)
{
    const size_t gruppi = (n + GRUPPO - 1) / GRUPPO;
    for (size_t j = 0; j < gruppi + 1; j++)
        spazi[j] = 0;
    size_t dopo = n;
    for (size_t i = 0; i < n;) {
        const size_t l = spazioDi(p + i, 3);
        if (l == 0) {
            i++;
            continue;
        }
        for (size_t k = 0; k < l; k++)
            spazi[(i + k) / GRUPPO] |= uint64_t{1} << ((i + k) % GRUPPO);
        i += l;
        if (i > dopo)
            dopo = i;
    }
    return dopo;
}

inline size_t elencaDiRiferimento(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    uint16_t *d = t;
    for (size_t j = 0; j < gruppi; j++)
        for (unsigned i = 0; i < GRUPPO; i++)
            if (maschere[j] >> i & 1)
                *d++ = static_cast<uint16_t>(GRUPPO * j + i);
    return static_cast<size_t>(d - t);
}

// The first white-space character in [da, lim) of b: where, and how long;
// or, unless tutto, where the bytes up to lim may yet begin one, as -1.
inline Spazio cercaSpazioDiRiferimento(const unsigned char *b, size_t da, size_t lim, bool tutto)
{
    for (size_t pos = da; pos < lim; pos++) {
        if (const size_t l = spazioDi(b + pos, lim - pos))
            return {pos, static_cast<int>(l)};
        if (!tutto && lim - pos < 3 && iniziaUnoSpazio(b + pos, lim - pos))
            return {pos, -1};
    }
    return {lim, 0};
}

// ---- The scanner and the loop ---------------------------------------------------

// A buffer of exactly 65,536 bytes, filled as the words need it.
struct Riferimento {
    Ingresso in;
    Buffer<char> buf;
    size_t inizio, fine;
    bool fermo; // nothing more is read: the input ended or failed, or a word did not fit
};

inline Riferimento nuovoRiferimento(int fd, size_t pezzo)
{
    return {.in = ingresso(fd, pezzo),
            .buf = nuovoBuffer<char>(MAX_PAROLA),
            .inizio = 0,
            .fine = 0,
            .fermo = fd < 0};
}

// A word that does not fit stops the reading and gives nothing; the next
// request then cuts the buffer as it stands, which gives its 65,536 bytes
// as one word.
inline bool prossimaDiRiferimento(Riferimento &s, Parola &w)
{
    auto *b = reinterpret_cast<const unsigned char *>(s.buf.data());
    for (;;) {
        if (s.fine > s.inizio || s.fermo) {
            size_t i = s.inizio;
            while (i < s.fine) {
                Carattere ch = decodifica(b + i, s.fine - i);
                if (!eSpazio(ch.r))
                    break;
                i += ch.lung;
            }
            s.inizio = i;
            for (size_t j = i; j < s.fine;) {
                Carattere ch = decodifica(b + j, s.fine - j);
                if (eSpazio(ch.r)) {
                    w = {s.buf.data() + i, j - i};
                    s.inizio = j + ch.lung;
                    return true;
                }
                j += ch.lung;
            }
            if (s.fermo && s.fine > i) {
                w = {s.buf.data() + i, s.fine - i};
                s.inizio = s.fine;
                return true;
            }
        }
        if (s.fermo) {
            s.inizio = s.fine = 0;
            return false;
        }
        if (s.inizio > 0 && (s.fine == MAX_PAROLA || s.inizio > MAX_PAROLA / 2)) {
            memmove(s.buf.data(), s.buf.data() + s.inizio, s.fine - s.inizio);
            s.fine -= s.inizio;
            s.inizio = 0;
        }
        if (s.fine == MAX_PAROLA) {
            s.fermo = true;
            return false;
        }
        size_t n = leggi(s.in, s.buf.data() + s.fine, MAX_PAROLA - s.fine);
        s.fine += n;
        s.fermo = n == 0;
    }
}

// A word copied as its bytes alone: this buffer has no room past its data.
inline void stampaEsatta(Uscita &out, Parola w)
{
    scrivi(out, w.p, w.n);
    scrivi(out, "\n", 1);
}

inline void alternaDiRiferimento(Riferimento &uno, Riferimento &due, Uscita &out)
{
    for (;;) {
        Parola a, b;
        bool ancoraUno = prossimaDiRiferimento(uno, a);
        bool ancoraDue = prossimaDiRiferimento(due, b);
        if (ancoraUno)
            stampaEsatta(out, a);
        if (ancoraDue)
            stampaEsatta(out, b);
        if (!ancoraUno && !ancoraDue)
            return;
    }
}
