// alternaparole: prints the words of two files alternately, one per line,
// until both have run out of words.
//
// How the bytes flow. Each file has a scanner, made of its input (a
// descriptor, and the most that one read brings in), its window (the bytes
// read and not yet consumed, in a buffer of 256 KiB) and its region (up to
// 32 KiB of the window, classified 64 bytes at a time into a list of where
// its words begin and end). The main thread takes a word from each scanner
// in turn and copies the two into the output buffer, a pair at a time while
// both regions hold words. A word that crosses the end of a region, or comes
// near the 65,536-byte limit, is found a word at a time instead. The full
// buffer is written by the main thread itself or, for long inputs into a
// file or a pipe, handed to a writing thread.
//
// What every function relies on:
// - A scanner gives exactly the words that a scanner with a 65,536-byte
//   buffer would: a word and the character that ends it must fit in 65,536
//   bytes, counted from the word's start.
// - A short word is copied in one piece of fixed size, which reads past the
//   word and writes past its line feed: the window keeps MARGINE readable bytes
//   past its data, and the output keeps RISERVA_USCITA bytes free past where
//   a fast loop may start a pair.
// - While a region is classified, the boundaries it has given say where the
//   scanner stands; the window's inizio catches up when the region is left.
// - The main thread owns both scanners and the output buffer. While the
//   writing thread runs, it alone writes to the output; the two threads
//   share only the blocks that pass between them through two rings, each
//   under its own lock.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// ---- Constants --------------------------------------------------------------

constexpr size_t MAX_PAROLA = 65536;    // a word and the character that ends it
constexpr size_t DIM_LETTURA = 1 << 18; // the window, and the most one read brings in
constexpr size_t REGIONE = 1 << 15;     // classified at a time: its words are all short
constexpr size_t RISERVA = 1 << 12;     // read more before classifying less than this
constexpr size_t GRUPPO = 64;           // bytes classified into one mask
constexpr size_t DIM_USCITA = 1 << 18;

// The copy contract. A word of up to COPIA_FISSA bytes is copied as that
// many; the pair loops copy words shorter than COPIA_BREVE as that many each.
// So a copy reads up to COPIA_FISSA bytes past a word's start and writes as
// many past the output position; the window's MARGINE covers the reads (and
// a group's vector load at the end of the data), the output's room check
// covers the writes, and a pair loop stops once fewer than RISERVA_USCITA
// bytes are left. Listing a group's boundaries may write up to
// SPILL_ELENCO entries past the count.
constexpr size_t COPIA_FISSA = 32;
constexpr size_t COPIA_BREVE = 16;
constexpr size_t MARGINE = GRUPPO;
constexpr size_t RISERVA_USCITA = 64;
constexpr size_t SPILL_ELENCO = GRUPPO;
static_assert(MARGINE >= GRUPPO && MARGINE >= COPIA_FISSA);
static_assert(RISERVA_USCITA >= 2 * COPIA_BREVE);
static_assert(REGIONE % GRUPPO == 0 && REGIONE < (1 << 16), "offsets in a region are 16-bit");
static_assert(DIM_LETTURA > MAX_PAROLA, "the window holds a whole word and what ends it");

// A writing thread's block holds two of the longest words, their line feeds
// and a copy's spill.
constexpr size_t BLOCCO_MINIMO = 2 * (MAX_PAROLA + 1) + RISERVA_USCITA;
static_assert(BLOCCO_MINIMO <= DIM_USCITA);
constexpr size_t PILA_SCRITTORE = 1 << 17; // it needs little

// ---- Records ----------------------------------------------------------------

// Memory is asked for up front, from malloc: a refusal is then an answer to
// check, where std::bad_alloc would need memory of its own to be thrown.
// Buffers are not zero-filled, so that a short input touches only the pages
// it needs.
struct Libera {
    void operator()(void *p) const noexcept { free(p); }
};
template <class T> struct Buffer {
    std::unique_ptr<T[], Libera> p; // null if refused
    size_t n;                       // in use: at most what was allocated
    T *data() const { return p.get(); }
    size_t size() const { return n; }
    T &operator[](size_t i) const { return p[i]; }
};

// The vector steps of the CPU, each with a plain one beside it.
enum class Passo { scalare, sse2, avx2, avx512 };

struct Uscita;

// Where a scanner's bytes come from.
struct Ingresso {
    int fd;       // -1 for a file that did not open
    size_t pezzo; // the most that one read brings in
    size_t resta; // the most still to read: all, but for a file that is also the output
    Uscita *attesa; // written out before a read that would wait; null where none would
};

enum class Stato { attivo, troppoLunga, esaurito };

// The bytes read and not yet consumed: [inizio, fine) of buf, with MARGINE
// bytes of room past fine.
struct Finestra {
    Buffer<char> buf;
    size_t inizio, fine;
    size_t visto; // outside a region: the word at inizio has no ending before this
    bool finito;  // the input has ended, at its end or at a read error
    Stato stato;  // a word too long ends the words, one request later
};

// The region classified last: where its words begin and end, in turn, as
// offsets from base.
struct Regione {
    Buffer<uint16_t> confini;
    Buffer<uint64_t> maschere; // while it is classified
    size_t base;
    size_t presi, nConfini; // boundaries given so far, and in all
    size_t dopo;            // the first character boundary past it; 0 for no region
};

struct Scanner {
    Ingresso in;
    Finestra f;
    Regione r;
    Passo passo;
};

struct Parola {
    const char *p;
    size_t n;
};

// The result of a search for white space: where it is and how long.
struct Spazio {
    size_t pos;
    int lung; // 0 if none before pos, -1 if the bytes there may yet begin one
};

// Where the output goes, and the first write that failed there.
struct Destinazione {
    int fd;
    int errore; // errno of the first failed write; later output is dropped
};

struct Scrittore;

// The output buffer. With a writing thread, a full buffer goes to it.
struct Uscita {
    Buffer<char> buf;
    size_t usati;
    Destinazione dest;
    Scrittore *scrittore;
};

// The writing thread's blocks: how large, and how many. Tests make them
// few, so that every block waits for the one before it.
struct Misure {
    size_t byteBlocco;
    size_t blocchi;
};
constexpr Misure MISURE{BLOCCO_MINIMO, 8};

struct Blocco {
    char *dati; // in the writer's memoria
    size_t usati;
    bool ultimo;
};

// A ring of at most `posti` blocks.
struct Coda {
    std::mutex m;
    std::condition_variable cv;
    Buffer<Blocco *> voci;
    size_t posti, primo, quanti;
};

struct Scrittore {
    Destinazione dest; // the output's, taken over while the thread runs
    Buffer<char> memoria;
    Buffer<Blocco> blocchi;
    Coda pieni, liberi;
};

int esegui(int argc, char **argv, Uscita &out);
template <class T> Buffer<T> nuovoBuffer(size_t n);
Passo passoMigliore();
Scanner apri(const char *nome, const struct stat &uscita, Passo passo, Uscita &out);
Scanner nuovoScanner(int fd, size_t pezzo, Passo passo);
bool pronto(const Scanner &s);
Ingresso ingresso(int fd, size_t pezzo);
void allargaTubo(int fd);
bool conScrittore(int fd);
void leggiInizio(Scanner &s);
void alterna(Scanner &uno, Scanner &due, Uscita &out);
bool alternaInParallelo(Scanner &uno, Scanner &due, Uscita &out, const Misure &m);
void stampa(Uscita &out, Parola w);
void scrivi(Uscita &out, const char *p, size_t n);
void svuota(Uscita &out);
void scriviTutto(Destinazione &d, const char *p, size_t n);
void chiudi(Destinazione &d);
static void ricarica(Scanner &s);
static void lasciaRegione(Scanner &s);
static bool prossimaParola(Scanner &s, Parola &w);
static void copiaTurni(Scanner &a, Scanner *b, Uscita &out);
static char *aggiungi(Uscita &out, char *o, const char *p, size_t n);
static void consegna(Scrittore &w, Uscita &out, bool ultimo);
static void *scriviBlocchi(void *arg);

// ---- main -------------------------------------------------------------------

#ifndef ALTERNAPAROLE_SENZA_MAIN
int main(int argc, char **argv)
{
    Uscita out{.buf = nuovoBuffer<char>(DIM_USCITA),
               .usati = 0,
               .dest = {.fd = STDOUT_FILENO, .errore = 0},
               .scrittore = nullptr};
    // Memory is only asked for before the first word is written; refused,
    // it ends the run with the reason.
    int stato = out.buf.data() ? esegui(argc, argv, out) : 4;
    svuota(out);
    if (stato == 4)
        scriviTutto(out.dest, "memoria esaurita\n", 17);
    chiudi(out.dest);
    return stato == 0 && out.dest.errore != 0 ? 3 : stato;
}
#endif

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
    const Passo passo = passoMigliore();
    Scanner uno = apri(argv[1], uscita, passo, out);
    Scanner due = apri(argv[2], uscita, passo, out);
    if (!pronto(uno) || !pronto(due))
        return 4;
    allargaTubo(STDOUT_FILENO);
    // The words are written on a thread of their own while the next are
    // read and interleaved, but not into a device, and not for inputs that
    // end within their first read.
    bool brevi = true;
    if (conScrittore(STDOUT_FILENO)) {
        leggiInizio(uno);
        brevi = uno.f.finito;
        if (brevi) {
            leggiInizio(due);
            brevi = due.f.finito;
        }
    }
    if (brevi || !alternaInParallelo(uno, due, out, MISURE))
        alterna(uno, due, out);
    return 0;
}

Passo passoMigliore()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
        return Passo::avx512;
    return __builtin_cpu_supports("avx2") ? Passo::avx2 : Passo::sse2;
#else
    return Passo::scalare;
#endif
}

template <class T> Buffer<T> nuovoBuffer(size_t n)
{
    static_assert(std::is_trivially_copyable_v<T>, "a buffer's items are never constructed");
    Buffer<T> b{.p = {}, .n = 0};
    if (n <= SIZE_MAX / sizeof(T))
        b.p.reset(static_cast<T *>(malloc(n * sizeof(T))));
    if (b.p)
        b.n = n;
    return b;
}

// A file that does not open gives no words, like an empty one. A file that
// is also the output, as in `alternaparole a b >> b`, is read only as far as
// it reached at the start, or it would never end. What is not a regular
// file may make a read wait, as a terminal or a pipe from `tail -f` does:
// the words found before are written out first, so that they reach their
// reader as they come.
Scanner apri(const char *nome, const struct stat &uscita, Passo passo, Uscita &out)
{
    int fd = open(nome, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    Scanner s = nuovoScanner(fd, DIM_LETTURA, passo);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return s;
    if (!S_ISREG(st.st_mode))
        s.in.attesa = &out;
    else if (S_ISREG(uscita.st_mode) && st.st_dev == uscita.st_dev && st.st_ino == uscita.st_ino)
        s.in.resta = static_cast<size_t>(st.st_size);
    return s;
}

Ingresso ingresso(int fd, size_t pezzo)
{
    return {.fd = fd, .pezzo = pezzo < 1 ? 1 : pezzo, .resta = SIZE_MAX, .attesa = nullptr};
}

Scanner nuovoScanner(int fd, size_t pezzo, Passo passo)
{
    Scanner s{
        .in = ingresso(fd, pezzo),
        .f = {.buf = nuovoBuffer<char>(DIM_LETTURA + MARGINE),
              .inizio = 0,
              .fine = 0,
              .visto = 0,
              .finito = fd < 0,
              .stato = Stato::attivo},
        .r = {.confini = nuovoBuffer<uint16_t>(REGIONE + SPILL_ELENCO),
              .maschere = nuovoBuffer<uint64_t>(2 * (REGIONE / GRUPPO)),
              .base = 0,
              .presi = 0,
              .nConfini = 0,
              .dopo = 0},
        .passo = passo,
    };
    return s;
}

// Whether the system gave the scanner all its memory.
bool pronto(const Scanner &s)
{
    return s.f.buf.data() && s.r.confini.data() && s.r.maschere.data();
}

// A larger pipe means fewer switches between this writer and its reader.
// If the system refuses, the pipe stays as it is.
void allargaTubo(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

// Whether fd is worth a writing thread: anything but a device, where
// /dev/null costs nothing to write and a terminal takes little.
bool conScrittore(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && !S_ISCHR(st.st_mode);
}

// ---- Characters -------------------------------------------------------------

// The two byte tests that every step makes: ASCII white space, and a byte
// that may begin a longer white-space character. The vector steps compute
// them as (v == ' ') | (v - '\t' <= 4) and (v == 0xC2) | (v - 0xE1 <= 2),
// unsigned.
static inline bool spazioAscii(unsigned c) { return c == ' ' || c - '\t' <= 4; }
static inline bool iniziaSpazio(unsigned c) { return c == 0xC2 || c - 0xE1 <= 2; }

// The length of the white-space character at p, of the n bytes there: 0 for
// any other character or invalid byte, and -1 while the bytes so far could
// still begin one and more may come (tutto is false).
static inline int lunghezzaSpazio(const unsigned char *p, size_t n, bool tutto)
{
    unsigned c = p[0];
    if (c < 0x80)
        return spazioAscii(c);
    if (!iniziaSpazio(c))
        return 0;
    if (n < 2)
        return tutto ? 0 : -1;
    unsigned d = p[1];
    if (c == 0xC2)
        return d == 0x85 || d == 0xA0 ? 2 : 0;
    if (!(c == 0xE1 && d == 0x9A) && !(c == 0xE2 && (d == 0x80 || d == 0x81)) &&
        !(c == 0xE3 && d == 0x80))
        return 0;
    if (n < 3)
        return tutto ? 0 : -1;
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

// ---- Reading ----------------------------------------------------------------

// One read of at most quanti bytes; 0 at the input's end, and after a read
// error, which ends it where it happens, silently.
static size_t leggi(Ingresso &in, char *dove, size_t quanti)
{
    if (quanti > in.pezzo)
        quanti = in.pezzo;
    if (quanti > in.resta)
        quanti = in.resta;
    for (;;) {
        ssize_t k = quanti > 0 ? read(in.fd, dove, quanti) : 0;
        if (k >= 0) {
            in.resta -= static_cast<size_t>(k);
            return static_cast<size_t>(k);
        }
        if (errno != EINTR)
            return 0;
    }
}

// Whether a read would wait: the input may wait and has no bytes ready, nor
// its end.
static bool attenderebbe(const Ingresso &in)
{
    if (!in.attesa || in.resta == 0)
        return false;
    pollfd pf{in.fd, POLLIN, 0};
    return poll(&pf, 1, 0) == 0;
}

// Keeps what is not consumed, at most a word's window and a partial
// character, and reads more behind it; before a read that would wait, the
// words found so far are written out.
static void riempi(Scanner &s)
{
    if (s.in.attesa && s.in.attesa->usati > 0 && attenderebbe(s.in))
        svuota(*s.in.attesa);
    Finestra &f = s.f;
    size_t resto = f.fine - f.inizio;
    memmove(f.buf.data(), f.buf.data() + f.inizio, resto);
    f.visto -= f.inizio;
    f.inizio = 0;
    f.fine = resto;
    size_t n = leggi(s.in, f.buf.data() + f.fine, DIM_LETTURA - f.fine);
    f.fine += n;
    f.finito = n == 0;
}

// Reads up to a whole window, so that f.finito then says whether that was
// all of the input; an input that would make it wait is not short.
void leggiInizio(Scanner &s)
{
    if (!s.f.finito)
        riempi(s);
    if (!s.f.finito && s.f.fine < DIM_LETTURA && !attenderebbe(s.in))
        riempi(s);
}

// ---- The instruction-set kernels, behind one dispatch ----------------------
//
// classifica: for each 64-byte group from p, a mask of its ASCII white space
// and one of the bytes that may begin a longer white-space character.
// elenca: the positions of the bits set in the masks, as offsets; their count.
// cercaSpazio: the first white-space character in [da, lim) of a buffer.

static void classificaScalare(const unsigned char *p, size_t gruppi, uint64_t *spazi,
                              uint64_t *candidati)
{
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        uint64_t sp = 0, c = 0;
        for (unsigned i = 0; i < GRUPPO; i++) {
            sp |= uint64_t{spazioAscii(p[i])} << i;
            c |= uint64_t{iniziaSpazio(p[i])} << i;
        }
        spazi[j] = sp;
        candidati[j] = c;
    }
}

static size_t elencaScalare(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    uint16_t *d = t;
    for (size_t j = 0; j < gruppi; j++)
        for (uint64_t m = maschere[j]; m != 0; m &= m - 1)
            *d++ = static_cast<uint16_t>(GRUPPO * j + static_cast<size_t>(__builtin_ctzll(m)));
    return static_cast<size_t>(d - t);
}

static Spazio cercaSpazioScalare(const unsigned char *b, size_t da, size_t lim, bool tutto)
{
    for (size_t pos = da; pos < lim; pos++)
        if (int l = lunghezzaSpazio(b + pos, lim - pos, tutto))
            return {pos, l};
    return {lim, 0};
}

#if defined(__x86_64__)
static inline __m128i spazioSse2(__m128i v)
{
    __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                        _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t));
}

static inline __m128i iniziaSpazioSse2(__m128i v)
{
    __m128i u = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xE1)));
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))),
                        _mm_cmpeq_epi8(_mm_min_epu8(u, _mm_set1_epi8(2)), u));
}

static void classificaSse2(const unsigned char *p, size_t gruppi, uint64_t *spazi,
                           uint64_t *candidati)
{
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        uint64_t sp = 0, c = 0;
        for (unsigned i = 0; i < 4; i++) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            sp |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(spazioSse2(v)))} << (16 * i);
            c |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(iniziaSpazioSse2(v)))}
                 << (16 * i);
        }
        spazi[j] = sp;
        candidati[j] = c;
    }
}

__attribute__((target("avx2"))) static inline __m256i spazioAvx2(__m256i v)
{
    __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8('\t'));
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                           _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(4)), t));
}

__attribute__((target("avx2"))) static inline __m256i iniziaSpazioAvx2(__m256i v)
{
    __m256i u = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE1)));
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xC2))),
                           _mm256_cmpeq_epi8(_mm256_min_epu8(u, _mm256_set1_epi8(2)), u));
}

__attribute__((target("avx2"))) static void classificaAvx2(const unsigned char *p, size_t gruppi,
                                                           uint64_t *spazi, uint64_t *candidati)
{
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        uint64_t sp = 0, c = 0;
        for (unsigned i = 0; i < 2; i++) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i));
            sp |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(spazioAvx2(v)))} << (32 * i);
            c |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(iniziaSpazioAvx2(v)))}
                 << (32 * i);
        }
        spazi[j] = sp;
        candidati[j] = c;
    }
}

__attribute__((target("avx512f,avx512bw"))) static void
classificaAvx512(const unsigned char *p, size_t gruppi, uint64_t *spazi, uint64_t *candidati)
{
    const __m512i spazio = _mm512_set1_epi8(' '), tab = _mm512_set1_epi8('\t'),
                  quattro = _mm512_set1_epi8(4), c2 = _mm512_set1_epi8(static_cast<char>(0xC2)),
                  e1 = _mm512_set1_epi8(static_cast<char>(0xE1)), due = _mm512_set1_epi8(2);
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        __m512i v = _mm512_loadu_si512(p);
        spazi[j] = _mm512_cmpeq_epi8_mask(v, spazio) |
                   _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, tab), quattro);
        candidati[j] =
            _mm512_cmpeq_epi8_mask(v, c2) | _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, e1), due);
    }
}

// Eight bits at a time through a table, each eight stored at an offset
// known from the bits below them, so that no store waits for another; up to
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

static inline size_t elencaGruppo(uint64_t m, size_t da, uint16_t *t)
{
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
}

static size_t elencaSse2(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    size_t n = 0;
    for (size_t j = 0; j < gruppi; j++)
        n += elencaGruppo(maschere[j], GRUPPO * j, t + n);
    return n;
}

// The indices of a group's set bits packed by its mask, 64 at a time. GCC
// 12 warns, wrongly, of an unset value inside its own 256-bit extractions.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) static size_t
elencaAvx512(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    alignas(64) static constexpr uint8_t indici[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i tutti = _mm512_load_si512(indici);
    size_t n = 0;
    for (size_t j = 0; j < gruppi; j++) {
        const uint64_t m = maschere[j];
        const __m512i base = _mm512_set1_epi16(static_cast<short>(GRUPPO * j));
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

// Marks ASCII white space and every byte of 0x80 and above, and checks the
// latter exactly. Only words that cross the end of a region come here, so
// SSE2 serves every step.
static Spazio cercaSpazioSse2(const unsigned char *b, size_t da, size_t lim, bool tutto)
{
    for (size_t j = da; j < lim; j += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + j));
        auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(spazioSse2(v), v)));
        if (lim - j < 16)
            m &= (uint32_t{1} << (lim - j)) - 1;
        for (; m != 0; m &= m - 1) {
            size_t pos = j + static_cast<size_t>(__builtin_ctz(m));
            int l = b[pos] < 0x80 ? 1 : lunghezzaSpazio(b + pos, lim - pos, tutto);
            if (l != 0)
                return {pos, l};
        }
    }
    return {lim, 0};
}
#endif

static void classifica(Passo passo, const unsigned char *p, size_t gruppi, uint64_t *spazi,
                       uint64_t *candidati)
{
#if defined(__x86_64__)
    switch (passo) {
    case Passo::avx512:
        return classificaAvx512(p, gruppi, spazi, candidati);
    case Passo::avx2:
        return classificaAvx2(p, gruppi, spazi, candidati);
    case Passo::sse2:
        return classificaSse2(p, gruppi, spazi, candidati);
    case Passo::scalare:
        break;
    }
#endif
    classificaScalare(p, gruppi, spazi, candidati);
}

// Up to SPILL_ELENCO entries past the count are written.
static size_t elenca(Passo passo, const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
#if defined(__x86_64__)
    switch (passo) {
    case Passo::avx512:
        return elencaAvx512(maschere, gruppi, t);
    case Passo::avx2:
    case Passo::sse2:
        return elencaSse2(maschere, gruppi, t);
    case Passo::scalare:
        break;
    }
#endif
    return elencaScalare(maschere, gruppi, t);
}

static inline Spazio cercaSpazio(Passo passo, const unsigned char *b, size_t da, size_t lim,
                                 bool tutto)
{
#if defined(__x86_64__)
    if (passo != Passo::scalare)
        return cercaSpazioSse2(b, da, lim, tutto);
#endif
    return cercaSpazioScalare(b, da, lim, tutto);
}

// ---- Regions and words ------------------------------------------------------

// The next word, or false: from the region where it can be, otherwise a
// word at a time.
inline bool prossima(Scanner &s, Parola &w)
{
    Regione &r = s.r;
    if (r.presi + 2 > r.nConfini)
        ricarica(s);
    if (r.presi + 2 <= r.nConfini) {
        size_t a = r.base + r.confini[r.presi], e = r.base + r.confini[r.presi + 1];
        r.presi += 2;
        w = {s.f.buf.data() + a, e - a};
        return true;
    }
    lasciaRegione(s);
    return prossimaParola(s, w);
}

// Classifies up to REGIONE bytes from inizio into a bit per byte of white
// space, and lists where that changes. The region stops two bytes short of
// the data while more may come, so that every character begun in it is
// whole.
static void classificaRegione(Scanner &s)
{
    const Finestra &f = s.f;
    Regione &r = s.r;
    r.presi = r.nConfini = r.dopo = 0;
    size_t lim = f.finito ? f.fine : (f.fine >= 2 ? f.fine - 2 : 0);
    if (lim <= f.inizio)
        return;
    if (lim > f.inizio + REGIONE)
        lim = f.inizio + REGIONE;
    auto *b = reinterpret_cast<const unsigned char *>(f.buf.data());
    r.base = f.inizio;
    size_t dopo = lim;
    const size_t gruppi = (lim - f.inizio + GRUPPO - 1) / GRUPPO;
    uint64_t *spazi = r.maschere.data(), *candidati = spazi + gruppi;
    classifica(s.passo, b + f.inizio, gruppi, spazi, candidati);
    uint64_t prec = 1, pendente = 0; // before the region, white space
    for (size_t j = 0, base = f.inizio; j < gruppi; j++, base += GRUPPO) {
        uint64_t sp = spazi[j] | pendente, cand = candidati[j];
        pendente = 0;
        uint64_t validi = lim - base >= GRUPPO ? ~uint64_t{0} : (uint64_t{1} << (lim - base)) - 1;
        for (cand &= validi; cand != 0; cand &= cand - 1) {
            auto i = static_cast<unsigned>(__builtin_ctzll(cand));
            size_t pos = base + i;
            int l = lunghezzaSpazio(b + pos, f.fine - pos, f.finito);
            if (l > 0) {
                uint64_t bit = (uint64_t{1} << l) - 1;
                sp |= bit << i;
                if (i + static_cast<unsigned>(l) > GRUPPO)
                    pendente = bit >> (GRUPPO - i);
                dopo = pos + static_cast<size_t>(l);
            }
        }
        spazi[j] = (sp ^ (sp << 1 | prec)) & validi;
        prec = sp >> 63;
    }
    r.nConfini = elenca(s.passo, spazi, gruppi, r.confini.data());
    r.dopo = dopo > lim ? dopo : lim;
}

// Leaves the region: a word it did not finish starts again there, and white
// space that ran to its end is consumed.
static void lasciaRegione(Scanner &s)
{
    Regione &r = s.r;
    if (r.presi < r.nConfini)
        s.f.inizio = r.base + r.confini[r.presi];
    else if (r.dopo > 0)
        s.f.inizio = r.dopo;
    r.presi = r.nConfini = r.dopo = 0;
    s.f.visto = s.f.inizio;
}

static void ricarica(Scanner &s)
{
    lasciaRegione(s);
    if (s.f.stato != Stato::attivo)
        return;
    // Reading ahead must not wait while the window still holds words.
    if (!s.f.finito && s.f.fine - s.f.inizio < RISERVA && !attenderebbe(s.in))
        riempi(s);
    classificaRegione(s);
}

// The next word, a word at a time. A word too long for the 65,536-byte
// window ends the input, but the request after the one that met it still
// gives the window's bytes as one word.
static bool prossimaParola(Scanner &s, Parola &w)
{
    Finestra &f = s.f;
    if (f.stato != Stato::attivo) {
        if (f.stato == Stato::esaurito)
            return false;
        f.stato = Stato::esaurito;
        w = {f.buf.data() + f.inizio, MAX_PAROLA};
        return true;
    }
    auto *b = reinterpret_cast<const unsigned char *>(f.buf.data());
    for (;;) {
        size_t i = f.inizio;
        int k = 0;
        while (i < f.fine && (k = lunghezzaSpazio(b + i, f.fine - i, f.finito)) > 0)
            i += static_cast<size_t>(k);
        if (i != f.inizio)
            f.visto = i;
        f.inizio = i;
        if (i == f.fine && f.finito) {
            f.stato = Stato::esaurito;
            return false;
        }
        if (i < f.fine && k == 0) {
            size_t lim = f.fine - i > MAX_PAROLA ? i + MAX_PAROLA : f.fine;
            // Bytes past the window cannot end the word, so there a partial
            // character is no white space.
            Spazio sp =
                cercaSpazio(s.passo, b, f.visto > i ? f.visto : i, lim, f.finito || lim < f.fine);
            if (sp.lung > 0) {
                w = {f.buf.data() + i, sp.pos - i};
                f.inizio = f.visto = sp.pos + static_cast<size_t>(sp.lung);
                return true;
            }
            if (f.fine - i >= MAX_PAROLA) {
                f.stato = Stato::troppoLunga;
                return false;
            }
            if (f.finito) {
                w = {f.buf.data() + i, f.fine - i};
                f.inizio = f.visto = f.fine;
                return true;
            }
            f.visto = sp.pos;
        }
        riempi(s);
    }
}

// ---- Interleaving -----------------------------------------------------------

void alterna(Scanner &uno, Scanner &due, Uscita &out)
{
    for (;;) {
        copiaTurni(uno, &due, out);
        // Once a file is done for good, every turn is the other file's word.
        if (due.f.stato == Stato::esaurito)
            copiaTurni(uno, nullptr, out);
        else if (uno.f.stato == Stato::esaurito)
            copiaTurni(due, nullptr, out);
        Parola a, b;
        bool ancoraUno = prossima(uno, a);
        bool ancoraDue = prossima(due, b);
        if (ancoraUno)
            stampa(out, a);
        if (ancoraDue)
            stampa(out, b);
        if ((!ancoraUno && !ancoraDue) || out.dest.errore != 0)
            break;
    }
}

// Pairs of words shorter than COPIA_BREVE, one fixed copy each, while o
// stays below limite; how many pairs it copied. It calls nothing, so that
// its loop keeps everything in registers.
__attribute__((noinline)) static size_t coppieBrevi(const uint16_t *ta, const uint16_t *tb,
                                                    const char *ba, const char *bb, size_t coppie,
                                                    char *&uscita, const char *limite)
{
    char *o = uscita;
    size_t i = 0;
    for (; i < coppie; i++, ta += 2, tb += 2) {
        size_t a = ta[0], la = ta[1] - a, b = tb[0], lb = tb[1] - b;
        if ((la | lb) >= COPIA_BREVE || o > limite)
            break;
        memcpy(o, ba + a, COPIA_BREVE);
        o[la] = '\n';
        o += la + 1;
        memcpy(o, bb + b, COPIA_BREVE);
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
        if (l >= COPIA_BREVE || o > limite)
            break;
        memcpy(o, b + a, COPIA_BREVE);
        o[l] = '\n';
        o += l + 1;
    }
    uscita = o;
    return i;
}

// The turns whose words all lie in regions already classified: of both
// files, or, with b null, of the file a alone once the other is done for
// good.
static void copiaTurni(Scanner &a, Scanner *b, Uscita &out)
{
    size_t turni = (a.r.nConfini - a.r.presi) / 2;
    if (b && (b->r.nConfini - b->r.presi) / 2 < turni)
        turni = (b->r.nConfini - b->r.presi) / 2;
    if (turni == 0)
        return;
    const uint16_t *ta = a.r.confini.data() + a.r.presi;
    const uint16_t *tb = b ? b->r.confini.data() + b->r.presi : nullptr;
    const char *ba = a.f.buf.data() + a.r.base, *bb = b ? b->f.buf.data() + b->r.base : nullptr;
    const char *limite = out.buf.data() + out.buf.size() - RISERVA_USCITA;
    char *o = out.buf.data() + out.usati;
    for (size_t fatti = 0;;) {
        size_t brevi = b ? coppieBrevi(ta, tb, ba, bb, turni - fatti, o, limite)
                         : paroleBrevi(ta, ba, turni - fatti, o, limite);
        ta += 2 * brevi;
        if (b)
            tb += 2 * brevi;
        fatti += brevi;
        if (fatti == turni)
            break;
        // A long word, or the buffer is nearly full.
        o = aggiungi(out, o, ba + ta[0], ta[1] - ta[0]);
        ta += 2;
        if (b) {
            o = aggiungi(out, o, bb + tb[0], tb[1] - tb[0]);
            tb += 2;
        }
        fatti++;
    }
    out.usati = static_cast<size_t>(o - out.buf.data());
    a.r.presi += 2 * turni;
    if (b)
        b->r.presi += 2 * turni;
}

// ---- Output -----------------------------------------------------------------

// Copies n bytes, as COPIA_FISSA of them if there are no more.
static inline void copia(char *d, const char *p, size_t n)
{
    if (n <= COPIA_FISSA)
        memcpy(d, p, COPIA_FISSA);
    else
        memcpy(d, p, n);
}

// Writes a word and its line feed at o, in the buffer of out, emptying the
// buffer first if they and a copy's spill might not fit; where it ends.
static char *aggiungi(Uscita &out, char *o, const char *p, size_t n)
{
    if (static_cast<size_t>(out.buf.data() + out.buf.size() - o) < n + 1 + COPIA_FISSA) {
        out.usati = static_cast<size_t>(o - out.buf.data());
        svuota(out);
        o = out.buf.data();
    }
    copia(o, p, n);
    o[n] = '\n';
    return o + n + 1;
}

inline void stampa(Uscita &out, Parola w)
{
    out.usati =
        static_cast<size_t>(aggiungi(out, out.buf.data() + out.usati, w.p, w.n) - out.buf.data());
}

void scrivi(Uscita &out, const char *p, size_t n)
{
    if (out.usati + n > out.buf.size())
        svuota(out);
    memcpy(out.buf.data() + out.usati, p, n);
    out.usati += n;
}

void svuota(Uscita &out)
{
    if (out.scrittore)
        consegna(*out.scrittore, out, false);
    else
        scriviTutto(out.dest, out.buf.data(), out.usati);
    out.usati = 0;
}

// Output that the caller left non-blocking is waited on until it takes
// more, but only where poll can wait: a pipe, a socket or a terminal. A
// regular file or another device is always "ready", so there a write that
// says to wait has failed.
static bool siPuoAttendere(int fd)
{
    int f = fcntl(fd, F_GETFL);
    struct stat st;
    if (f < 0 || (f & O_NONBLOCK) == 0 || fstat(fd, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd);
}

// Writes that take nothing though poll said ready: so many in a row are a
// device that never will.
constexpr int ATTESE_VANE = 1000;

void scriviTutto(Destinazione &d, const char *p, size_t n)
{
    if (d.errore != 0)
        return;
    for (int vane = 0; n > 0;) {
        ssize_t k = write(d.fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && vane++ < ATTESE_VANE &&
            siPuoAttendere(d.fd)) {
            pollfd pf{d.fd, POLLOUT, 0};
            poll(&pf, 1, -1);
            continue;
        }
        // A device that takes nothing, or says to wait where waiting cannot
        // help, would keep the loop going for ever.
        if (k <= 0) {
            d.errore = k < 0 ? errno : EIO;
            return;
        }
        vane = 0;
        p += k;
        n -= static_cast<size_t>(k);
    }
}

// The last act: storage that reports a failed write only when the file is
// closed (NFS, a FUSE file system that caches writes) reports it here. A
// descriptor that was never open changes nothing, and a close interrupted
// has still closed, so it is not tried again.
void chiudi(Destinazione &d)
{
    if (close(d.fd) != 0 && errno != EBADF && d.errore == 0)
        d.errore = errno;
}

// ---- The writing thread -----------------------------------------------------
//
// The main thread reads both files and interleaves their words into its
// buffer as on one thread; when the buffer is full it copies it into a free
// block and queues the block in `pieni`. The writing thread owns the output:
// it writes each block in turn and returns it to `liberi`. The blocks and
// the rings that pass them are allocated before the thread starts, so the
// main thread waits when all of them are queued, and memory stays flat. A
// failed write ends the process at once, with status 3, even while the main
// thread waits on an input. Blocks that cannot be allocated, or a thread
// that cannot start, leave the run to the main thread alone.

static void metti(Coda &c, Blocco *v)
{
    {
        std::lock_guard<std::mutex> l(c.m);
        c.voci[(c.primo + c.quanti++) % c.posti] = v;
    }
    c.cv.notify_one();
}

static Blocco *prendi(Coda &c)
{
    std::unique_lock<std::mutex> l(c.m);
    c.cv.wait(l, [&] { return c.quanti > 0; });
    Blocco *v = c.voci[c.primo];
    c.primo = (c.primo + 1) % c.posti;
    c.quanti--;
    return v;
}

// Whether the run was made with the writing thread; if not, nothing was
// done, and the caller makes it on one thread.
bool alternaInParallelo(Scanner &uno, Scanner &due, Uscita &out, const Misure &m)
{
    // The main thread's buffer is cut to the blocks' size, never grown.
    size_t dim = m.byteBlocco < BLOCCO_MINIMO ? BLOCCO_MINIMO : m.byteBlocco;
    if (dim > out.buf.size())
        dim = out.buf.size();
    const size_t n = m.blocchi < 1 ? 1 : m.blocchi;
    // Each block is as aligned as malloc's memory, which copiaFuori's
    // streaming stores need.
    const size_t passoBlocchi = (dim + 63) & ~size_t{63};
    Scrittore w{.dest = {.fd = out.dest.fd, .errore = 0},
                .memoria = nuovoBuffer<char>(n <= SIZE_MAX / passoBlocchi ? n * passoBlocchi
                                                                           : SIZE_MAX),
                .blocchi = nuovoBuffer<Blocco>(n),
                .pieni = {},
                .liberi = {}};
    w.pieni.voci = nuovoBuffer<Blocco *>(n);
    w.liberi.voci = nuovoBuffer<Blocco *>(n);
    if (!w.memoria.data() || !w.blocchi.data() || !w.pieni.voci.data() || !w.liberi.voci.data())
        return false;
    w.pieni.posti = w.liberi.posti = n;
    for (size_t i = 0; i < n; i++) {
        w.blocchi[i].dati = w.memoria.data() + i * passoBlocchi;
        metti(w.liberi, &w.blocchi[i]);
    }
    pthread_attr_t attr;
    pthread_t filo;
    if (pthread_attr_init(&attr) != 0)
        return false;
    // Its own small stack: an address-space limit that fits one thread fits two.
    pthread_attr_setstacksize(&attr, PILA_SCRITTORE);
    const bool partito = pthread_create(&filo, &attr, scriviBlocchi, &w) == 0;
    pthread_attr_destroy(&attr);
    if (!partito)
        return false;
    const size_t proprio = out.buf.size();
    svuota(out);
    out.buf.n = dim;
    out.scrittore = &w;
    alterna(uno, due, out);
    consegna(w, out, true);
    pthread_join(filo, nullptr);
    out.buf.n = proprio;
    out.scrittore = nullptr;
    return true;
}

static void *scriviBlocchi(void *arg)
{
    Scrittore &w = *static_cast<Scrittore *>(arg);
    for (;;) {
        Blocco *v = prendi(w.pieni);
        scriviTutto(w.dest, v->dati, v->usati);
        if (w.dest.errore != 0)
            _exit(3);
        if (v->ultimo)
            return nullptr;
        metti(w.liberi, v);
    }
}

// Copies the buffer around the cache: the writing thread then reads it from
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
    Blocco *v = prendi(w.liberi);
    copiaFuori(v->dati, out.buf.data(), out.usati);
    v->usati = out.usati;
    v->ultimo = ultimo;
    out.usati = 0;
    metti(w.pieni, v);
}

// ---- The reference paths ----------------------------------------------------
//
// The scanner and the loop as the rules tell them, the yardstick for the
// fast ones; main never calls them.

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

// A buffer of exactly 65,536 bytes, filled as the words need it.
struct Riferimento {
    Ingresso in;
    Buffer<char> buf;
    size_t inizio, fine;
    bool fermo; // nothing more is read: the input ended or failed, or a word did not fit
};

Riferimento nuovoRiferimento(int fd, size_t pezzo)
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
bool prossimaDiRiferimento(Riferimento &s, Parola &w)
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
static void stampaEsatta(Uscita &out, Parola w)
{
    scrivi(out, w.p, w.n);
    scrivi(out, "\n", 1);
}

void alternaDiRiferimento(Riferimento &uno, Riferimento &due, Uscita &out)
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
