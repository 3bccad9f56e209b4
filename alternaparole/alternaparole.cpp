// alternaparole: prints the words of two files alternately, one per line,
// until both have run out of words.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

constexpr size_t MAX_PAROLA = 65536; // a word and the character that ends it
constexpr size_t DIM_LETTURA = 1 << 18;
constexpr size_t MARGINE = 64; // readable bytes past the data, for vector loads

enum class Stato { attivo, troppoLunga, esaurito };

// The word scanner. It reads in large blocks, yet gives the words that a
// scanner with a 65,536-byte buffer would give: a word and its ending
// character must fit in that many bytes, counted from the word's start.
struct Scanner {
    int fd;           // -1 for input given as bytes, or a file that did not open
    const char *dati; // input given as bytes (tests, fuzzing)
    size_t nDati, letti;
    size_t pezzo; // the most that one read brings in
    std::vector<char> buf;
    size_t inizio, fine; // [inizio, fine) is read and not yet consumed
    size_t visto;        // the word at inizio has no ending before this
    bool finito;         // end of input, or a read error
    Stato stato;
    bool semplice; // scan as the plain reference does
};

struct Parola {
    const char *p;
    size_t n;
};

// Output goes to a file descriptor, or into a string for tests and fuzzing.
struct Uscita {
    int fd;
    std::string *memoria;
    std::vector<char> buf;
    size_t usati;
    int errore; // errno of the first failed write; later output is dropped
};

Scanner apri(const char *nome);
Scanner daDati(const char *dati, size_t n, size_t pezzo);
Uscita nuovaUscita(int fd, std::string *memoria);
void alterna(Scanner &uno, Scanner &due, Uscita &out);
void svuota(Uscita &out);
void scrivi(Uscita &out, const char *p, size_t n);

#ifndef ALTERNAPAROLE_SENZA_MAIN
int main(int argc, char **argv)
{
    Uscita out = nuovaUscita(STDOUT_FILENO, nullptr);
    if (argc < 3) {
        scrivi(out, "Inserire DUE nomi di file\n", 26);
        svuota(out);
        return 1;
    }
    Scanner uno = apri(argv[1]);
    Scanner due = apri(argv[2]);
    alterna(uno, due, out);
    svuota(out);
    return out.errore != 0 ? 3 : 0;
}
#endif

static Scanner nuovoScanner(int fd, const char *dati, size_t n, size_t pezzo)
{
    Scanner s{fd, dati, n, 0, pezzo, {}, 0, 0, 0, false, Stato::attivo, false};
    s.buf.resize(DIM_LETTURA + MARGINE);
    return s;
}

// A file that does not open gives no words, like an empty one.
Scanner apri(const char *nome)
{
    int fd = open(nome, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    Scanner s = nuovoScanner(fd, nullptr, 0, DIM_LETTURA);
    if (fd < 0)
        s.finito = true;
    return s;
}

Scanner daDati(const char *dati, size_t n, size_t pezzo)
{
    return nuovoScanner(-1, dati, n, pezzo < 1 ? 1 : pezzo);
}

Uscita nuovaUscita(int fd, std::string *memoria)
{
    return Uscita{fd, memoria, std::vector<char>(1 << 18), 0, 0};
}

bool prossima(Scanner &s, Parola &w);
void stampa(Uscita &out, Parola w);

void alterna(Scanner &uno, Scanner &due, Uscita &out)
{
    for (;;) {
        Parola a, b;
        bool ancoraUno = prossima(uno, a);
        bool ancoraDue = prossima(due, b);
        if (ancoraUno)
            stampa(out, a);
        if (ancoraDue)
            stampa(out, b);
        if ((!ancoraUno && !ancoraDue) || out.errore != 0)
            break;
    }
}

// The length of the white-space character at p, of the n bytes there: 0 for
// any other character or invalid byte, and -1 while the bytes so far could
// still begin one and more may come (fine is false).
static inline int lunghezzaSpazio(const unsigned char *p, size_t n, bool fine)
{
    unsigned c = p[0];
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (c != 0xC2 && (c < 0xE1 || c > 0xE3))
        return 0;
    if (n < 2)
        return fine ? 0 : -1;
    unsigned d = p[1];
    if (c == 0xC2)
        return d == 0x85 || d == 0xA0 ? 2 : 0;
    if (!(c == 0xE1 && d == 0x9A) && !(c == 0xE2 && (d == 0x80 || d == 0x81)) &&
        !(c == 0xE3 && d == 0x80))
        return 0;
    if (n < 3)
        return fine ? 0 : -1;
    unsigned e = p[2];
    switch (c) {
    case 0xE1: // U+1680
    case 0xE3: // U+3000
        return e == 0x80 ? 3 : 0;
    default: // U+2000 to U+200A, U+2028, U+2029, U+202F; U+205F
        if (d == 0x81)
            return e == 0x9F ? 3 : 0;
        return (e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF ? 3 : 0;
    }
}

struct Fine {
    size_t pos;
    int lung; // of the white space found at pos; 0 none before pos, -1 undecided
};

// Vector steps mark ASCII white space and every byte of 0x80 and above; the
// latter are then checked exactly.
#if defined(__x86_64__)
__attribute__((target("avx2"))) static Fine cercaFineAvx2(const unsigned char *b, size_t da,
                                                          size_t lim, bool fine)
{
    const __m256i spazio = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'),
                  quattro = _mm256_set1_epi8(4);
    for (size_t j = da; j < lim; j += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + j));
        __m256i t = _mm256_sub_epi8(v, tab);
        __m256i ws = _mm256_or_si256(_mm256_cmpeq_epi8(v, spazio),
                                     _mm256_cmpeq_epi8(_mm256_min_epu8(t, quattro), t));
        auto m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(ws, v)));
        if (lim - j < 32)
            m &= (uint32_t{1} << (lim - j)) - 1;
        for (; m != 0; m &= m - 1) {
            size_t pos = j + static_cast<size_t>(__builtin_ctz(m));
            int l = b[pos] < 0x80 ? 1 : lunghezzaSpazio(b + pos, lim - pos, fine);
            if (l != 0)
                return {pos, l};
        }
    }
    return {lim, 0};
}

static Fine cercaFineSse2(const unsigned char *b, size_t da, size_t lim, bool fine)
{
    const __m128i spazio = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  quattro = _mm_set1_epi8(4);
    for (size_t j = da; j < lim; j += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + j));
        __m128i t = _mm_sub_epi8(v, tab);
        __m128i ws =
            _mm_or_si128(_mm_cmpeq_epi8(v, spazio), _mm_cmpeq_epi8(_mm_min_epu8(t, quattro), t));
        auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(ws, v)));
        if (lim - j < 16)
            m &= (uint32_t{1} << (lim - j)) - 1;
        for (; m != 0; m &= m - 1) {
            size_t pos = j + static_cast<size_t>(__builtin_ctz(m));
            int l = b[pos] < 0x80 ? 1 : lunghezzaSpazio(b + pos, lim - pos, fine);
            if (l != 0)
                return {pos, l};
        }
    }
    return {lim, 0};
}
#endif

// The plain path, a byte at a time: the yardstick for the vector steps, and
// the path where there are none.
Fine cercaFineSemplice(const unsigned char *b, size_t da, size_t lim, bool fine)
{
    for (size_t pos = da; pos < lim; pos++)
        if (int l = lunghezzaSpazio(b + pos, lim - pos, fine))
            return {pos, l};
    return {lim, 0};
}

enum class Passo { semplice, sse2, avx2 };

Passo passoScelto()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Passo::avx2 : Passo::sse2;
#else
    return Passo::semplice;
#endif
}

Passo passo = passoScelto();

// The first white-space character in [da, lim) of the buffer.
static inline Fine cercaFine(const unsigned char *b, size_t da, size_t lim, bool fine)
{
#if defined(__x86_64__)
    if (passo == Passo::avx2)
        return cercaFineAvx2(b, da, lim, fine);
    if (passo == Passo::sse2)
        return cercaFineSse2(b, da, lim, fine);
#endif
    return cercaFineSemplice(b, da, lim, fine);
}

static void riempi(Scanner &s);
static size_t leggi(Scanner &s, char *dove, size_t quanti);
bool prossimaSemplice(Scanner &s, Parola &w);

// The next word, or false. A word too long for the 65,536-byte window ends
// the input, but the request after the one that met it still gives the
// window's bytes as one word.
bool prossima(Scanner &s, Parola &w)
{
    if (s.semplice)
        return prossimaSemplice(s, w);
    if (s.stato != Stato::attivo) {
        if (s.stato == Stato::esaurito)
            return false;
        s.stato = Stato::esaurito;
        w = {s.buf.data() + s.inizio, MAX_PAROLA};
        return true;
    }
    auto *b = reinterpret_cast<const unsigned char *>(s.buf.data());
    for (;;) {
        size_t i = s.inizio;
        int k = 0;
        while (i < s.fine && (k = lunghezzaSpazio(b + i, s.fine - i, s.finito)) > 0)
            i += static_cast<size_t>(k);
        if (i != s.inizio)
            s.visto = i;
        s.inizio = i;
        if (i == s.fine && s.finito) {
            s.stato = Stato::esaurito;
            return false;
        }
        if (i < s.fine && k == 0) {
            size_t lim = s.fine - i > MAX_PAROLA ? i + MAX_PAROLA : s.fine;
            // Bytes past the window cannot end the word, so there a partial
            // character is no white space.
            Fine f = cercaFine(b, s.visto > i ? s.visto : i, lim, s.finito || lim < s.fine);
            if (f.lung > 0) {
                w = {s.buf.data() + i, f.pos - i};
                s.inizio = s.visto = f.pos + static_cast<size_t>(f.lung);
                return true;
            }
            if (s.fine - i >= MAX_PAROLA) {
                s.stato = Stato::troppoLunga;
                return false;
            }
            if (s.finito) {
                w = {s.buf.data() + i, s.fine - i};
                s.inizio = s.visto = s.fine;
                return true;
            }
            s.visto = f.pos;
        }
        riempi(s);
    }
}

// Keeps what is not consumed, at most a word's window and a partial
// character, and reads more behind it.
static void riempi(Scanner &s)
{
    size_t resto = s.fine - s.inizio;
    memmove(s.buf.data(), s.buf.data() + s.inizio, resto);
    s.visto -= s.inizio;
    s.inizio = 0;
    s.fine = resto;
    size_t n = leggi(s, s.buf.data() + s.fine, DIM_LETTURA - s.fine);
    s.fine += n;
    s.finito = n == 0;
}

// One read from the input, of at most quanti bytes; 0 at its end, and after
// a read error, which ends it where it happens, silently.
static size_t leggi(Scanner &s, char *dove, size_t quanti)
{
    if (quanti > s.pezzo)
        quanti = s.pezzo;
    if (s.fd < 0) {
        size_t n = s.nDati - s.letti < quanti ? s.nDati - s.letti : quanti;
        if (n > 0)
            memcpy(dove, s.dati + s.letti, n);
        s.letti += n;
        return n;
    }
    for (;;) {
        ssize_t k = read(s.fd, dove, quanti);
        if (k >= 0)
            return static_cast<size_t>(k);
        if (errno != EINTR)
            return 0;
    }
}

struct Carattere {
    uint32_t r;
    size_t lung;
};

// One UTF-8 character; an invalid or cut-short sequence is U+FFFD, one byte long.
static Carattere decodifica(const unsigned char *p, size_t n)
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

static bool eSpazio(uint32_t r)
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

// The scanner as the rules tell it, the yardstick for prossima: a buffer of
// exactly 65,536 bytes, filled as the words need it, and decoded one
// character at a time. finito marks the end of input or a failure; a
// failure leaves the buffer as it was, for the next request to cut.
bool prossimaSemplice(Scanner &s, Parola &w)
{
    auto *b = reinterpret_cast<const unsigned char *>(s.buf.data());
    for (;;) {
        if (s.fine > s.inizio || s.finito) {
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
            if (s.finito && s.fine > i) {
                w = {s.buf.data() + i, s.fine - i};
                s.inizio = s.fine;
                return true;
            }
        }
        if (s.finito) {
            s.inizio = s.fine = 0;
            return false;
        }
        if (s.inizio > 0 && (s.fine == MAX_PAROLA || s.inizio > MAX_PAROLA / 2)) {
            memmove(s.buf.data(), s.buf.data() + s.inizio, s.fine - s.inizio);
            s.fine -= s.inizio;
            s.inizio = 0;
        }
        if (s.fine == MAX_PAROLA) {
            s.finito = true; // too long: this request gives nothing
            return false;
        }
        size_t n = leggi(s, s.buf.data() + s.fine, MAX_PAROLA - s.fine);
        s.fine += n;
        s.finito = n == 0;
    }
}

static void scriviTutto(Uscita &out, const char *p, size_t n)
{
    if (out.errore != 0)
        return;
    if (out.memoria) {
        out.memoria->append(p, n);
        return;
    }
    while (n > 0) {
        ssize_t k = write(out.fd, p, n);
        if (k < 0) {
            if (errno == EINTR)
                continue;
            out.errore = errno;
            return;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
}

void svuota(Uscita &out)
{
    scriviTutto(out, out.buf.data(), out.usati);
    out.usati = 0;
}

void scrivi(Uscita &out, const char *p, size_t n)
{
    if (out.usati + n > out.buf.size())
        svuota(out);
    memcpy(out.buf.data() + out.usati, p, n);
    out.usati += n;
}

// A word and a line feed. Short words are copied as one fixed-size block:
// the scanner's buffer has room past its data for that.
inline void stampa(Uscita &out, Parola w)
{
    if (out.usati + w.n + 1 + 32 > out.buf.size())
        svuota(out);
    char *d = out.buf.data() + out.usati;
    if (w.n <= 32)
        memcpy(d, w.p, 32);
    else
        memcpy(d, w.p, w.n);
    d[w.n] = '\n';
    out.usati += w.n + 1;
}
