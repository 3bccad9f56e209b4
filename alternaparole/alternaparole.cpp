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
// buffer is written by the main thread itself or, for long inputs into
// anything but a device, handed to a writing thread.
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
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
// The 16-byte vector step: 32-bit ARM's soft-float ABI, as armel's, has no
// NEON registers to pass, and clang enables NEON for a whole file, never
// for one function.
#if defined(__aarch64__) || (defined(__powerpc64__) && defined(__VSX__)) || defined(__s390x__) ||  \
    (defined(__arm__) && defined(__ARM_FP) && (!defined(__clang__) || defined(__ARM_NEON)))
#define CON_VETTORI
#endif
#if defined(CON_VETTORI) && (defined(__aarch64__) || defined(__arm__))
#include <arm_neon.h>
#endif
#if defined(CON_VETTORI) && (defined(__arm__) || defined(__s390x__))
#include <sys/auxv.h>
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
// many past the output position. The window's MARGINE covers the reads, and
// a group's loads at the end of the data (vectors at +0, +1 and +2, or one
// aligned word past it); the output's room check covers the writes, and a
// pair loop stops once fewer than RISERVA_USCITA bytes are left. Listing a
// group's boundaries may write up to SPILL_ELENCO entries past the count.
constexpr size_t COPIA_FISSA = 32;
constexpr size_t COPIA_BREVE = 16;
constexpr size_t MARGINE = GRUPPO + 8;
constexpr size_t RISERVA_USCITA = 64;
constexpr size_t SPILL_ELENCO = GRUPPO;
static_assert(MARGINE >= GRUPPO + 8 && MARGINE >= COPIA_FISSA);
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
// check, in a program that has no exceptions. Buffers are not zero-filled,
// so that a short input touches only the pages it needs.
struct Libera {
    void operator()(void *p) const noexcept { free(p); }
};
template <class T> struct Buffer {
    std::unique_ptr<T[], Libera> p; // null if refused
    size_t n;                       // how many were allocated: 0 if refused
    T *data() const { return p.get(); }
    size_t size() const { return n; }
    T &operator[](size_t i) const { return p[i]; }
};

struct Passo;
struct Uscita;

// Where a scanner's bytes come from.
struct Ingresso {
    int fd;         // -1 for a file that did not open
    size_t pezzo;   // the most that one read brings in
    size_t resta;   // the most still to read: all, but for a file that is also the output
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
    const Passo *passo;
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

// A step: how a region's words are found, eight bytes at a time in a 64-bit
// word on any CPU, or with the vector instructions of one; the steps are
// listed in PASSI, in the order they are preferred. A step classifies a
// region's groups into masks, each group's bit k of byte b standing for its
// byte 8k + b where perParola, and lists them; or it does both in one pass,
// regione. cercaSpazio finds white space a word at a time, and coppie and
// parole copy a region's short words into the output.
struct Passo {
    const char *nome;
    bool (*disponibile)();
    void (*classifica)(const unsigned char *p, size_t gruppi, uint64_t *bordi, uint64_t *candidati);
    bool perParola;
    size_t (*elenca)(const uint64_t *maschere, size_t gruppi, uint16_t *t);
    size_t (*regione)(const unsigned char *p, size_t n, uint64_t *maschere, uint16_t *t,
                      size_t &fine);
    Spazio (*cercaSpazio)(const unsigned char *b, size_t da, size_t lim, bool tutto);
    size_t (*coppie)(const uint16_t *ta, const uint16_t *tb, const char *ba, const char *bb,
                     size_t quante, char *&uscita, const char *limite);
    size_t (*parole)(const uint16_t *t, const char *b, size_t quante, char *&uscita,
                     const char *limite);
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
    size_t capienza; // how much of buf is filled before it is emptied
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
    pthread_mutex_t m;
    pthread_cond_t cv;
    Buffer<Blocco *> voci;
    size_t posti, primo, quanti;
};

struct Scrittore {
    Destinazione dest; // the output's, taken over while the thread runs
    Buffer<char> memoria;
    Buffer<Blocco> blocchi;
    Coda pieni, liberi;
};

static int esegui(int argc, char **argv, Uscita &out);
template <class T> static Buffer<T> nuovoBuffer(size_t n);
static const Passo *passoMigliore();
static Scanner apri(const char *nome, const struct stat &uscita, const Passo *passo, Uscita &out);
static Scanner nuovoScanner(int fd, size_t pezzo, const Passo *passo);
static int apriFile(const char *nome);
static bool stessoFile(const struct stat &a, const struct stat &b);
static bool eTuboDellUscita(const struct stat &in, const struct stat &uscita);
static bool conMemoria(const Scanner &s);
static Ingresso ingresso(int fd, size_t pezzo);
static void allargaTubo(int fd);
static bool conScrittore(int fd);
static void leggiInizio(Scanner &s);
static void alterna(Scanner &uno, Scanner &due, Uscita &out);
static bool alternaInParallelo(Scanner &uno, Scanner &due, Uscita &out, const Misure &m);
static void stampa(Uscita &out, Parola w);
static void scrivi(Uscita &out, const char *p, size_t n);
static void svuota(Uscita &out);
static void scriviPezzo(Destinazione &d, const char *p, size_t n);
static void scriviTutto(Destinazione &d, iovec *v, int nv);
static void chiudi(Destinazione &d);
static void ricarica(Scanner &s);
static void lasciaRegione(Scanner &s);
static bool cercaParola(Scanner &s, Parola &w);
static void copiaTurni(Scanner &a, Scanner *b, Uscita &out);
static char *aggiungi(Uscita &out, char *o, const char *p, size_t n);
static void consegna(Scrittore &w, Uscita &out, bool ultimo);
static void *scriviBlocchi(void *arg);

// ---- main -------------------------------------------------------------------

#ifndef ALTERNAPAROLE_SENZA_MAIN
int main(int argc, char **argv)
{
    // Past the file-size limit a write then fails, as on a full disk, where
    // the signal would end the run with no status of its own.
    signal(SIGXFSZ, SIG_IGN);
    Uscita out{.buf = nuovoBuffer<char>(DIM_USCITA),
               .capienza = DIM_USCITA,
               .usati = 0,
               .dest = {.fd = STDOUT_FILENO, .errore = 0},
               .scrittore = nullptr};
    // Memory is only asked for before the first word is written; refused,
    // it ends the run with the reason.
    int stato = out.buf.data() ? esegui(argc, argv, out) : 4;
    svuota(out);
    if (stato == 4)
        scriviPezzo(out.dest, "memoria esaurita\n", 17);
    chiudi(out.dest);
    return stato == 0 && out.dest.errore != 0 ? 3 : stato;
}
#endif

static int esegui(int argc, char **argv, Uscita &out)
{
    // A lone argument is otherwise too few, so these change nothing that works.
    const char *risposta = nullptr;
    if (argc == 2 && strcmp(argv[1], "--help") == 0)
        risposta = "uso: alternaparole FILE1 FILE2\n"
                   "Stampa le parole dei due file alternandole, una per riga.\n"
                   "  --help     mostra questo aiuto\n"
                   "  --version  mostra la versione\n"
                   "Il manuale: man alternaparole\n";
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
    struct stat uscita {};
    if (fstat(STDOUT_FILENO, &uscita) != 0)
        uscita.st_mode = 0;
    const Passo *passo = passoMigliore();
    Scanner uno = apri(argv[1], uscita, passo, out);
    Scanner due = apri(argv[2], uscita, passo, out);
    if (!conMemoria(uno) || !conMemoria(due))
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

template <class T> static Buffer<T> nuovoBuffer(size_t n)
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
// it reached at the start, or it would never end; the output's own pipe or
// FIFO, as /dev/stdout is in `alternaparole /dev/stdout b | cat`, is not
// read at all, since its bytes are its reader's and its end would never
// come while this run holds it open. What is not a regular file may make a
// read wait, as a terminal or a pipe from `tail -f` does: the words found
// before are written out first, so that they reach their reader as they
// come.
static Scanner apri(const char *nome, const struct stat &uscita, const Passo *passo, Uscita &out)
{
    int fd = apriFile(nome);
    struct stat st;
    const bool visto = fd >= 0 && fstat(fd, &st) == 0;
    const bool eUscita = visto && stessoFile(st, uscita);
    if (visto && eTuboDellUscita(st, uscita)) {
        close(fd);
        fd = -1;
    }
    Scanner s = nuovoScanner(fd, DIM_LETTURA, passo);
    if (fd < 0 || !visto)
        return s;
    if (!S_ISREG(st.st_mode))
        s.in.attesa = &out;
    else if (eUscita)
        s.in.resta = static_cast<size_t>(st.st_size);
    return s;
}

static Ingresso ingresso(int fd, size_t pezzo)
{
    return {.fd = fd, .pezzo = pezzo < 1 ? 1 : pezzo, .resta = SIZE_MAX, .attesa = nullptr};
}

static Scanner nuovoScanner(int fd, size_t pezzo, const Passo *passo)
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
static bool conMemoria(const Scanner &s)
{
    return s.f.buf.data() && s.r.confini.data() && s.r.maschere.data();
}

// Whether fd is worth a writing thread: anything but a device, where
// /dev/null costs nothing to write and a terminal takes little.
static bool conScrittore(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && !S_ISCHR(st.st_mode);
}

// ---- Characters -------------------------------------------------------------

// The two byte tests that every step makes, each in the operations its CPU
// has: ASCII white space, and a byte that may begin a longer white-space
// character.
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

// A longer white-space character is told by its first three bytes:
//   C2 85, C2 A0                       U+0085, U+00A0
//   E1 9A 80, E3 80 80                 U+1680, U+3000
//   E2 80 80..8A, E2 80 A8 A9 AF       U+2000 to U+200A, U+2028, U+2029, U+202F
//   E2 81 9F                           U+205F
// Each sequence has a bit; each byte looks up, by its place, the bits of the
// sequences it may stand in there, and a sequence is there where its bytes
// share its bit.
enum : uint8_t {
    C2_85 = 1,
    C2_A0 = 2,
    E1_9A_80 = 4,
    E3_80_80 = 8,
    E2_80_80_8A = 16,
    E2_80_A8_AF = 32,
    E2_81_9F = 64,
    DUE_BYTE = C2_85 | C2_A0,
    DA_TAB_A_CR = 128, // no sequence's: see conControlli
};

struct Voce {
    uint8_t c, bit;
};
constexpr Voce PRIMI[] = {{0xC2, DUE_BYTE},
                          {0xE1, E1_9A_80},
                          {0xE2, E2_80_80_8A | E2_80_A8_AF | E2_81_9F},
                          {0xE3, E3_80_80}};
constexpr Voce SECONDI[] = {{0x85, C2_85},
                            {0xA0, C2_A0},
                            {0x9A, E1_9A_80},
                            {0x80, E3_80_80 | E2_80_80_8A | E2_80_A8_AF},
                            {0x81, E2_81_9F}};
constexpr Voce TERZI[] = {
    {0x80, E1_9A_80 | E3_80_80 | E2_80_80_8A},
    {0x81, E2_80_80_8A},
    {0x82, E2_80_80_8A},
    {0x83, E2_80_80_8A},
    {0x84, E2_80_80_8A},
    {0x85, E2_80_80_8A},
    {0x86, E2_80_80_8A},
    {0x87, E2_80_80_8A},
    {0x88, E2_80_80_8A},
    {0x89, E2_80_80_8A},
    {0x8A, E2_80_80_8A},
    {0xA8, E2_80_A8_AF},
    {0xA9, E2_80_A8_AF},
    {0xAF, E2_80_A8_AF},
    {0x9F, E2_81_9F},
};

// A byte's bits at one place, by the whole byte: tutti goes to every byte,
// so that the third place lets the two-byte sequences through.
struct Tabella256 {
    uint8_t v[256];
};

template <size_t N> static constexpr Tabella256 perByte(const Voce (&voci)[N], uint8_t tutti)
{
    Tabella256 t{};
    for (unsigned c = 0; c < 256; c++)
        t.v[c] = tutti;
    for (const Voce &v : voci)
        t.v[v.c] |= v.bit;
    return t;
}

// The length of the character whose sequences' bits are b.
static constexpr Tabella256 perBit()
{
    Tabella256 t{};
    for (unsigned b = 1; b < 256; b++)
        t.v[b] = (b & DUE_BYTE) != 0 ? 2 : 3;
    return t;
}

static constexpr Tabella256 BYTE_PRIMI = perByte(PRIMI, 0), BYTE_SECONDI = perByte(SECONDI, 0),
                            BYTE_TERZI = perByte(TERZI, DUE_BYTE), LUNGHEZZE = perBit();

// The length of the white-space character that the bytes c, d and e begin,
// or 0; past the input's end they read as 0, which ends nothing. Looked up
// with no branch, since in most texts a length of 2 and one of 3 come in no
// order that a branch foresees.
static inline int lunghezzaDaTre(unsigned c, unsigned d, unsigned e)
{
    return LUNGHEZZE.v[BYTE_PRIMI.v[c] & BYTE_SECONDI.v[d] & BYTE_TERZI.v[e]];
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
static void leggiInizio(Scanner &s)
{
    if (!s.f.finito)
        riempi(s);
    if (!s.f.finito && s.f.fine < DIM_LETTURA && !attenderebbe(s.in))
        riempi(s);
}

// ---- The instruction-set kernels -------------------------------------------
//
// What each step of the table in "The steps" provides:
// classifica: for each 64-byte group from p, a mask of where its ASCII white
// space begins and ends, and one of the bytes that may begin a longer
// white-space character, each of which is then tested from its three bytes.
// elenca: the positions of the bits set in the masks, as offsets; their count.
// regione: from the bytes of a region to the positions where its words begin
// and end, longer white-space characters and all, in one call.
// cercaSpazio: the first white-space character in [da, lim) of a buffer.
// The tests hold a plain reference for each, and check every step against it.
// The steps: the word-at-a-time step on every CPU; the 16-byte vector step
// on ARM with NEON, 64-bit POWER and s390x with its vector facility; SSE2,
// AVX2 and AVX-512 on x86.

// Eight bytes at a time in a 64-bit word, byte 0 lowest on every CPU. A byte
// b of the word is in [lo, hi] where b + (0x80 - lo) reaches the top bit and
// b + (0x7F - hi) does not; on the low seven bits of each byte no sum
// carries into the next, and the byte's own top bit tells ASCII from the
// rest.
constexpr uint64_t UNI = 0x0101010101010101, ALTI = 0x8080808080808080, BASSI = 0x7F7F7F7F7F7F7F7F;

// Where the CPU has no cheap unaligned load, the compiler would build each
// one byte by byte: there the words are loaded aligned and joined.
#if defined(__riscv) || defined(__mips__) || defined(__sparc__) ||                                 \
    (defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED))
constexpr bool SOLO_ALLINEATI = true;
#define ALLINEATO(p, n) __builtin_assume_aligned(p, n)
#else
constexpr bool SOLO_ALLINEATI = false;
#define ALLINEATO(p, n) (p)
#endif

constexpr bool GRANDE = std::endian::native == std::endian::big;

static inline uint64_t parola(const unsigned char *p)
{
    uint64_t x;
    memcpy(&x, ALLINEATO(p, 8), 8);
    if constexpr (GRANDE)
        x = __builtin_bswap64(x);
    return x;
}

// The two addends that test a byte for [lo, hi], and the test: the top bit
// of each byte whose low seven bits b7 lie there.
struct Limiti {
    uint64_t da, a;
};

static constexpr Limiti limiti(unsigned lo, unsigned hi)
{
    return {(0x80 - lo) * UNI, (0x7F - hi) * UNI};
}

static inline uint64_t tra(uint64_t b7, Limiti l) { return (b7 + l.da) ^ (b7 + l.a); }

// The top bit of each byte whose low seven bits b7 are not v's: b7 ^ v is 0
// only there, and 0x7F (bassi) carries into the top bit from anything else.
static inline uint64_t diverso(uint64_t b7, uint64_t v, uint64_t bassi) { return (b7 ^ v) + bassi; }

// The constants of the byte tests, in registers or on the stack: left as
// constants, the compiler makes each again for every word, where they do
// not all fit in the registers (two instructions each on s390x).
struct Soglie {
    Limiti controlli, e1e3;
    uint64_t spazio, c2, alti, bassi;
};

static inline uint64_t inRegistro(uint64_t v)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

static inline Limiti inRegistro(Limiti l) { return {inRegistro(l.da), inRegistro(l.a)}; }

// An 8 by 8 matrix of bits, a byte a row, turned about its diagonal: bit w
// of byte k becomes bit k of byte w.
static inline uint64_t trasponi(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AA;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCC;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0;
    return x ^ t ^ (t << 28);
}

// The groups of a region that choose how the rest is tested: whether more
// than half of them hold a candidate, from the first of their masks.
constexpr size_t CAMPIONE = 32;

static inline size_t campione(size_t gruppi) { return gruppi < CAMPIONE ? gruppi : CAMPIONE; }

static inline bool piuDellaMeta(const uint64_t *candidati, size_t gruppi)
{
    size_t pieni = 0;
    for (size_t j = 0; j < gruppi; j++)
        pieni += candidati[j] != 0;
    return 2 * pieni > gruppi;
}

// The boundaries of a group's white space sp: each byte that differs from
// the one before it. prec is the last bit of the group before, 1 before a
// region, as if white space came first.
static inline uint64_t bordiDi(uint64_t sp, uint64_t &prec)
{
    const uint64_t m = sp ^ (sp << 1 | prec);
    prec = sp >> 63;
    return m;
}

// A group's two masks, word k's top bits in bit k of each byte: tab to
// carriage return and the blank, then C2 and E1 to E3. The latter are
// tested in every word (SEMPRE), or only in words that hold a byte of 0x80
// or above, which most words of most texts do not; where many do, as in
// prose full of ’ “ ” — …, that branch mispredicts.
template <bool SEMPRE>
__attribute__((always_inline)) static inline void
gruppoPortabile(const unsigned char *p, const unsigned char *a, unsigned s, uint64_t &w,
                const Soglie &t, uint64_t &sp, uint64_t &c)
{
    uint64_t altro = 0; // what is not white space
    c = 0;
    // Unrolled, so that the words are tested side by side; by four where
    // fewer registers would leave the constants on the stack.
#if defined(__x86_64__)
#pragma GCC unroll 8
#else
#pragma GCC unroll 4
#endif
    for (unsigned k = 0, i = 0; i < GRUPPO; k++, i += 8) {
        uint64_t x;
        if (SOLO_ALLINEATI) {
            const uint64_t dopo = parola(a + i + 8);
            x = w >> s | dopo << (63 - s) << 1;
            w = dopo;
        } else {
            x = parola(p + i);
        }
        const uint64_t b7 = x & t.bassi, alto = x & t.alti;
        // The two tests of a pair never both hold, so one XOR joins them: its
        // top bit is clear just where b7 is one of the two. Bytes of 0x80 and
        // above pass the ASCII tests by their low seven bits alone: alto
        // rules them out there, and the second pair is for them.
        const uint64_t nonAscii = tra(b7, t.controlli) ^ diverso(b7, t.spazio, t.bassi);
        altro = altro >> 1 | ((nonAscii & t.alti) | alto);
        if (SEMPRE || alto != 0) {
            const uint64_t nonPrimo = tra(b7, t.e1e3) ^ diverso(b7, t.c2, t.bassi);
            const uint64_t primo = (nonPrimo & alto) ^ alto;
            // Shifted in at every word where every word comes here, with no
            // count of the word to keep; elsewhere put in place, so that the
            // words that skip this leave c alone.
            if (SEMPRE)
                c = c >> 1 | primo;
            else
                c |= primo >> (7 - k);
        }
        // Each word's tests end here: hoisted above the next words', as the
        // compiler would, they spill to the stack; on x86-64 the masks must
        // be made here too, or the words stay on the stack.
#if defined(__GNUC__) && defined(__x86_64__)
        __asm__("" : "+r"(altro), "+r"(c) : : "memory");
#elif defined(__GNUC__)
        __asm__("" ::: "memory");
#endif
    }
    sp = ~altro;
}

// Groups [j, fine) of a region, from p and a. Every word is tested in a
// group that follows one with a candidate, and in every group (TUTTI) where
// more than half of a region's first groups held one, as in prose: there
// the test of a word mispredicts, and the test of a group would too.
template <bool TUTTI>
__attribute__((always_inline)) static inline void
gruppiPortabili(const unsigned char *&p, const unsigned char *&a, unsigned s, uint64_t &w,
                const Soglie &t, uint64_t &c, uint64_t &prec, size_t j, size_t fine,
                uint64_t *bordi, uint64_t *candidati)
{
    for (; j < fine; j++, p += GRUPPO, a += GRUPPO) {
        uint64_t sp;
        if (TUTTI || c != 0)
            gruppoPortabile<true>(p, a, s, w, t, sp, c);
        else
            gruppoPortabile<false>(p, a, s, w, t, sp, c);
        // Bit k of byte b is the group's byte 8k + b: turned, the white space
        // is in the bytes' order. The candidates stay as they are, since
        // finding a few of their bits costs less than turning every mask.
        bordi[j] = bordiDi(trasponi(sp), prec);
        candidati[j] = c;
    }
}

static void classificaPortabile(const unsigned char *p, size_t gruppi, uint64_t *bordi,
                                uint64_t *candidati)
{
    // Aligned loads begin up to seven bytes before p, and each word joins
    // two of them; shifted by 63 - s and then by 1, the second gives nothing
    // where s is 0.
    const unsigned s = SOLO_ALLINEATI ? 8 * (reinterpret_cast<uintptr_t>(p) % 8) : 0;
    const unsigned char *a = p - s / 8;
    uint64_t w = parola(a);
    const Soglie t = {inRegistro(limiti('\t', '\r')),
                      inRegistro(limiti(0xE1 & 0x7F, 0xE3 & 0x7F)),
                      inRegistro(' ' * UNI),
                      inRegistro((0xC2 & 0x7F) * UNI),
                      inRegistro(ALTI),
                      inRegistro(BASSI)};
    const size_t k = campione(gruppi);
    uint64_t c = 0, prec = 1;
    gruppiPortabili<false>(p, a, s, w, t, c, prec, 0, k, bordi, candidati);
    if (piuDellaMeta(candidati, k))
        gruppiPortabili<true>(p, a, s, w, t, c, prec, k, gruppi, bordi, candidati);
    else
        gruppiPortabili<false>(p, a, s, w, t, c, prec, k, gruppi, bordi, candidati);
}

// The positions of group j that lie within the first n bytes.
static inline uint64_t validiFino(size_t n, size_t j)
{
    return n - GRUPPO * j >= GRUPPO ? ~uint64_t{0} : (uint64_t{1} << (n - GRUPPO * j)) - 1;
}

// The lowest bit set in x, which is not 0. 32-bit x86 and ARM would call a
// library function for a 64-bit word, and so would RISC-V without its bit
// instructions for any word: there the lowest bit, multiplied by a de Bruijn
// sequence, has a number of its own in the top six bits.
#if defined(__riscv) && !defined(__riscv_zbb)
constexpr uint64_t DE_BRUIJN = 0x03F79D71B4CB0A89;

struct Posti64 {
    uint8_t n[64];
};

static constexpr Posti64 postiDeBruijn()
{
    Posti64 t{};
    for (unsigned i = 0; i < 64; i++)
        t.n[(DE_BRUIJN << i) >> 58] = static_cast<uint8_t>(i);
    return t;
}

static constexpr Posti64 POSTI = postiDeBruijn();
#endif

static inline unsigned primoBit(uint64_t x)
{
#if defined(__i386__) || defined(__arm__)
    const auto basso = static_cast<uint32_t>(x);
    return basso != 0 ? static_cast<unsigned>(__builtin_ctz(basso))
                      : 32 + static_cast<unsigned>(__builtin_ctz(static_cast<uint32_t>(x >> 32)));
#elif defined(__riscv) && !defined(__riscv_zbb)
    return POSTI.n[((x & (~x + 1)) * DE_BRUIJN) >> 58];
#else
    return static_cast<unsigned>(__builtin_ctzll(x));
#endif
}

// Marks the longer white-space characters whose first bytes are among the
// candidates of group j: bit i is the group's byte i, or, from the
// word-at-a-time step (PER_PAROLA), bit 8b + k is its byte 8k + b.
template <bool PER_PAROLA>
static inline void provaGruppo(const unsigned char *p, size_t j, size_t gruppi, uint64_t *bordi,
                               uint64_t cand, size_t &fine)
{
    for (; cand != 0; cand &= cand - 1) {
        const unsigned posto = primoBit(cand), i = PER_PAROLA ? 8 * (posto % 8) + posto / 8 : posto;
        size_t pos = GRUPPO * j + i;
        int l = lunghezzaDaTre(p[pos], p[pos + 1], p[pos + 2]);
        if (l > 0) {
            // Its bytes are no ASCII white space, so marking them as white
            // space turns two boundaries alone: at its first byte and at the
            // byte after it.
            const size_t dopo = pos + static_cast<size_t>(l);
            bordi[j] ^= uint64_t{1} << i;
            if (dopo < GRUPPO * gruppi)
                bordi[dopo / GRUPPO] ^= uint64_t{1} << (dopo % GRUPPO);
            if (dopo > fine)
                fine = dopo;
        }
    }
}

// Marks the longer white-space characters among the candidates in the
// boundaries of the n bytes from p; where the last character begun before n
// ends, if past it. Where few groups hold a candidate, as in most texts, a
// fourth of them, those groups are listed first, in t, so that no branch
// taken in some groups and not in others mispredicts; where more than half
// of the last 32 do, as in prose, each group is tested in place, which takes
// fewer instructions. (The SSE2 step filters all but a region's first
// groups.)
template <bool PER_PAROLA = false>
static size_t provaCandidati(const unsigned char *p, size_t n, size_t gruppi, uint64_t *bordi,
                             uint64_t *candidati, uint16_t *t)
{
    const uint64_t validi = validiFino(n, gruppi - 1);
    candidati[gruppi - 1] &= PER_PAROLA ? trasponi(validi) : validi;
    const size_t ultimi = campione(gruppi);
    size_t fine = n;
    if (piuDellaMeta(candidati + gruppi - ultimi, ultimi)) {
        for (size_t j = 0; j < gruppi; j++)
            provaGruppo<PER_PAROLA>(p, j, gruppi, bordi, candidati[j], fine);
    } else {
        size_t conCandidati = 0;
        for (size_t j = 0; j < gruppi; j++) {
            t[conCandidati] = static_cast<uint16_t>(j);
            conCandidati += candidati[j] != 0;
        }
        for (size_t k = 0; k < conCandidati; k++)
            provaGruppo<PER_PAROLA>(p, t[k], gruppi, bordi, candidati[t[k]], fine);
    }
    bordi[gruppi - 1] &= validi;
    return fine;
}

// Eight bits at a time through a table, each eight stored where the ones
// before them end; up to eight entries past the count are written too. The
// eights are read from the masks in memory, and counted through a table:
// taken apart in registers, each would cost a move and a shift more.
struct alignas(16) Posizioni {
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

struct Conti {
    uint8_t n[256];
};

static constexpr Conti tabellaConti()
{
    Conti c{};
    for (unsigned m = 0; m < 256; m++)
        c.n[m] = static_cast<uint8_t>(std::popcount(m));
    return c;
}

static constexpr Posizioni POSIZIONI = tabellaPosizioni();
static constexpr Conti CONTI = tabellaConti();

// The eight bits i of a mask, from its bytes in memory.
static inline unsigned ottetto(const unsigned char *m, unsigned i) { return m[GRANDE ? 7 - i : i]; }

// Four 16-bit offsets in a word: adding to all four at once carries from
// none into the next, since every offset stays below 65,536.
constexpr uint64_t QUATTRO = 0x0001000100010001;

// Where unaligned stores are dear, the compiler would build a 64-bit store
// to the list byte by byte: there the four entries go as 16-bit stores.
static inline void quattro(uint16_t *t, uint64_t v)
{
    if constexpr (SOLO_ALLINEATI) {
        for (unsigned k = 0; k < 4; k++)
            t[k] = static_cast<uint16_t>(v >> (GRANDE ? 48 - 16 * k : 16 * k));
    } else {
        memcpy(t, &v, 8);
    }
}

static size_t elencaPortabile(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    const uint16_t *const t0 = t;
    // The step from one eight to the next, and the table's address, hidden
    // from the compiler: otherwise it builds a constant for each eight of a
    // group, and where an address must be in a register (all but x86), it
    // makes the table's again for each eight, three instructions an eight on
    // s390x.
    const uint64_t otto = inRegistro(8 * QUATTRO);
    const Posizioni *tab = &POSIZIONI;
#if defined(__GNUC__) && !defined(__x86_64__) && !defined(__i386__)
    __asm__("" : "+r"(tab));
#endif
    uint64_t base = 0;
    for (size_t j = 0; j < gruppi; j++) {
        const auto *m = reinterpret_cast<const unsigned char *>(maschere + j);
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; i++, base += otto) {
            const unsigned o = ottetto(m, i);
            const auto *q = static_cast<const uint16_t *>(ALLINEATO(tab->pos[o], 16));
            uint64_t a, b;
            memcpy(&a, q, 8);
            memcpy(&b, q + 4, 8);
            a += base;
            b += base;
            quattro(t, a);
            // Eights of more than four boundaries are rare: a branch on them
            // costs less than four more stores each.
            if (!SOLO_ALLINEATI || CONTI.n[o] > 4)
                quattro(t + 4, b);
            t += CONTI.n[o];
        }
    }
    return static_cast<size_t>(t - t0);
}

static Spazio cercaSpazioScalare(const unsigned char *b, size_t da, size_t lim, bool tutto)
{
    for (size_t pos = da; pos < lim; pos++)
        if (int l = lunghezzaSpazio(b + pos, lim - pos, tutto))
            return {pos, l};
    return {lim, 0};
}

#if defined(CON_VETTORI) || defined(__x86_64__) || defined(__i386__)
// 16-byte vectors, written once in generic vectors: NEON on ARM, VSX on
// 64-bit POWER, the vector facility on s390x, for the step of the CPUs that
// have no wider step of their own; and SSE2 on x86, for the listing alone.
// 32-bit ARM and s390x choose the step at run time, since neither CPU's
// baseline promises the vectors, and so does 32-bit x86. The plain
// reference is the word-at-a-time step above: the same two masks, bit i for
// byte i, and the same listing.
//
// The vocabulary, per CPU: a load, and the 64-bit mask of a group's four
// compares; the tests and the listing are the same for all.
#if defined(__arm__) && !defined(__clang__)
#define CON_VETTORE __attribute__((target("fpu=neon")))
#elif defined(__s390x__)
#define CON_VETTORE __attribute__((target("arch=z13")))
#elif defined(__i386__)
#define CON_VETTORE __attribute__((target("sse2")))
#else
#define CON_VETTORE
#endif
#define VETTORI CON_VETTORE __attribute__((always_inline))
typedef unsigned char Vettore __attribute__((vector_size(16)));
typedef uint16_t Posti __attribute__((vector_size(16)));

// The listing, in elencaPortabile's way, with each eight's entries added to
// and stored as one vector. Every eight stores all eight entries, as the
// portable listing does where unaligned stores are cheap. Each eight's bits
// are counted by POPCNT where x86 has it, since the table's load lies on the
// path from one eight's store to the next. ottetto is written out, for
// s390x inlines no function without the target attribute into one with it;
// inlined, this takes the encoding of its caller, as AVX2 code is.
// Each row of the table is 16-byte aligned; clang's UBSan cannot build its
// check of that assumption, so clang loads the row as it would any other.
#if defined(__clang__)
#define RIGA_ALLINEATA(p) (p)
#else
#define RIGA_ALLINEATA(p) __builtin_assume_aligned(p, 16)
#endif

template <bool POPCNT>
VETTORI static inline size_t elencaOtto(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    const uint16_t *const t0 = t;
    const Posizioni *tab = &POSIZIONI;
#if !defined(__x86_64__) && !defined(__i386__)
    // Where an address must be in a register, the table's is made once.
    __asm__("" : "+r"(tab));
#endif
    static const Posti OTTO = {8, 8, 8, 8, 8, 8, 8, 8};
#if defined(__s390x__)
    // Read through a hidden address, so that each eight adds the increment
    // once: s390x would make each eight's base anew from constants.
    const Posti *incremento = &OTTO;
    __asm__("" : "+r"(incremento));
    const Posti otto = *incremento;
#else
    const Posti otto = OTTO;
#endif
    Posti base = {};
    for (size_t j = 0; j < gruppi; j++) {
        const auto *m = reinterpret_cast<const unsigned char *>(maschere + j);
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; i++, base += otto) {
            const unsigned o = m[GRANDE ? 7 - i : i];
            Posti v;
            __builtin_memcpy(&v, RIGA_ALLINEATA(tab->pos[o]), 16);
            v += base;
            __builtin_memcpy(t, &v, 16);
            t += POPCNT ? static_cast<unsigned>(std::popcount(o)) : CONTI.n[o];
        }
    }
    return static_cast<size_t>(t - t0);
}
#endif

#if defined(CON_VETTORI)
#if defined(__clang__) && defined(__powerpc64__)
// With AltiVec on, clang gives a compare AltiVec's bool type, which it
// warns of casting back.
#pragma clang diagnostic ignored "-Wdeprecated-altivec-src-compat"
#endif

// The copies here are the compiler's own: under _FORTIFY_SOURCE, memcpy is
// the C library's inline wrapper, built without the target above, which
// s390x refuses to inline into a function with it.
VETTORI static inline Vettore caricaVettore(const unsigned char *p)
{
    Vettore v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

// The mask of the bytes that four compares' 64 bytes leave 0, the others
// being 0xFF: each such byte keeps its own bit of eight, then three rounds
// join the bits of neighbouring bytes until eight bytes hold the 64. On ARM
// each round is NEON's pairwise addition; elsewhere each joins each even
// byte to the odd byte after it, two vectors at a time, and the last round
// puts the eight in the order that makes them one 64-bit word.
VETTORI static inline uint64_t mascheraVettori(Vettore a, Vettore b, Vettore c, Vettore d)
{
    const Vettore pesi = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    a = pesi & ~a, b = pesi & ~b, c = pesi & ~c, d = pesi & ~d;
#if defined(__aarch64__)
    uint8x16_t s = vpaddq_u8(vpaddq_u8(uint8x16_t(a), uint8x16_t(b)),
                             vpaddq_u8(uint8x16_t(c), uint8x16_t(d)));
    s = vpaddq_u8(s, s);
    return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
#elif defined(__arm__)
    const uint8x16_t na = uint8x16_t(a), nb = uint8x16_t(b), nc = uint8x16_t(c), nd = uint8x16_t(d);
    const uint8x8_t ab = vpadd_u8(vpadd_u8(vget_low_u8(na), vget_high_u8(na)),
                                  vpadd_u8(vget_low_u8(nb), vget_high_u8(nb)));
    const uint8x8_t cd = vpadd_u8(vpadd_u8(vget_low_u8(nc), vget_high_u8(nc)),
                                  vpadd_u8(vget_low_u8(nd), vget_high_u8(nd)));
    return vget_lane_u64(vreinterpret_u64_u8(vpadd_u8(ab, cd)), 0);
#else
#define PARI 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30
#define DISPARI 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31
    const Vettore ab = __builtin_shufflevector(a, b, PARI) | __builtin_shufflevector(a, b, DISPARI);
    const Vettore cd = __builtin_shufflevector(c, d, PARI) | __builtin_shufflevector(c, d, DISPARI);
    const Vettore q =
        __builtin_shufflevector(ab, cd, PARI) | __builtin_shufflevector(ab, cd, DISPARI);
    Vettore m;
    if constexpr (GRANDE)
        m = __builtin_shufflevector(q, q, 14, 12, 10, 8, 6, 4, 2, 0, 14, 12, 10, 8, 6, 4, 2, 0) |
            __builtin_shufflevector(q, q, 15, 13, 11, 9, 7, 5, 3, 1, 15, 13, 11, 9, 7, 5, 3, 1);
    else
        m = __builtin_shufflevector(q, q, PARI) | __builtin_shufflevector(q, q, DISPARI);
#undef PARI
#undef DISPARI
    uint64_t x;
    __builtin_memcpy(&x, &m, 8);
    return x;
#endif
}

// What is not white space, and what cannot begin a longer white-space
// character, of which the masks are made: s390x compares unsigned bytes
// only by "greater than", which these take alone.
VETTORI static inline Vettore nonSpazio(Vettore v)
{
    return Vettore(v - '\t' > 4) & Vettore(v != ' ');
}

VETTORI static inline Vettore nonPrimo(Vettore v)
{
    return Vettore(v - 0xE1 > 2) & Vettore(v != 0xC2);
}

static void CON_VETTORE classificaVettori(const unsigned char *p, size_t gruppi, uint64_t *bordi,
                                          uint64_t *candidati)
{
    uint64_t prec = 1;
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        const Vettore v0 = caricaVettore(p), v1 = caricaVettore(p + 16), v2 = caricaVettore(p + 32),
                      v3 = caricaVettore(p + 48);
        // bordiDi, written out: s390x inlines no function without the
        // target attribute into one with it.
        const uint64_t sp =
            mascheraVettori(nonSpazio(v0), nonSpazio(v1), nonSpazio(v2), nonSpazio(v3));
        bordi[j] = sp ^ (sp << 1 | prec);
        prec = sp >> 63;
        candidati[j] = mascheraVettori(nonPrimo(v0), nonPrimo(v1), nonPrimo(v2), nonPrimo(v3));
    }
}

static size_t CON_VETTORE elencaVettori(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    return elencaOtto<false>(maschere, gruppi, t);
}

// Whether this CPU has the vectors.
static bool conVettori()
{
#if defined(__arm__) && !defined(__ARM_NEON)
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#elif defined(__s390x__) && !defined(__VEC__)
    return (getauxval(AT_HWCAP) & HWCAP_S390_VX) != 0;
#else
    return true;
#endif
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// On 32-bit x86 the SSE2 and AVX2 steps are chosen at run time, as all
// are on x86-64, so their functions carry the target themselves.
#define SSE2 __attribute__((target("sse2")))

// The bytes from da to da + quanti: moved so that da + quanti is the
// highest signed byte, they are those above 0x7E - quanti, in one compare.
// Its result takes the place of the moved bytes: the two-operand encoding
// then copies no constant for it.
SSE2 static inline __m128i traSse2(__m128i v, int da, int quanti)
{
    return _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x7F - da - quanti))),
                          _mm_set1_epi8(static_cast<char>(0x7E - quanti)));
}

SSE2 static inline __m128i ugualeSse2(__m128i v, int c)
{
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}

SSE2 static inline __m128i spazioSse2(__m128i v)
{
    return _mm_or_si128(ugualeSse2(v, ' '), traSse2(v, '\t', 4));
}

// How the bytes that may begin a longer white-space character are filtered
// by the bytes after them: not at all, by the third byte after E1 to E3
// alone, or by that and the second byte after C2.
enum class Filtro { nessuno, terzo, tutti };

// Whether each byte after C2 is one that a white-space character can have
// there: 80, 81, 84, 85, A0, A1, A4 or A5 (85 or A0, by one test).
SSE2 static inline __m128i secondoSse2(__m128i v1)
{
    return ugualeSse2(_mm_or_si128(v1, _mm_set1_epi8(0x25)), 0xA5);
}

// The bytes that may begin a longer white-space character, filtered as F
// says. The third byte after E1 to E3 must not be one of 8B to 9E and A3 to
// A6, the bytes b of 80 to BF for which (b + 0x35) & 0x34 is 0, 4 or 16
// (outside 80 to BF, the test may fall either way: such a byte ends no
// white-space character). That keeps the scalar test off prose's – — ‘ ’ “
// ” …, which are E2 80 followed by 93, 94, 98, 99, 9C, 9D and A6, and keeps
// every third byte of a white-space character (80 to 8A, 9F, A8, A9 and
// AF); it was found by a search over the tests of two operations and a
// compare. It reads two bytes past the group.
template <Filtro F> SSE2 static inline __m128i capiSse2(const unsigned char *q, __m128i v)
{
    const __m128i c2 = ugualeSse2(v, 0xC2), e = traSse2(v, 0xE1, 2);
    if (F == Filtro::nessuno)
        return _mm_or_si128(c2, e);
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 2));
    const __m128i tenuto =
        _mm_cmpgt_epi8(_mm_and_si128(_mm_add_epi8(v2, _mm_set1_epi8(0x35)), _mm_set1_epi8(0x34)),
                       _mm_set1_epi8(0x10));
    const __m128i lunghi = _mm_and_si128(tenuto, e);
    if (F == Filtro::terzo)
        return _mm_or_si128(c2, lunghi);
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
    return _mm_or_si128(_mm_and_si128(c2, secondoSse2(v1)), lunghi);
}

// Each half of a mask on its own, as 32-bit x86 has no wider register.
template <Filtro F>
SSE2 static void gruppiSse2(const unsigned char *p, size_t da, size_t a, uint64_t *bordi,
                            uint64_t *candidati, uint64_t &prec)
{
    p += GRUPPO * da;
    for (size_t j = da; j < a; j++, p += GRUPPO) {
        uint32_t sp[2], c[2];
#pragma GCC unroll 2
        for (unsigned h = 0; h < 2; h++) {
            const unsigned char *q = p + 32 * h;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16));
            sp[h] = static_cast<uint32_t>(_mm_movemask_epi8(spazioSse2(v))) |
                    static_cast<uint32_t>(_mm_movemask_epi8(spazioSse2(w))) << 16;
            c[h] = static_cast<uint32_t>(_mm_movemask_epi8(capiSse2<F>(q, v))) |
                   static_cast<uint32_t>(_mm_movemask_epi8(capiSse2<F>(q + 16, w))) << 16;
        }
        bordi[j] = bordiDi(uint64_t{sp[1]} << 32 | sp[0], prec);
        candidati[j] = uint64_t{c[1]} << 32 | c[0];
    }
}

// Whether more than one in 256 of the n bytes from p is a C2 that the byte
// after it rules out, as in the « » ° of French or Italian. Fewer cost less
// in the scalar test than testing the byte after every C2 would. The bytes
// of the count cannot overflow: n is at most a sample's 2,048 bytes.
static_assert(CAMPIONE * GRUPPO / 16 < 256);
SSE2 static bool moltiC2Esclusi(const unsigned char *p, size_t n)
{
    __m128i conta = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        conta = _mm_sub_epi8(conta, _mm_andnot_si128(secondoSse2(v1), ugualeSse2(v, 0xC2)));
    }
    const __m128i somme = _mm_sad_epu8(conta, _mm_setzero_si128());
    const auto esclusi = static_cast<size_t>(_mm_cvtsi128_si32(somme)) +
                         static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(somme, 8)));
    return 256 * esclusi > n;
}

// Filtering costs more than the scalar test where candidates are few, as
// in most texts; the first groups of a region choose for the rest.
SSE2 static void classificaSse2(const unsigned char *p, size_t gruppi, uint64_t *bordi,
                                uint64_t *candidati)
{
    const size_t k = campione(gruppi);
    uint64_t prec = 1;
    gruppiSse2<Filtro::nessuno>(p, 0, k, bordi, candidati, prec);
    if (!piuDellaMeta(candidati, k))
        gruppiSse2<Filtro::nessuno>(p, k, gruppi, bordi, candidati, prec);
    else if (moltiC2Esclusi(p, GRUPPO * k))
        gruppiSse2<Filtro::tutti>(p, k, gruppi, bordi, candidati, prec);
    else
        gruppiSse2<Filtro::terzo>(p, k, gruppi, bordi, candidati, prec);
}

__attribute__((target("sse2,popcnt"))) static size_t elencaConPopcnt(const uint64_t *maschere,
                                                                     size_t gruppi, uint16_t *t)
{
    return elencaOtto<true>(maschere, gruppi, t);
}

SSE2 static size_t elencaConTabella(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    return elencaOtto<false>(maschere, gruppi, t);
}

SSE2 static size_t elencaSse2(const uint64_t *maschere, size_t gruppi, uint16_t *t)
{
    return __builtin_cpu_supports("popcnt") ? elencaConPopcnt(maschere, gruppi, t)
                                            : elencaConTabella(maschere, gruppi, t);
}

// Marks ASCII white space and every byte of 0x80 and above, and checks the
// latter exactly. Only words that cross the end of a region come here, so
// SSE2 serves every x86 step.
SSE2 static Spazio cercaSpazioSse2(const unsigned char *b, size_t da, size_t lim, bool tutto)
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

#if defined(__x86_64__) || defined(__i386__)
// The one-pass steps look the sequences up at once for all the positions
// of a group, through loads at +0, +1 and +2. With AVX2 a byte looks up its
// two nibbles apart, and has the bits they share: exact, since each bit's
// bytes at each place are all the pairs of a set of high nibbles and a set
// of low ones (80 to 8A is the high nibble 8 with the low ones 0 to A). The
// starts of two- and three-byte characters then mark their bytes; those
// that run past a group's end are carried into the next.

// The bits of the characters of a group, from the starts of its two- and
// three-byte ones and what the group before carried.
static inline uint64_t marcaLunghi(uint64_t due, uint64_t tre, uint64_t &pendente)
{
    const uint64_t m = due | due << 1 | tre | tre << 1 | tre << 2 | pendente;
    pendente = due >> 63 | tre >> 62 | tre >> 63;
    return m;
}

// Past n lie only the ends of characters begun before it: where the last
// ends, from the last group's mask and what it carried.
static inline size_t fineDopo(size_t n, size_t gruppi, uint64_t ultimo, uint64_t pendente)
{
    const size_t k = n - GRUPPO * (gruppi - 1);
    const uint64_t oltre = k < GRUPPO ? ultimo >> k | pendente << (GRUPPO - k) : pendente;
    return n + static_cast<size_t>(__builtin_ctzll(~oltre));
}

// A byte's bits by its two nibbles.
struct Nibble {
    alignas(16) uint8_t alto[16];
    alignas(16) uint8_t basso[16];
};

template <size_t N> static constexpr Nibble perNibble(const Voce (&voci)[N])
{
    Nibble t{};
    for (const Voce &v : voci) {
        t.alto[v.c >> 4] |= v.bit;
        t.basso[v.c & 15] |= v.bit;
    }
    return t;
}

// The first bytes' table also tells tab to carriage return, by its spare
// bit: the high nibble 0 with the low ones 9 to D.
static constexpr Nibble conControlli(Nibble t)
{
    t.alto[0] |= DA_TAB_A_CR;
    for (unsigned c = '\t'; c <= '\r'; c++)
        t.basso[c] |= DA_TAB_A_CR;
    return t;
}

static constexpr Nibble NIBBLE_PRIMI = conControlli(perNibble(PRIMI)),
                        NIBBLE_SECONDI = perNibble(SECONDI), NIBBLE_TERZI = perNibble(TERZI);

#define AVX2 __attribute__((target("avx2")))

AVX2 static inline __m256i tabellaAvx2(const uint8_t *t)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t)));
}

AVX2 static inline __m256i bitAvx2(__m256i v, __m256i alto, __m256i basso, __m256i bassi4)
{
    const __m256i h = _mm256_and_si256(_mm256_srli_epi16(v, 4), bassi4);
    return _mm256_and_si256(_mm256_shuffle_epi8(alto, h),
                            _mm256_shuffle_epi8(basso, _mm256_and_si256(v, bassi4)));
}

// A byte is not 0 where adding 0x7F, saturated, reaches its top bit.
AVX2 static inline uint64_t nonNulliAvx2(__m256i v)
{
    return uint64_t{
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(v, _mm256_set1_epi8(0x7F))))};
}

// The AVX2 step's tables, and what a region's groups carry from one to the
// next.
struct TabelleAvx2 {
    __m256i a0, b0, a1, b1, a2, b2, bassi4, due, spazio, capi;
};
struct Riporto {
    uint64_t pendente, lunghi, prec;
};

// A group's boundaries of ASCII white space, and the bytes that may begin a
// longer character, for the scalar test.
AVX2 static inline void capiAvx2(const unsigned char *p, const TabelleAvx2 &c, uint64_t &prec,
                                 uint64_t &bordi, uint64_t &candidati)
{
    uint64_t sp = 0, ca = 0;
#pragma GCC unroll 2
    for (unsigned h = 0; h < 2; h++) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * h));
        const __m256i a = bitAvx2(v, c.a0, c.b0, c.bassi4);
        sp |= uint64_t{static_cast<uint32_t>(
                  _mm256_movemask_epi8(_mm256_or_si256(a, _mm256_cmpeq_epi8(v, c.spazio))))}
              << (32 * h);
        ca |= nonNulliAvx2(_mm256_and_si256(a, c.capi)) << (32 * h);
    }
    bordi = bordiDi(sp, prec);
    candidati = ca;
}

// The mask of one group's boundaries, 32 bytes at a time, with every
// candidate looked up in full; validi marks the group's bytes that lie in
// the region.
AVX2 __attribute__((always_inline)) static inline uint64_t
gruppoAvx2(const unsigned char *p, uint64_t validi, const TabelleAvx2 &c, Riporto &r)
{
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i a = bitAvx2(v0, c.a0, c.b0, c.bassi4), aw = bitAvx2(w0, c.a0, c.b0, c.bassi4);
    const uint64_t ascii =
        uint64_t{static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(a, _mm256_cmpeq_epi8(v0, c.spazio))))} |
        uint64_t{static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(aw, _mm256_cmpeq_epi8(w0, c.spazio))))}
            << 32;
    uint64_t d = 0, e = 0;
#pragma GCC unroll 2
    for (unsigned h = 0; h < 2; h++) {
        const unsigned char *q = p + 32 * h;
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 2));
        const __m256i ab = _mm256_and_si256(h ? aw : a, bitAvx2(v1, c.a1, c.b1, c.bassi4));
        d |= nonNulliAvx2(_mm256_and_si256(ab, c.due)) << (32 * h);
        e |= nonNulliAvx2(_mm256_and_si256(ab, bitAvx2(v2, c.a2, c.b2, c.bassi4))) << (32 * h);
    }
    r.lunghi = marcaLunghi(d & validi, e & validi, r.pendente);
    const uint64_t sp = ascii | r.lunghi;
    return bordiDi(sp, r.prec) & validi;
}

// Two passes: the region's masks first, then their listing, which costs
// less apart than in one loop with the masks; it is inlined here rather
// than called from the SSE2 step, so that it is encoded as AVX2 code is.
// Where candidates are few, as in most texts, the scalar test costs less
// than the lookups of every group's second and third bytes; where more
// than half of a region's first 32 groups hold one, as in prose full of
// ’ “ ” — …, every group is looked up in full.
__attribute__((target("avx2,popcnt"))) static size_t
regioneAvx2(const unsigned char *p, size_t n, uint64_t *maschere, uint16_t *t, size_t &fine)
{
    const TabelleAvx2 c = {tabellaAvx2(NIBBLE_PRIMI.alto),
                           tabellaAvx2(NIBBLE_PRIMI.basso),
                           tabellaAvx2(NIBBLE_SECONDI.alto),
                           tabellaAvx2(NIBBLE_SECONDI.basso),
                           tabellaAvx2(NIBBLE_TERZI.alto),
                           tabellaAvx2(NIBBLE_TERZI.basso),
                           _mm256_set1_epi8(0x0F),
                           _mm256_set1_epi8(DUE_BYTE),
                           _mm256_set1_epi8(' '),
                           _mm256_set1_epi8(static_cast<char>(~DA_TAB_A_CR))};
    const size_t gruppi = (n + GRUPPO - 1) / GRUPPO;
    const size_t k = campione(gruppi);
    uint64_t *bordi = maschere, *candidati = maschere + gruppi, prec = 1;
    size_t j = 0;
    for (; j < k; j++)
        capiAvx2(p + GRUPPO * j, c, prec, bordi[j], candidati[j]);
    if (piuDellaMeta(candidati, k)) {
        // Only the last group can run past the region's end; there is one,
        // since the sample held a candidate.
        Riporto r = {0, 0, 1};
        for (j = 0; j + 1 < gruppi; j++)
            maschere[j] = gruppoAvx2(p + GRUPPO * j, ~uint64_t{0}, c, r);
        maschere[j] = gruppoAvx2(p + GRUPPO * j, validiFino(n, j), c, r);
        fine = fineDopo(n, gruppi, r.lunghi, r.pendente);
    } else {
        for (; j < gruppi; j++)
            capiAvx2(p + GRUPPO * j, c, prec, bordi[j], candidati[j]);
        fine = provaCandidati(p, n, gruppi, bordi, candidati, t);
    }
    return elencaOtto<true>(maschere, gruppi, t);
}

#endif

#if defined(__x86_64__)
// A table of 64 bytes, by the low six bits of the byte it is looked up for.
struct Tabella64 {
    alignas(64) uint8_t v[64];
};

template <size_t N> static constexpr Tabella64 perSeiBit(const Voce (&voci)[N])
{
    Tabella64 t{};
    for (const Voce &v : voci)
        t.v[v.c & 63] |= v.bit;
    return t;
}

static constexpr Tabella64 TABELLA_PRIMI = perSeiBit(PRIMI), TABELLA_SECONDI = perSeiBit(SECONDI),
                           TABELLA_TERZI = perSeiBit(TERZI);

#define AVX512 __attribute__((target("avx512f,avx512bw")))

AVX512 static inline uint64_t ugualeAvx512(__m512i v, int c)
{
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(c)));
}

AVX512 static inline uint64_t traAvx512(__m512i v, int da, int quanti)
{
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(da))),
                                  _mm512_set1_epi8(static_cast<char>(quanti)));
}

// The same with AVX-512, where a byte looks up a table of 64 by its low six
// bits: the first bytes looked up are the group's candidates, the others
// continuation bytes only, 0x80 to 0xBF, which six bits tell apart. The
// indices of the boundaries are packed by their mask; a group rarely has
// more than 32, so the second 32 are stored only when it has. GCC 12 warns,
// wrongly, of an unset value inside its own 256-bit extractions.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) static size_t
regioneAvx512(const unsigned char *p, size_t n, uint64_t *, uint16_t *t, size_t &fine)
{
    alignas(64) static constexpr uint8_t indici[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i tutti = _mm512_load_si512(indici);
    const __m512i primi = _mm512_load_si512(TABELLA_PRIMI.v),
                  secondi = _mm512_load_si512(TABELLA_SECONDI.v),
                  terzi = _mm512_load_si512(TABELLA_TERZI.v);
    const __m512i due = _mm512_set1_epi8(DUE_BYTE),
                  seguito = _mm512_set1_epi8(static_cast<char>(0xC0));
    const size_t gruppi = (n + GRUPPO - 1) / GRUPPO;
    uint64_t pendente = 0, lunghi = 0, prec = 1;
    size_t k = 0;
    for (size_t j = 0; j < gruppi; j++, p += GRUPPO) {
        const uint64_t validi = validiFino(n, j);
        const __m512i v0 = _mm512_loadu_si512(p), v1 = _mm512_loadu_si512(p + 1),
                      v2 = _mm512_loadu_si512(p + 2);
        const uint64_t ascii = ugualeAvx512(v0, ' ') | traAvx512(v0, '\t', 4);
        const uint64_t cand = (ugualeAvx512(v0, 0xC2) | traAvx512(v0, 0xE1, 2)) & validi;
        const __m512i a = _mm512_maskz_permutexvar_epi8(cand, v0, primi);
        const __m512i b =
            _mm512_maskz_permutexvar_epi8(_mm512_cmplt_epi8_mask(v1, seguito), v1, secondi);
        const __m512i c =
            _mm512_maskz_permutexvar_epi8(_mm512_cmplt_epi8_mask(v2, seguito), v2, terzi);
        const __m512i ab = _mm512_and_si512(a, b);
        lunghi =
            marcaLunghi(_mm512_test_epi8_mask(ab, due), _mm512_test_epi8_mask(ab, c), pendente);
        const uint64_t sp = ascii | lunghi;
        // As bordiDi does, written out: through it, GCC allocates this
        // loop's registers worse.
        const uint64_t m = (sp ^ (sp << 1 | prec)) & validi;
        prec = sp >> 63;
        const __m512i base = _mm512_set1_epi16(static_cast<short>(GRUPPO * j));
        const __m512i scelti = _mm512_maskz_compress_epi8(m, tutti);
        _mm512_storeu_si512(
            t + k, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(scelti)), base));
        const size_t quanti = static_cast<size_t>(std::popcount(m));
        if (quanti > 32)
            _mm512_storeu_si512(
                t + k + 32,
                _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(scelti, 1)), base));
        k += quanti;
    }
    fine = fineDopo(n, gruppi, lunghi, pendente);
    return k;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// ---- Regions and words ------------------------------------------------------

// The next word, or false: from the region where it can be, otherwise a
// word at a time.
static inline bool prossimaParola(Scanner &s, Parola &w)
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
    return cercaParola(s, w);
}

// Where the words of the n bytes from p begin and end, as offsets, in
// turn; fine is n, or past it where a white-space character begun before n
// ends. maschere holds two masks per group while it works.
static size_t confini(const Passo &passo, const unsigned char *p, size_t n, uint64_t *maschere,
                      uint16_t *t, size_t &fine)
{
    if (passo.regione)
        return passo.regione(p, n, maschere, t, fine);
    const size_t gruppi = (n + GRUPPO - 1) / GRUPPO;
    uint64_t *bordi = maschere, *candidati = maschere + gruppi;
    passo.classifica(p, gruppi, bordi, candidati);
    fine = passo.perParola ? provaCandidati<true>(p, n, gruppi, bordi, candidati, t)
                           : provaCandidati(p, n, gruppi, bordi, candidati, t);
    return passo.elenca(bordi, gruppi, t);
}

// Classifies up to REGIONE bytes from inizio into a bit per byte of white
// space, and lists where that changes. The region stops two bytes short of
// the data while more may come, so that every character begun in it is
// whole.
static void classificaRegione(Scanner &s)
{
    Finestra &f = s.f;
    Regione &r = s.r;
    r.presi = r.nConfini = r.dopo = 0;
    size_t lim = f.finito ? f.fine : (f.fine >= 2 ? f.fine - 2 : 0);
    if (lim <= f.inizio)
        return;
    if (lim > f.inizio + REGIONE)
        lim = f.inizio + REGIONE;
    auto *b = reinterpret_cast<unsigned char *>(f.buf.data());
    r.base = f.inizio;
    // Past the input's end, bytes that end no character: the tests of a
    // longer one read two past its first byte.
    if (f.finito)
        memset(b + f.fine, 0, 2);
    size_t fine;
    r.nConfini =
        confini(*s.passo, b + f.inizio, lim - f.inizio, r.maschere.data(), r.confini.data(), fine);
    r.dopo = f.inizio + fine;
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
static bool cercaParola(Scanner &s, Parola &w)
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
                s.passo->cercaSpazio(b, f.visto > i ? f.visto : i, lim, f.finito || lim < f.fine);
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

static void alterna(Scanner &uno, Scanner &due, Uscita &out)
{
    for (;;) {
        copiaTurni(uno, &due, out);
        // Once a file is done for good, every turn is the other file's word.
        if (due.f.stato == Stato::esaurito)
            copiaTurni(uno, nullptr, out);
        else if (uno.f.stato == Stato::esaurito)
            copiaTurni(due, nullptr, out);
        Parola a, b;
        bool ancoraUno = prossimaParola(uno, a);
        bool ancoraDue = prossimaParola(due, b);
        if (ancoraUno)
            stampa(out, a);
        if (ancoraDue)
            stampa(out, b);
        if ((!ancoraUno && !ancoraDue) || out.dest.errore != 0)
            break;
    }
}

// A word shorter than COPIA_BREVE, copied as that many bytes in one move;
// where unaligned loads are dear, the compiler would make that move a call,
// so there the bytes are copied one at a time, eight or all sixteen of them,
// and the loops that do it are kept from making that a call again. A loop to
// the word's length took more instructions, and its end is a branch on each
// word.
#if defined(__GNUC__) && !defined(__clang__) &&                                                    \
    (defined(__riscv) || defined(__mips__) || defined(__sparc__) || defined(__arm__))
#define SENZA_CHIAMATE __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define SENZA_CHIAMATE
#endif

static inline void copiaBreve(char *o, const char *p, size_t n)
{
    if constexpr (SOLO_ALLINEATI) {
#pragma GCC unroll 8
        for (size_t k = 0; k < 8; k++)
            o[k] = p[k];
        if (n > 8)
#pragma GCC unroll 8
            for (size_t k = 8; k < COPIA_BREVE; k++)
                o[k] = p[k];
    } else {
        (void)n;
        memcpy(o, p, COPIA_BREVE);
    }
}

// How many turns, of `parole` short words each, surely begin at or below
// limite from o: a short word and its line feed take at most COPIA_BREVE
// bytes. The loops below test for room once per that many turns.
static inline size_t quanteCi(const char *o, const char *limite, size_t parole)
{
    return static_cast<size_t>(limite - o) / (parole * COPIA_BREVE) + 1;
}

// Pairs of words shorter than COPIA_BREVE, one fixed copy each, while o
// stays below limite; how many pairs it copied. Its callers call nothing
// else, so that their loops keep everything in registers.
SENZA_CHIAMATE __attribute__((always_inline)) static inline size_t
coppie(const uint16_t *ta, const uint16_t *tb, const char *ba, const char *bb, size_t quante,
       char *&uscita, const char *limite)
{
    char *o = uscita;
    size_t i = 0;
    while (i < quante && o <= limite) {
        const size_t ci = quanteCi(o, limite, 2), fino = quante - i < ci ? quante : i + ci;
        for (; i < fino; i++) {
            size_t a = ta[2 * i], la = ta[2 * i + 1] - a, b = tb[2 * i], lb = tb[2 * i + 1] - b;
            if ((la | lb) >= COPIA_BREVE) {
                uscita = o;
                return i;
            }
            copiaBreve(o, ba + a, la);
            o[la] = '\n';
            o += la + 1;
            copiaBreve(o, bb + b, lb);
            o[lb] = '\n';
            o += lb + 1;
        }
    }
    uscita = o;
    return i;
}

// The same for the words of one file, one at a time.
SENZA_CHIAMATE __attribute__((always_inline)) static inline size_t
parole(const uint16_t *t, const char *b, size_t quante, char *&uscita, const char *limite)
{
    char *o = uscita;
    size_t i = 0;
    while (i < quante && o <= limite) {
        const size_t ci = quanteCi(o, limite, 1), fino = quante - i < ci ? quante : i + ci;
        for (; i < fino; i++) {
            size_t a = t[2 * i], l = t[2 * i + 1] - a;
            if (l >= COPIA_BREVE) {
                uscita = o;
                return i;
            }
            copiaBreve(o, b + a, l);
            o[l] = '\n';
            o += l + 1;
        }
    }
    uscita = o;
    return i;
}

SENZA_CHIAMATE __attribute__((noinline)) static size_t
coppieBrevi(const uint16_t *ta, const uint16_t *tb, const char *ba, const char *bb, size_t quante,
            char *&uscita, const char *limite)
{
    return coppie(ta, tb, ba, bb, quante, uscita, limite);
}

SENZA_CHIAMATE __attribute__((noinline)) static size_t
paroleBrevi(const uint16_t *t, const char *b, size_t quante, char *&uscita, const char *limite)
{
    return parole(t, b, quante, uscita, limite);
}

// On 32-bit x86, where SSE2 is chosen at run time, the loops are built
// again for it, so that a short word is one 16-byte move there too; the
// AVX2 step takes them as well.
#if defined(__i386__)
SSE2 __attribute__((noinline)) static size_t coppieBreviSse2(const uint16_t *ta, const uint16_t *tb,
                                                             const char *ba, const char *bb,
                                                             size_t quante, char *&uscita,
                                                             const char *limite)
{
    return coppie(ta, tb, ba, bb, quante, uscita, limite);
}

SSE2 __attribute__((noinline)) static size_t
paroleBreviSse2(const uint16_t *t, const char *b, size_t quante, char *&uscita, const char *limite)
{
    return parole(t, b, quante, uscita, limite);
}
#endif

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
    const char *limite = out.buf.data() + out.capienza - RISERVA_USCITA;
    char *o = out.buf.data() + out.usati;
    for (size_t fatti = 0;;) {
        const size_t brevi = b ? a.passo->coppie(ta, tb, ba, bb, turni - fatti, o, limite)
                               : a.passo->parole(ta, ba, turni - fatti, o, limite);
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

// ---- The steps --------------------------------------------------------------

#if defined(__x86_64__)
// Every CPU with AVX2 has POPCNT, but a virtual machine may say otherwise.
static bool conAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
}
#endif

#if defined(__x86_64__) || defined(__i386__)
static bool conAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2");
}

static bool conSse2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}
#endif

static bool sempre() { return true; }

// On 32-bit x86 the short words of the SSE2 and AVX2 steps are copied by
// loops built for SSE2.
#if defined(__i386__)
#define COPIE_SSE2 coppieBreviSse2, paroleBreviSse2
#else
#define COPIE_SSE2 coppieBrevi, paroleBrevi
#endif

// In the order they are preferred: the first that the CPU has is taken.
static constexpr Passo PASSI[] = {
#if defined(__x86_64__)
    {"avx512", conAvx512, nullptr, false, nullptr, regioneAvx512, cercaSpazioSse2, COPIE_SSE2},
#endif
#if defined(__x86_64__) || defined(__i386__)
    {"avx2", conAvx2, nullptr, false, nullptr, regioneAvx2, cercaSpazioSse2, COPIE_SSE2},
    {"sse2", conSse2, classificaSse2, false, elencaSse2, nullptr, cercaSpazioSse2, COPIE_SSE2},
#endif
#if defined(CON_VETTORI)
    {"vettori", conVettori, classificaVettori, false, elencaVettori, nullptr, cercaSpazioScalare,
     coppieBrevi, paroleBrevi},
#endif
    {"portabile", sempre, classificaPortabile, true, elencaPortabile, nullptr, cercaSpazioScalare,
     coppieBrevi, paroleBrevi},
};

// A benchmark build may fix the step by its name, to measure each on one
// CPU: ALTERNAPAROLE_PASSO in CMake, which sets PASSO_FISSO.
#if defined(PASSO_FISSO)
static constexpr const Passo *passoDi(std::string_view nome)
{
    for (const Passo &p : PASSI)
        if (nome == p.nome)
            return &p;
    return nullptr;
}

#define COME_TESTO(x) #x
#define NOME_DEL_PASSO(x) COME_TESTO(x)
#endif

static const Passo *passoMigliore()
{
#if defined(PASSO_FISSO)
    static_assert(passoDi(NOME_DEL_PASSO(PASSO_FISSO)) != nullptr, "no step of that name here");
    return passoDi(NOME_DEL_PASSO(PASSO_FISSO));
#else
    for (const Passo &p : PASSI)
        if (p.disponibile())
            return &p;
    return &PASSI[std::size(PASSI) - 1];
#endif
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
    if (static_cast<size_t>(out.buf.data() + out.capienza - o) < n + 1 + COPIA_FISSA) {
        out.usati = static_cast<size_t>(o - out.buf.data());
        svuota(out);
        o = out.buf.data();
    }
    copia(o, p, n);
    o[n] = '\n';
    return o + n + 1;
}

static inline void stampa(Uscita &out, Parola w)
{
    out.usati =
        static_cast<size_t>(aggiungi(out, out.buf.data() + out.usati, w.p, w.n) - out.buf.data());
}

static void scrivi(Uscita &out, const char *p, size_t n)
{
    if (out.usati + n > out.capienza)
        svuota(out);
    memcpy(out.buf.data() + out.usati, p, n);
    out.usati += n;
}

static void svuota(Uscita &out)
{
    if (out.scrittore)
        consegna(*out.scrittore, out, false);
    else
        scriviPezzo(out.dest, out.buf.data(), out.usati);
    out.usati = 0;
}

static void scriviPezzo(Destinazione &d, const char *p, size_t n)
{
    iovec v{const_cast<char *>(p), n};
    scriviTutto(d, &v, 1);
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

static Coda nuovaCoda(size_t posti)
{
    return {.m = PTHREAD_MUTEX_INITIALIZER,
            .cv = PTHREAD_COND_INITIALIZER,
            .voci = nuovoBuffer<Blocco *>(posti),
            .posti = posti,
            .primo = 0,
            .quanti = 0};
}

static void metti(Coda &c, Blocco *v)
{
    pthread_mutex_lock(&c.m);
    c.voci[(c.primo + c.quanti++) % c.posti] = v;
    pthread_mutex_unlock(&c.m);
    pthread_cond_signal(&c.cv);
}

static Blocco *prendi(Coda &c)
{
    pthread_mutex_lock(&c.m);
    while (c.quanti == 0)
        pthread_cond_wait(&c.cv, &c.m);
    Blocco *v = c.voci[c.primo];
    c.primo = (c.primo + 1) % c.posti;
    c.quanti--;
    pthread_mutex_unlock(&c.m);
    return v;
}

// Whether the run was made with the writing thread; if not, nothing was
// done, and the caller makes it on one thread.
static bool alternaInParallelo(Scanner &uno, Scanner &due, Uscita &out, const Misure &m)
{
    // The main thread's buffer is cut to the blocks' size, never grown.
    size_t dim = m.byteBlocco < BLOCCO_MINIMO ? BLOCCO_MINIMO : m.byteBlocco;
    if (dim > out.capienza)
        dim = out.capienza;
    const size_t n = m.blocchi < 1 ? 1 : m.blocchi;
    // Each block begins at the same place in a page as the first, which is
    // as aligned as copiaFuori's streaming stores need: blocks that fell
    // elsewhere in their pages measured slower into a pipe.
    const size_t passoBlocchi = (dim + 4095) & ~size_t{4095};
    Scrittore w{.dest = {.fd = out.dest.fd, .errore = 0},
                .memoria =
                    nuovoBuffer<char>(n <= SIZE_MAX / passoBlocchi ? n * passoBlocchi : SIZE_MAX),
                .blocchi = nuovoBuffer<Blocco>(n),
                .pieni = nuovaCoda(n),
                .liberi = nuovaCoda(n)};
    if (!w.memoria.data() || !w.blocchi.data() || !w.pieni.voci.data() || !w.liberi.voci.data())
        return false;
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
    const size_t proprio = out.capienza;
    svuota(out);
    out.capienza = dim;
    out.scrittore = &w;
    alterna(uno, due, out);
    consegna(w, out, true);
    pthread_join(filo, nullptr);
    out.capienza = proprio;
    out.scrittore = nullptr;
    return true;
}

static void *scriviBlocchi(void *arg)
{
    Scrittore &w = *static_cast<Scrittore *>(arg);
    for (;;) {
        Blocco *v = prendi(w.pieni);
        scriviPezzo(w.dest, v->dati, v->usati);
        if (w.dest.errore != 0)
            _exit(3);
        if (v->ultimo)
            return nullptr;
        metti(w.liberi, v);
    }
}

// Copies the buffer around the cache: the writing thread then reads it from
// memory, which costs it less than reading from another core's cache. The
// streaming stores take whole 64-byte lines; memcpy does the rest.
#if defined(__x86_64__) || defined(__i386__)
SSE2 static size_t copiaFuoriSse2(char *d, const char *s, size_t n)
{
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (size_t j = i; j < i + 64; j += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j)));
    _mm_sfence();
    return i;
}
#endif

static void copiaFuori(char *d, const char *s, size_t n)
{
    size_t i = 0;
#if defined(__x86_64__)
    i = copiaFuoriSse2(d, s, n);
#elif defined(__i386__)
    if (__builtin_cpu_supports("sse2"))
        i = copiaFuoriSse2(d, s, n);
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

// ---- Shared: the same in carrello and alternaparole ------------------------
//
// Opening an input, telling the output's own pipe, and writing to an output
// that may make a write wait, refuse it or lose its reader. A test checks
// that this part, to the end marker, is the same in both programs' files.

// Linux opens no socket by a path, not even /dev/stdin when standard input
// is one, as under inetd: a path that names an inherited descriptor's socket
// is read through that descriptor.
static int apriFile(const char *nome)
{
    int fd = open(nome, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENXIO)
        return fd;
    struct stat st, d;
    rlimit r{};
    if (stat(nome, &st) != 0 || !S_ISSOCK(st.st_mode) || getrlimit(RLIMIT_NOFILE, &r) != 0) {
        errno = ENXIO;
        return -1;
    }
    for (int i = 0; static_cast<rlim_t>(i) < r.rlim_cur && i < 65536; i++)
        if (fstat(i, &d) == 0 && S_ISSOCK(d.st_mode) && d.st_dev == st.st_dev &&
            d.st_ino == st.st_ino)
            return fcntl(i, F_DUPFD_CLOEXEC, 0);
    errno = ENXIO;
    return -1;
}

static bool stessoFile(const struct stat &a, const struct stat &b)
{
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Whether the input in is the pipe or FIFO of standard output itself, as
// /dev/stdout is in `carrello /dev/stdout | cat`: reading it would wait for
// ever on this run's own output, or take its reader's bytes, and holding it
// open would keep the pipe from ever seeing its reader go.
static bool eTuboDellUscita(const struct stat &in, const struct stat &uscita)
{
    return S_ISFIFO(in.st_mode) && stessoFile(in, uscita);
}

// A larger pipe means fewer switches between this writer and its reader.
// If the system refuses, the pipe stays as it is.
static void allargaTubo(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

// A write that says to wait is waited on where poll can wait: a pipe, a
// socket or a terminal, which say so only to a non-blocking write, whoever
// set that flag and whenever (it belongs to the open file, which a shell or
// another writer may share and change at any moment). A regular file or
// another device is always "ready", so there such a write has failed.
static bool siPuoAttendere(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd);
}

// Waits until fd may take more. A socket whose peer shuts its reading side
// wakes no poll, though every write would now fail, so poll waits a second
// at most and the write after it tells. Another writer of the same pipe may
// take the room first, so that the write after a ready poll says to wait
// again: each such write in a row, counted by vane, waits twice as long as
// the one before, up to about 33 ms. A descriptor that refuses every write
// so costs some thirty writes a second, and a reader that comes back gets
// its bytes within that. False if poll fails.
static bool attendi(int fd, unsigned &vane)
{
    if (vane > 0) {
        timespec t{0, 1000L << (vane < 16 ? vane - 1 : 15)};
        nanosleep(&t, nullptr);
    }
    pollfd pf{fd, POLLOUT, 0};
    int k;
    while ((k = poll(&pf, 1, 1000)) < 0 && errno == EINTR) {
    }
    if (k > 0 && vane < 16)
        vane++;
    return k >= 0;
}

// A TCP reader that closes with bytes unread resets the connection, and the
// next write says so rather than EPIPE: it is the same reader gone, and ends
// the run the same way, by SIGPIPE where that is not ignored.
static void lettoreAndato(int err)
{
    if (err == ECONNRESET)
        raise(SIGPIPE);
}

// Writes all of v, or records why it could not. Nothing to write is no
// write: a write of 0 bytes would read as a device that takes nothing.
static void scriviTutto(Destinazione &d, iovec *v, int nv)
{
    if (d.errore != 0)
        return;
    for (; nv > 0 && v->iov_len == 0; nv--)
        v++;
    for (unsigned vane = 0; nv > 0;) {
        ssize_t k = writev(d.fd, v, nv);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && siPuoAttendere(d.fd) &&
            attendi(d.fd, vane))
            continue;
        // A device that takes nothing, or says to wait where waiting cannot
        // help, would keep the loop going for ever; a failed poll is a
        // failed write.
        if (k <= 0) {
            d.errore = k < 0 ? errno : EIO;
            lettoreAndato(d.errore);
            return;
        }
        vane = 0;
        auto resto = static_cast<size_t>(k);
        while (nv > 0 && resto >= v->iov_len) {
            resto -= v->iov_len;
            v++;
            nv--;
        }
        if (nv > 0) {
            v->iov_base = static_cast<char *>(v->iov_base) + resto;
            v->iov_len -= resto;
        }
    }
}

// The last act: storage that reports a failed write only when the file is
// closed (NFS, a FUSE file system that caches writes) reports it here. A
// descriptor that was never open changes nothing, and a close interrupted
// has still closed, so it is not tried again.
static void chiudi(Destinazione &d)
{
    if (close(d.fd) != 0 && errno != EBADF && d.errore == 0)
        d.errore = errno;
}

// ---- End of the shared part -------------------------------------------------
