// alternaparole: prints the words of two files alternately, one per line,
// until both have run out of words.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

constexpr size_t MAX_PAROLA = 65536; // a word and the character that ends it
constexpr size_t DIM_USCITA = 1 << 18;
constexpr size_t DIM_LETTURA = 1 << 18;
constexpr size_t MARGINE = 64;      // readable bytes past the data, for vector loads
constexpr size_t REGIONE = 1 << 15; // classified at a time: its words are all short
constexpr size_t RISERVA = 1 << 12; // read more before classifying less than this

enum class Stato { attivo, troppoLunga, esaurito };

// Buffers are not zero-filled, so that a short input touches only the pages
// it needs.
template <class T> struct SenzaZeri : std::allocator<T> {
    template <class U> struct rebind {
        using other = SenzaZeri<U>;
    };
    SenzaZeri() = default;
    template <class U> SenzaZeri(const SenzaZeri<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
};
template <class T> using Buffer = std::vector<T, SenzaZeri<T>>;

// The word scanner. It reads in large blocks, yet gives the words that a
// scanner with a 65,536-byte buffer would give: a word and its ending
// character must fit in that many bytes, counted from the word's start.
struct Scanner {
    int fd;           // -1 for input given as bytes, or a file that did not open
    const char *dati; // input given as bytes (tests, fuzzing)
    size_t nDati, letti;
    size_t pezzo; // the most that one read brings in
    size_t resta; // the most that is still read: the size at the start, for
                  // a file that is also the output
    Buffer<char> buf;
    size_t inizio, fine; // [inizio, fine) is read and not yet consumed
    size_t visto;        // the word at inizio has no ending before this
    bool finito;         // end of input, or a read error
    Stato stato;
    bool semplice; // scan as the plain reference does
    // Where the words of the region classified last begin and end, in
    // turn, as offsets from its start, and the first character boundary
    // past that region.
    Buffer<uint16_t> confini;
    size_t base, k, nConfini, dopoBlocco;
    Buffer<uint64_t> maschere; // the region's bits, while it is classified
};

struct Parola {
    const char *p;
    size_t n;
};

struct Scrittore;

// Output goes to a file descriptor, or into a string for tests and fuzzing,
// directly or through a writing thread.
struct Uscita {
    int fd;
    std::string *memoria;
    Buffer<char> buf;
    size_t usati;
    int errore; // errno of the first failed write; later output is dropped
    Scrittore *scrittore;
};

// The writing thread's blocks: how large, and how many. Tests make them
// few, so that every block waits for the one before it.
struct Misure {
    size_t byteBlocco;
    size_t blocchi;
};

// A block holds two of the longest words, their line feeds and the spill of
// the fixed-size copies.
constexpr size_t BLOCCO_MINIMO = 2 * (MAX_PAROLA + 1) + 64;
constexpr Misure MISURE{BLOCCO_MINIMO, 8};
constexpr size_t PILA_SCRITTORE = 1 << 17;

Scanner apri(const char *nome, const struct stat &uscita);
Scanner daDati(const char *dati, size_t n, size_t pezzo);
Uscita nuovaUscita(int fd, std::string *memoria);
int esegui(int argc, char **argv, Uscita &out);
static void scriviTutto(Uscita &out, const char *p, size_t n);
bool conScrittore(int fd);
bool corto(Scanner &s);
void alterna(Scanner &uno, Scanner &due, Uscita &out);
bool alternaInParallelo(Scanner &uno, Scanner &due, Uscita &out, const Misure &m);
void svuota(Uscita &out);
void scrivi(Uscita &out, const char *p, size_t n);

#ifndef ALTERNAPAROLE_SENZA_MAIN
int main(int argc, char **argv)
{
    Uscita out{STDOUT_FILENO, nullptr, {}, 0, 0, nullptr};
    int stato = 0;
    // Memory is only asked for before the first word is written; refused,
    // it ends the run with the reason.
    try {
        out.buf.resize(DIM_USCITA);
        stato = esegui(argc, argv, out);
    } catch (const std::bad_alloc &) {
        svuota(out);
        scriviTutto(out, "memoria esaurita\n", 17);
        return 4;
    }
    svuota(out);
    return stato == 0 && out.errore != 0 ? 3 : stato;
}
#endif

static Scanner nuovoScanner(int fd, const char *dati, size_t n, size_t pezzo)
{
    Scanner s{fd,    dati,          n,     0,  pezzo, SIZE_MAX, {}, 0, 0, 0,
              false, Stato::attivo, false, {}, 0,     0,        0,  0, {}};
    s.buf.resize(DIM_LETTURA + MARGINE);
    s.confini.resize(REGIONE + 64 + 8);
    s.maschere.resize(2 * (REGIONE / 64 + 1));
    return s;
}

// A file that does not open gives no words, like an empty one. A file that
// is also the output, as in `alternaparole a b >> b`, is read only as far as
// it reached at the start, or it would never end.
Scanner apri(const char *nome, const struct stat &uscita)
{
    int fd = open(nome, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    Scanner s = nuovoScanner(fd, nullptr, 0, DIM_LETTURA);
    struct stat st;
    if (fd < 0)
        s.finito = true;
    else if (S_ISREG(uscita.st_mode) && fstat(fd, &st) == 0 && st.st_dev == uscita.st_dev &&
             st.st_ino == uscita.st_ino)
        s.resta = static_cast<size_t>(st.st_size);
    return s;
}

Scanner daDati(const char *dati, size_t n, size_t pezzo)
{
    return nuovoScanner(-1, dati, n, pezzo < 1 ? 1 : pezzo);
}

Uscita nuovaUscita(int fd, std::string *memoria)
{
    return Uscita{fd, memoria, Buffer<char>(DIM_USCITA), 0, 0, nullptr};
}

int esegui(int argc, char **argv, Uscita &out)
{
    // A lone argument is otherwise too few, so these change nothing that works.
    const char *risposta = nullptr;
    if (argc == 2 && strcmp(argv[1], "--help") == 0)
        risposta = "uso: alternaparole FILE1 FILE2\n"
                   "Stampa le parole dei due file alternandole, una per riga.\n";
    else if (argc == 2 && strcmp(argv[1], "--version") == 0)
        risposta = "alternaparole " VERSIONE "\n";
    if (risposta) {
        scrivi(out, risposta, strlen(risposta));
        return 0;
    }
    if (argc < 3) {
        scrivi(out, "Inserire DUE nomi di file\n", 26);
        return 1;
    }
    struct stat uscita;
    if (fstat(STDOUT_FILENO, &uscita) != 0)
        uscita.st_mode = 0;
    Scanner uno = apri(argv[1], uscita);
    Scanner due = apri(argv[2], uscita);
    // The words are written on a thread of their own while the next are
    // read and interleaved: not into a device, where /dev/null costs
    // nothing to write and a terminal gets little, and not for inputs that
    // end within their first read.
    if (!conScrittore(STDOUT_FILENO) || (corto(uno) && corto(due)) ||
        !alternaInParallelo(uno, due, out, MISURE))
        alterna(uno, due, out);
    return 0;
}

// Whether fd is worth a writing thread: anything but a device. A pipe is
// made larger too, so that this writer and its reader switch less often;
// if the system refuses, it stays as it is.
bool conScrittore(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    return !S_ISCHR(st.st_mode);
}

static void riempi(Scanner &s);

// Reads the start of the input; whether that was all of it.
bool corto(Scanner &s)
{
    if (!s.finito)
        riempi(s);
    if (!s.finito && s.fine < DIM_LETTURA)
        riempi(s);
    return s.finito;
}

bool prossima(Scanner &s, Parola &w);
void stampa(Uscita &out, Parola w);
static void alternaInBlocco(Scanner &uno, Scanner &due, Uscita &out);
static void soloInBlocco(Scanner &s, Uscita &out);

void alterna(Scanner &uno, Scanner &due, Uscita &out)
{
    for (;;) {
        alternaInBlocco(uno, due, out);
        // Once a file is done for good, every turn is the other file's word.
        if (due.stato == Stato::esaurito)
            soloInBlocco(uno, out);
        else if (uno.stato == Stato::esaurito)
            soloInBlocco(due, out);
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

static inline void copia(char *d, const char *p, size_t n);

// Pairs of words shorter than 16 bytes, one block each, while o stays
// below limite; how many pairs it copied. It calls nothing, so that its
// loop keeps everything in registers.
__attribute__((noinline)) static size_t coppieBrevi(const uint16_t *ta, const uint16_t *tb,
                                                    const char *ba, const char *bb, size_t coppie,
                                                    char *&uscita, const char *limite)
{
    char *o = uscita;
    size_t i = 0;
    for (; i < coppie; i++, ta += 2, tb += 2) {
        size_t a = ta[0], la = ta[1] - a, b = tb[0], lb = tb[1] - b;
        if ((la | lb) >= 16 || o > limite)
            break;
        memcpy(o, ba + a, 16);
        o[la] = '\n';
        o += la + 1;
        memcpy(o, bb + b, 16);
        o[lb] = '\n';
        o += lb + 1;
    }
    uscita = o;
    return i;
}

// The same for the words of one file, one at a time.
__attribute__((noinline)) static size_t paroleBrevi(const uint16_t *t, const char *b, size_t quante,
                                                    char *&uscita, const char *limite)
{
    char *o = uscita;
    size_t i = 0;
    for (; i < quante; i++, t += 2) {
        size_t a = t[0], l = t[1] - a;
        if (l >= 16 || o > limite)
            break;
        memcpy(o, b + a, 16);
        o[l] = '\n';
        o += l + 1;
    }
    uscita = o;
    return i;
}

static void soloInBlocco(Scanner &s, Uscita &out)
{
    size_t k = s.k, quante = (s.nConfini - k) / 2;
    if (quante == 0)
        return;
    const uint16_t *t = s.confini.data();
    const char *b = s.buf.data() + s.base;
    char *const inizioO = out.buf.data(), *const fineO = inizioO + out.buf.size();
    char *o = inizioO + out.usati;
    while (quante > 0) {
        size_t fatte = paroleBrevi(t + k, b, quante, o, fineO - 64);
        k += 2 * fatte;
        quante -= fatte;
        if (quante == 0)
            break;
        size_t a = t[k], l = t[k + 1] - a;
        k += 2;
        quante--;
        if (static_cast<size_t>(fineO - o) < l + 1 + 32) {
            out.usati = static_cast<size_t>(o - inizioO);
            svuota(out);
            o = inizioO;
        }
        copia(o, b + a, l);
        o += l;
        *o++ = '\n';
    }
    out.usati = static_cast<size_t>(o - inizioO);
    s.k = k;
    s.inizio = s.base + t[k - 1];
}

// The turns in which both files have a word already classified, a pair of
// words at a time.
static void alternaInBlocco(Scanner &uno, Scanner &due, Uscita &out)
{
    size_t ka = uno.k, kb = due.k;
    size_t coppie = (uno.nConfini - ka) / 2;
    if ((due.nConfini - kb) / 2 < coppie)
        coppie = (due.nConfini - kb) / 2;
    if (coppie == 0)
        return;
    const uint16_t *ta = uno.confini.data(), *tb = due.confini.data();
    const char *ba = uno.buf.data() + uno.base, *bb = due.buf.data() + due.base;
    char *const inizioO = out.buf.data(), *const fineO = inizioO + out.buf.size();
    char *o = inizioO + out.usati;
    while (coppie > 0) {
        size_t fatte = coppieBrevi(ta + ka, tb + kb, ba, bb, coppie, o, fineO - 64);
        ka += 2 * fatte;
        kb += 2 * fatte;
        coppie -= fatte;
        if (coppie == 0)
            break;
        // A long word, or the buffer is nearly full.
        size_t a = ta[ka], la = ta[ka + 1] - a, b = tb[kb], lb = tb[kb + 1] - b;
        ka += 2;
        kb += 2;
        coppie--;
        if (static_cast<size_t>(fineO - o) < la + lb + 2 + 32) {
            out.usati = static_cast<size_t>(o - inizioO);
            svuota(out);
            o = inizioO;
        }
        copia(o, ba + a, la);
        o += la;
        *o++ = '\n';
        copia(o, bb + b, lb);
        o += lb;
        *o++ = '\n';
    }
    out.usati = static_cast<size_t>(o - inizioO);
    uno.k = ka;
    due.k = kb;
    uno.inizio = uno.base + ta[ka - 1];
    due.inizio = due.base + tb[kb - 1];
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

// The vector step marks ASCII white space and every byte of 0x80 and above;
// the latter are then checked exactly. Only words that cross the end of a
// classified region come here, so SSE2 is enough.
#if defined(__x86_64__)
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

enum class Passo { semplice, sse2, avx2, avx512 };

Passo passoScelto()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
        return Passo::avx512;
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
    if (passo != Passo::semplice)
        return cercaFineSse2(b, da, lim, fine);
#endif
    return cercaFineSemplice(b, da, lim, fine);
}

static void riempi(Scanner &s);
static size_t leggi(Scanner &s, char *dove, size_t quanti);
static void ricarica(Scanner &s);
static void lasciaBlocco(Scanner &s);
static bool prossimaParola(Scanner &s, Parola &w);
bool prossimaSemplice(Scanner &s, Parola &w);

// The next word, or false: from the classified region where it can be,
// otherwise a word at a time.
inline bool prossima(Scanner &s, Parola &w)
{
    if (s.k + 2 > s.nConfini) {
        if (s.semplice)
            return prossimaSemplice(s, w);
        ricarica(s);
    }
    if (s.k + 2 <= s.nConfini) {
        size_t a = s.base + s.confini[s.k], e = s.base + s.confini[s.k + 1];
        s.k += 2;
        s.inizio = e;
        w = {s.buf.data() + a, e - a};
        return true;
    }
    lasciaBlocco(s);
    return prossimaParola(s, w);
}

// For each 64-byte block from p: a bit per byte of ASCII white space, and
// a bit per byte that may begin a longer white-space character.
static void classificaSemplice(const unsigned char *p, size_t blocchi, uint64_t *spazi,
                               uint64_t *candidati)
{
    for (size_t j = 0; j < blocchi; j++, p += 64) {
        uint64_t sp = 0, c = 0;
        for (unsigned i = 0; i < 64; i++) {
            unsigned b = p[i];
            sp |= uint64_t{b == ' ' || (b >= '\t' && b <= '\r')} << i;
            c |= uint64_t{b == 0xC2 || (b >= 0xE1 && b <= 0xE3)} << i;
        }
        spazi[j] = sp;
        candidati[j] = c;
    }
}

#if defined(__x86_64__)
static void classificaSse2(const unsigned char *p, size_t blocchi, uint64_t *spazi,
                           uint64_t *candidati)
{
    const __m128i spazio = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  quattro = _mm_set1_epi8(4), c2 = _mm_set1_epi8(static_cast<char>(0xC2)),
                  e1 = _mm_set1_epi8(static_cast<char>(0xE1)), due = _mm_set1_epi8(2);
    for (size_t j = 0; j < blocchi; j++, p += 64) {
        uint64_t sp = 0, c = 0;
        for (unsigned i = 0; i < 4; i++) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            __m128i t = _mm_sub_epi8(v, tab), u = _mm_sub_epi8(v, e1);
            __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, spazio),
                                      _mm_cmpeq_epi8(_mm_min_epu8(t, quattro), t));
            __m128i lead =
                _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(_mm_min_epu8(u, due), u));
            sp |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(ws))) << (16 * i);
            c |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(lead))) << (16 * i);
        }
        spazi[j] = sp;
        candidati[j] = c;
    }
}

__attribute__((target("avx2"))) static void classificaAvx2(const unsigned char *p, size_t blocchi,
                                                           uint64_t *spazi, uint64_t *candidati)
{
    const __m256i spazio = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'),
                  quattro = _mm256_set1_epi8(4), c2 = _mm256_set1_epi8(static_cast<char>(0xC2)),
                  e1 = _mm256_set1_epi8(static_cast<char>(0xE1)), due = _mm256_set1_epi8(2);
    for (size_t j = 0; j < blocchi; j++, p += 64) {
        uint64_t sp = 0, c = 0;
        for (unsigned i = 0; i < 2; i++) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i));
            __m256i t = _mm256_sub_epi8(v, tab), u = _mm256_sub_epi8(v, e1);
            __m256i ws = _mm256_or_si256(_mm256_cmpeq_epi8(v, spazio),
                                         _mm256_cmpeq_epi8(_mm256_min_epu8(t, quattro), t));
            __m256i lead = _mm256_or_si256(_mm256_cmpeq_epi8(v, c2),
                                           _mm256_cmpeq_epi8(_mm256_min_epu8(u, due), u));
            sp |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(ws)))
                  << (32 * i);
            c |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lead)))
                 << (32 * i);
        }
        spazi[j] = sp;
        candidati[j] = c;
    }
}

__attribute__((target("avx512f,avx512bw"))) static void
classificaAvx512(const unsigned char *p, size_t blocchi, uint64_t *spazi, uint64_t *candidati)
{
    const __m512i spazio = _mm512_set1_epi8(' '), tab = _mm512_set1_epi8('\t'),
                  quattro = _mm512_set1_epi8(4), c2 = _mm512_set1_epi8(static_cast<char>(0xC2)),
                  e1 = _mm512_set1_epi8(static_cast<char>(0xE1)), due = _mm512_set1_epi8(2);
    for (size_t j = 0; j < blocchi; j++, p += 64) {
        __m512i v = _mm512_loadu_si512(p);
        spazi[j] = _mm512_cmpeq_epi8_mask(v, spazio) |
                   _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, tab), quattro);
        candidati[j] =
            _mm512_cmpeq_epi8_mask(v, c2) | _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, e1), due);
    }
}
#endif

static void classifica(const unsigned char *p, size_t blocchi, uint64_t *spazi, uint64_t *candidati)
{
#if defined(__x86_64__)
    if (passo == Passo::avx512)
        return classificaAvx512(p, blocchi, spazi, candidati);
    if (passo == Passo::avx2)
        return classificaAvx2(p, blocchi, spazi, candidati);
    if (passo == Passo::sse2)
        return classificaSse2(p, blocchi, spazi, candidati);
#endif
    classificaSemplice(p, blocchi, spazi, candidati);
}

// The positions of the bits set in m, plus da, written at t; their count.
// Eight bits at a time through a table, each group stored at an offset
// known from the bits below it, so that no store waits for another; up to
// eight entries past the count are written too.
struct Posizioni {
    uint16_t pos[256][8];
};

static constexpr Posizioni tabellaPosizioni()
{
    Posizioni t{};
    for (unsigned m = 0; m < 256; m++)
        for (unsigned i = 0, n = 0; i < 8; i++)
            if (m >> i & 1)
                t.pos[m][n++] = static_cast<uint16_t>(i);
    return t;
}

static constexpr Posizioni POSIZIONI = tabellaPosizioni();

#if defined(__x86_64__)
// The same with the bytes' indices packed by the mask, 64 at a time. GCC 12
// warns, wrongly, of an unset value inside its own 256-bit extractions.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) static size_t
elencaAvx512(const uint64_t *maschere, size_t blocchi, uint16_t *t)
{
    alignas(64) static constexpr uint8_t indici[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i tutti = _mm512_load_si512(indici);
    size_t n = 0;
    for (size_t j = 0; j < blocchi; j++) {
        const uint64_t m = maschere[j];
        const __m512i base = _mm512_set1_epi16(static_cast<short>(64 * j));
        const __m512i scelti = _mm512_maskz_compress_epi8(m, tutti);
        _mm512_storeu_si512(
            t + n, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(scelti)), base));
        _mm512_storeu_si512(
            t + n + 32,
            _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(scelti, 1)), base));
        n += static_cast<size_t>(__builtin_popcountll(m));
    }
    return n;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

static inline size_t appiattisci(uint64_t m, size_t da, uint16_t *t)
{
#if defined(__x86_64__)
    // Bits set in each byte of m, then how many lie in the bytes below each.
    uint64_t c = m - (m >> 1 & 0x5555555555555555);
    c = (c & 0x3333333333333333) + (c >> 2 & 0x3333333333333333);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0F;
    const uint64_t fino = c * 0x0101010101010101;
    const uint64_t prima = fino << 8;
    __m128i base = _mm_set1_epi16(static_cast<short>(da));
    const __m128i otto = _mm_set1_epi16(8);
    for (unsigned i = 0; i < 64; i += 8) {
        unsigned ottetto = static_cast<unsigned>(m >> i) & 0xFF;
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(POSIZIONI.pos[ottetto]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t + (prima >> i & 0xFF)),
                         _mm_add_epi16(p, base));
        base = _mm_add_epi16(base, otto);
    }
    return static_cast<size_t>(fino >> 56);
#else
    uint16_t *d = t;
    for (; m != 0; m &= m - 1)
        *d++ = static_cast<uint16_t>(da + static_cast<size_t>(__builtin_ctzll(m)));
    return static_cast<size_t>(d - t);
#endif
}

// The positions of the bits set in the masks, one mask for each 64 bytes,
// written at t; their count. Up to 64 entries past the count are written.
static size_t elenca(const uint64_t *maschere, size_t blocchi, uint16_t *t)
{
#if defined(__x86_64__)
    if (passo == Passo::avx512)
        return elencaAvx512(maschere, blocchi, t);
#endif
    size_t n = 0;
    for (size_t j = 0; j < blocchi; j++)
        n += appiattisci(maschere[j], 64 * j, t + n);
    return n;
}

// Classifies up to REGIONE bytes from inizio, 64 at a time, into a bit per
// byte of white space, and lists where that changes. The region stops two
// bytes short of the data while more may come, so that every character
// begun in it is whole.
static void costruisciBlocco(Scanner &s)
{
    s.k = s.nConfini = 0;
    s.dopoBlocco = 0;
    size_t lim = s.finito ? s.fine : (s.fine >= 2 ? s.fine - 2 : 0);
    if (lim <= s.inizio)
        return;
    if (lim > s.inizio + REGIONE)
        lim = s.inizio + REGIONE;
    auto *b = reinterpret_cast<const unsigned char *>(s.buf.data());
    s.base = s.inizio;
    size_t dopo = lim;
    const size_t blocchi = (lim - s.inizio + 63) / 64;
    uint64_t *spazi = s.maschere.data(), *candidati = spazi + blocchi;
    classifica(b + s.inizio, blocchi, spazi, candidati);
    uint64_t prec = 1, pendente = 0; // before the region, white space
    for (size_t j = 0, base = s.inizio; j < blocchi; j++, base += 64) {
        uint64_t sp = spazi[j] | pendente, cand = candidati[j];
        pendente = 0;
        uint64_t validi = lim - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (lim - base)) - 1;
        for (cand &= validi; cand != 0; cand &= cand - 1) {
            auto i = static_cast<unsigned>(__builtin_ctzll(cand));
            size_t pos = base + i;
            int l = lunghezzaSpazio(b + pos, s.fine - pos, s.finito);
            if (l > 0) {
                uint64_t bit = (uint64_t{1} << l) - 1;
                sp |= bit << i;
                if (i + static_cast<unsigned>(l) > 64)
                    pendente = bit >> (64 - i);
                dopo = pos + static_cast<size_t>(l);
            }
        }
        spazi[j] = (sp ^ (sp << 1 | prec)) & validi;
        prec = sp >> 63;
    }
    s.nConfini = elenca(spazi, blocchi, s.confini.data());
    s.dopoBlocco = dopo > lim ? dopo : lim;
}

// Leaves the classified region: a word it did not finish starts again
// there, and white space that ran to its end is consumed.
static void lasciaBlocco(Scanner &s)
{
    if (s.k < s.nConfini)
        s.inizio = s.base + s.confini[s.k];
    else if (s.dopoBlocco > s.inizio)
        s.inizio = s.dopoBlocco;
    s.k = s.nConfini = s.dopoBlocco = 0;
    s.visto = s.inizio;
}

static void ricarica(Scanner &s)
{
    lasciaBlocco(s);
    if (s.stato != Stato::attivo)
        return;
    if (!s.finito && s.fine - s.inizio < RISERVA)
        riempi(s);
    costruisciBlocco(s);
}

// The next word, a word at a time. A word too long for the 65,536-byte
// window ends the input, but the request after the one that met it still
// gives the window's bytes as one word.
static bool prossimaParola(Scanner &s, Parola &w)
{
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
    if (quanti > s.resta)
        quanti = s.resta;
    if (s.fd < 0) {
        size_t n = s.nDati - s.letti < quanti ? s.nDati - s.letti : quanti;
        if (n > 0)
            memcpy(dove, s.dati + s.letti, n);
        s.letti += n;
        return n;
    }
    for (;;) {
        ssize_t k = quanti > 0 ? read(s.fd, dove, quanti) : 0;
        if (k >= 0) {
            s.resta -= static_cast<size_t>(k);
            return static_cast<size_t>(k);
        }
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

// Output the caller left non-blocking is waited on until it takes more.
static bool nonBloccante(int fd)
{
    int f = fcntl(fd, F_GETFL);
    return f >= 0 && (f & O_NONBLOCK) != 0;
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
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && nonBloccante(out.fd)) {
            pollfd pf{out.fd, POLLOUT, 0};
            poll(&pf, 1, -1);
            continue;
        }
        // A device that takes nothing, or says to wait on a descriptor that
        // never would, would keep the loop going for ever.
        if (k <= 0) {
            out.errore = k < 0 ? errno : EIO;
            return;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
}

static void consegna(Scrittore &w, Uscita &out, bool ultimo);

void svuota(Uscita &out)
{
    if (out.scrittore)
        consegna(*out.scrittore, out, false);
    else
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

// Short words are copied as one fixed-size block: the scanner's buffer has
// room past its data, and the output buffer past its end, for that.
static inline void copia(char *d, const char *p, size_t n)
{
    if (n <= 32)
        memcpy(d, p, 32);
    else
        memcpy(d, p, n);
}

inline void stampa(Uscita &out, Parola w)
{
    if (out.usati + w.n + 1 + 32 > out.buf.size())
        svuota(out);
    char *d = out.buf.data() + out.usati;
    copia(d, w.p, w.n);
    d[w.n] = '\n';
    out.usati += w.n + 1;
}

// The writing thread. The main thread reads both files and interleaves
// their words into its buffer as on one thread; when the buffer is full it
// copies it into a free block and queues the block in `pieni`. The writing
// thread owns the output: it writes each block in turn and returns it to
// `liberi`. The blocks and the two rings that pass them are allocated
// before the thread starts, so the main thread waits when all of them are
// queued, and memory stays flat. A failed write ends the process at once,
// with status 3, even while the main thread waits on an input. Blocks that
// cannot be allocated, or a thread that cannot start, leave the run to the
// main thread alone.

struct Pezzo {
    std::unique_ptr<char[]> buf;
    size_t usati;
    bool ultimo;
};

// A ring of at most `posti` blocks, each in one ring at a time.
struct Coda {
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<Pezzo *[]> voci;
    size_t posti, primo, quanti;
};

struct Scrittore {
    int fd;
    std::string *memoria;
    std::unique_ptr<Pezzo[]> pezzi;
    Coda pieni, liberi;
};

static void metti(Coda &c, Pezzo *v)
{
    {
        std::lock_guard<std::mutex> l(c.m);
        c.voci[(c.primo + c.quanti++) % c.posti] = v;
    }
    c.cv.notify_one();
}

static Pezzo *prendi(Coda &c)
{
    std::unique_lock<std::mutex> l(c.m);
    c.cv.wait(l, [&] { return c.quanti > 0; });
    Pezzo *v = c.voci[c.primo];
    c.primo = (c.primo + 1) % c.posti;
    c.quanti--;
    return v;
}

static void *scriviPezzi(void *arg);

// Whether the run was made with the writing thread; if not, nothing was
// done, and the caller makes it on one thread.
bool alternaInParallelo(Scanner &uno, Scanner &due, Uscita &out, const Misure &m)
{
    // The main thread's buffer is cut to the blocks' size, never grown.
    size_t dim = m.byteBlocco < BLOCCO_MINIMO ? BLOCCO_MINIMO : m.byteBlocco;
    if (dim > out.buf.size())
        dim = out.buf.size();
    const size_t n = m.blocchi < 1 ? 1 : m.blocchi;
    Scrittore w{out.fd, out.memoria, {}, {}, {}};
    w.pezzi.reset(new (std::nothrow) Pezzo[n]);
    w.pieni.voci.reset(new (std::nothrow) Pezzo *[n]);
    w.liberi.voci.reset(new (std::nothrow) Pezzo *[n]);
    if (!w.pezzi || !w.pieni.voci || !w.liberi.voci)
        return false;
    w.pieni.posti = w.liberi.posti = n;
    for (size_t i = 0; i < n; i++) {
        w.pezzi[i].buf.reset(new (std::nothrow) char[dim]);
        if (!w.pezzi[i].buf)
            return false;
        metti(w.liberi, &w.pezzi[i]);
    }
    pthread_attr_t attr;
    pthread_t filo;
    if (pthread_attr_init(&attr) != 0)
        return false;
    // It needs little, so an address-space limit that fits one thread fits two.
    pthread_attr_setstacksize(&attr, PILA_SCRITTORE);
    const bool partito = pthread_create(&filo, &attr, scriviPezzi, &w) == 0;
    pthread_attr_destroy(&attr);
    if (!partito)
        return false;
    const size_t proprio = out.buf.size();
    svuota(out);
    out.buf.resize(dim);
    out.scrittore = &w;
    alterna(uno, due, out);
    consegna(w, out, true);
    pthread_join(filo, nullptr);
    out.buf.resize(proprio);
    out.scrittore = nullptr;
    return true;
}

static void *scriviPezzi(void *arg)
{
    Scrittore &w = *static_cast<Scrittore *>(arg);
    Uscita out{w.fd, w.memoria, {}, 0, 0, nullptr};
    for (;;) {
        Pezzo *v = prendi(w.pieni);
        scriviTutto(out, v->buf.get(), v->usati);
        if (out.errore != 0)
            _exit(3);
        if (v->ultimo)
            return nullptr;
        metti(w.liberi, v);
    }
}

// Copies the block around the cache: the writing thread then reads it from
// memory, not from this core's cache, which measured several times slower.
static void copiaFuori(char *d, const char *s, size_t n)
{
    size_t i = 0;
#if defined(__x86_64__)
    for (; i + 64 <= n; i += 64)
        for (size_t j = i; j < i + 64; j += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j)));
    _mm_sfence();
#endif
    memcpy(d + i, s + i, n - i);
}

static void consegna(Scrittore &w, Uscita &out, bool ultimo)
{
    Pezzo *v = prendi(w.liberi);
    copiaFuori(v->buf.get(), out.buf.data(), out.usati);
    v->usati = out.usati;
    v->ultimo = ultimo;
    out.usati = 0;
    metti(w.pieni, v);
}
