// carrello: walks a cart of capacity 15 along the path written on the first
// line of a file, loads the objects that fit and goes back to the depot when
// the next one would overload it. It prints the path after every unloading,
// then a report and a census of the loaded objects by weight.
//
// How the bytes flow. The first line is read into a buffer of 65,536 bytes
// and cut into cells, whose texts stay in it. The walk visits only the cells
// that still hold objects, through a list of them, and each unloading prints
// the path from a copy of the line that is patched where cells have emptied.
// Everything printed goes through one output buffer.
//
// What every function relies on:
// - A line holds fewer than 65,536 bytes, so a cell's offset, its length and
//   a cell's index all fit in 16 bits.
// - A cell only ever changes from an object to an empty position, and cell
//   0, the depot, only ever changes its text.
// - The cart moves and changes its load only through aggiornaStato.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

// ---- Constants --------------------------------------------------------------

constexpr int64_t CARICO_MAX = 15;
constexpr size_t MAX_RIGA = 65536; // the line scanner's buffer, line feed included
constexpr size_t DIM_USCITA = 1 << 17;

// ---- Records ----------------------------------------------------------------

// Memory comes from malloc, freed when its owner goes.
struct Libera {
    void operator()(void *p) const noexcept { free(p); }
};
template <class T> using Memoria = std::unique_ptr<T[], Libera>;

struct Carrello {
    int64_t caricoMax;
    int64_t pos;
    int64_t carico;
};

// A short text built in place: the cart's, a number's.
struct Testo {
    char c[96];
    size_t n;
};

// Where the output goes, and the first write that failed there.
struct Destinazione {
    int fd;
    int errore; // errno of the first failed write; later output is dropped
};

// The output buffer and where it goes.
struct Uscita {
    Destinazione dest;
    Memoria<char> buf;
    size_t dim, usati;
};

// The first line as it was read into the buffer.
struct Lettura {
    size_t lunghezza; // without the line end
    bool troppoLunga;
    int errore; // errno of a failed read, 0 if none
};

// What a cell is: an object, or empty, from the start or since it was
// emptied; and whether the cart loaded it, which the census counts.
enum : uint8_t { VUOTA = 1, CARICATA = 2 };

// The path cut into cells, whose texts stay in the first line.
struct Celle {
    std::string_view input;
    size_t n;
    Memoria<uint16_t> inizio; // of each cell's text in input, and past the last one's bar
    Memoria<int64_t> peso;    // an object's weight, 0 for an empty position
    Memoria<uint8_t> stato;
};

// The cells still to visit: from each cell, the next one past it that holds
// an object, counted from cell 2. Cell 1 is visited once, before the list.
struct Successori {
    Memoria<uint16_t> succ;
};

// The path as printed: the depot's text, then the rest of the line, kept
// ready and rewritten only where cells have emptied since it was printed.
struct RigaStampata {
    Testo totale; // the depot's text once it has been unloaded at; until then cell 0's
    bool scaricato;
    Memoria<char> coda;
    size_t lungCoda;
    // Where the bar before each cell i > 0 stands in coda, less i - 1: the
    // cells before it take at most one byte each more than their texts, so
    // that fits in 16 bits.
    Memoria<uint16_t> sbarra;
    size_t sporca, sporcaFino; // the cells whose place in coda is stale, if any
};

struct Percorso {
    Celle celle;
    Successori lista;
    RigaStampata stampata;
};

// The walk's state but the path. It keeps two loads: the cart's own,
// c.carico, which the cart shows, which decides what fits and which a trip
// unloads; and carico, the running sum of the weights loaded since the last
// trip, which the cart takes only while it stays within 0 to 15.
struct Giro {
    Carrello c;
    int64_t iniziale; // the initial load, which the census counts beside the loaded cells
    int64_t carico;
    int64_t totScaricato;
    int64_t nViaggi;
    int64_t maxPeso;
};

template <class T> static Memoria<T> nuovi(size_t n);
static Uscita uscitaSu(int fd);
static int esegui(int argc, char **argv, Uscita &out);
static int apriFile(const char *nome);
static bool eTuboDellUscita(const struct stat &in, const struct stat &uscita);
static int eseguiCarrello(std::string_view nome, int fd, Uscita &out);
static Lettura leggiRiga(int fd, char *buf);
static Percorso taglia(std::string_view input);
static int64_t valore(std::string_view s);
static int cammina(std::string_view input, Uscita &out);
static void svuotaCella(Percorso &p, size_t i);
static void stampaPercorso(Percorso &p, Uscita &out);
static void aggiornaStato(Carrello &c, int64_t pos, int64_t carico);
static Testo String(Carrello c);
static void stampaMappa(Uscita &out, Percorso &m, int64_t iniziale, int64_t max);
static void allargaTubo(int fd);
static void scrivi(Uscita &out, const char *p, size_t n);
static void scrivi(Uscita &out, std::string_view s);
static void svuota(Uscita &out);
static void scriviTutto(Destinazione &d, iovec *v, int nv);
static void chiudi(Destinazione &d);
static void stampaErrore(Uscita &out, std::string_view prima, std::string_view nome, int err);
static void stampaResoconto(Giro &g, Percorso &p, Uscita &out);
static void percorri(Giro &g, Percorso &p, Uscita &out);

// ---- main -------------------------------------------------------------------

// The output that memory refused writes out before it ends the run.
static Uscita *inCorso;

#ifndef CARRELLO_SENZA_MAIN
int main(int argc, char **argv)
{
    // Past the file-size limit a write then fails, as on a full disk, where
    // the signal would end the run with no status of its own.
    signal(SIGXFSZ, SIG_IGN);
    Uscita out = uscitaSu(STDOUT_FILENO);
    inCorso = &out;
    int stato = esegui(argc, argv, out);
    svuota(out);
    chiudi(out.dest);
    // A report that did not reach its reader is a failure, whatever came before.
    if (stato == 0 && out.dest.errore != 0)
        return 3;
    return stato;
}
#endif

// ---- Memory -----------------------------------------------------------------
//
// Every allocation comes here. Memory refused anywhere, at the start or for
// a long path, ends the run: what is buffered goes out, then the reason,
// with status 4.

[[noreturn]] static void esaurita()
{
    static const char messaggio[] = "memoria esaurita\n";
    Uscita vuota{.dest = {.fd = STDOUT_FILENO, .errore = 0}, .buf = {}, .dim = 0, .usati = 0};
    Uscita &out = inCorso ? *inCorso : vuota;
    svuota(out);
    iovec v[1] = {{const_cast<char *>(messaggio), sizeof messaggio - 1}};
    scriviTutto(out.dest, v, 1);
    chiudi(out.dest);
    _exit(4);
}

// Not zero-filled, so that a short path touches only the pages it needs.
template <class T> static Memoria<T> nuovi(size_t n)
{
    static_assert(std::is_trivially_copyable_v<T>, "the items are never constructed");
    void *p = n <= SIZE_MAX / sizeof(T) ? malloc(n > 0 ? n * sizeof(T) : 1) : nullptr;
    if (!p)
        esaurita();
    return Memoria<T>(static_cast<T *>(p));
}

static Uscita uscitaSu(int fd)
{
    return {.dest = {.fd = fd, .errore = 0}, .buf = nuovi<char>(DIM_USCITA), .dim = DIM_USCITA,
            .usati = 0};
}

static int esegui(int argc, char **argv, Uscita &out)
{
    // Only as the one argument: any other command line names files.
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        scrivi(out, "uso: carrello FILE\n"
                    "Porta un carrello di portata 15 lungo il percorso scritto sulla prima\n"
                    "riga di FILE e raccoglie gli oggetti che entrano.\n"
                    "  --help     mostra questo aiuto\n"
                    "  --version  mostra la versione\n"
                    "Il manuale: man carrello\n");
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        scrivi(out, "carrello " VERSIONE "\n");
        return 0;
    }
    if (argc != 2) {
        scrivi(out, "manca nome file\n");
        return 1;
    }
    // With no standard output nothing can be told, and the input would be
    // opened in its place.
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) {
        out.dest.errore = errno;
        return 3;
    }
    int fd = apriFile(argv[1]);
    if (fd < 0) {
        stampaErrore(out, "open ", argv[1], errno);
        return 2;
    }
    allargaTubo(STDOUT_FILENO);
    int stato = eseguiCarrello(argv[1], fd, out);
    close(fd);
    return stato;
}

// ---- Reading the line -------------------------------------------------------

// Reads the first line from fd and walks it; the exit status.
static int eseguiCarrello(std::string_view nome, int fd, Uscita &out)
{
    Memoria<char> buf = nuovi<char>(MAX_RIGA);
    struct stat in, uscita;
    const bool tubo = fstat(fd, &in) == 0 && fstat(STDOUT_FILENO, &uscita) == 0 &&
                      eTuboDellUscita(in, uscita);
    Lettura r = tubo ? Lettura{.lunghezza = 0, .troppoLunga = false, .errore = 0}
                     : leggiRiga(fd, buf.get());
    if (r.lunghezza >= 2 && r.errore == 0)
        return cammina(std::string_view(buf.get(), r.lunghezza), out);
    // Unreadable, or too little to cut into cells: say why, and print no
    // path. A read error cuts no shorter path out of what came before it.
    scrivi(out, nome);
    if (r.errore != 0)
        stampaErrore(out, ": errore di lettura", "", r.errore);
    else if (r.troppoLunga)
        scrivi(out, ": prima riga troppo lunga (max 65535 byte)\n");
    else
        scrivi(out, r.lunghezza == 0 ? ": percorso mancante\n" : ": percorso troppo corto\n");
    return 2;
}

static size_t senzaCR(const char *p, size_t n) { return n > 0 && p[n - 1] == '\r' ? n - 1 : n; }

// The line and its line feed must fit in the buffer; a line that runs to the
// end of the input must be shorter than it.
static Lettura leggiRiga(int fd, char *buf)
{
    size_t n = 0;
    while (n < MAX_RIGA) {
        ssize_t k = read(fd, buf + n, MAX_RIGA - n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return {
                .lunghezza = senzaCR(buf, n), .troppoLunga = false, .errore = k < 0 ? errno : 0};
        auto *lf = static_cast<const char *>(memchr(buf + n, '\n', static_cast<size_t>(k)));
        if (lf)
            return {.lunghezza = senzaCR(buf, static_cast<size_t>(lf - buf)),
                    .troppoLunga = false,
                    .errore = 0};
        n += static_cast<size_t>(k);
    }
    return {.lunghezza = 0, .troppoLunga = true, .errore = 0};
}

// ---- Cutting the line into cells --------------------------------------------

static size_t lunghezza(const Celle &c, size_t i)
{
    return static_cast<size_t>(c.inizio[i + 1] - 1 - c.inizio[i]);
}

static size_t barra(const RigaStampata &s, size_t i) { return s.sbarra[i] + i - 1; }

static void poniBarra(RigaStampata &s, size_t i, size_t pos)
{
    s.sbarra[i] = static_cast<uint16_t>(pos - (i - 1));
}

// Drops the first and the last byte and cuts the rest at every bar.
static Celle tagliaCelle(std::string_view input)
{
    const char *const riga = input.data();
    const size_t fine = input.size() - 1;
    const size_t n = 1 + static_cast<size_t>(std::count(riga + 1, riga + fine, '|'));
    Celle c{.input = input,
            .n = n,
            .inizio = nuovi<uint16_t>(n + 1),
            .peso = nuovi<int64_t>(n),
            .stato = nuovi<uint8_t>(n)};
    for (size_t a = 1, i = 0;; i++) {
        auto *bar = static_cast<const char *>(memchr(riga + a, '|', fine - a));
        size_t b = bar ? static_cast<size_t>(bar - riga) : fine;
        std::string_view testo(riga + a, b - a);
        bool vuota = testo == " ";
        c.inizio[i] = static_cast<uint16_t>(a);
        c.stato[i] = vuota ? VUOTA : 0;
        c.peso[i] = vuota ? 0 : valore(testo);
        if (!bar)
            break;
        a = b + 1;
    }
    c.inizio[n] = static_cast<uint16_t>(fine + 1);
    return c;
}

// From each cell, the next one from cell 2 on that holds an object.
static Successori elencaSuccessori(const Celle &c)
{
    Successori l{.succ = nuovi<uint16_t>(c.n)};
    l.succ[0] = static_cast<uint16_t>(c.n);
    for (size_t i = c.n, prossima = c.n; i-- > 1;) {
        l.succ[i] = static_cast<uint16_t>(prossima);
        if (i >= 2 && !(c.stato[i] & VUOTA))
            prossima = i;
    }
    return l;
}

// The tail of the printed line: the line from the bar after cell 0 on, then
// the closing bar and the line feed. An empty cell grows to a blank when it
// is emptied.
static RigaStampata preparaRiga(const Celle &c)
{
    const size_t fine = c.input.size() - 1;
    const size_t da = c.inizio[1] - 1; // the bar after cell 0, or the end
    RigaStampata s{.totale = {},
                   .scaricato = false,
                   .coda = nuovi<char>(2 * c.input.size() + 2),
                   .lungCoda = fine - da,
                   .sbarra = nuovi<uint16_t>(c.n),
                   .sporca = c.n,
                   .sporcaFino = 0};
    memcpy(s.coda.get(), c.input.data() + da, fine - da);
    s.coda[s.lungCoda++] = '|';
    s.coda[s.lungCoda++] = '\n';
    s.sbarra[0] = 0;
    for (size_t i = 1; i < c.n; i++)
        poniBarra(s, i, c.inizio[i] - 1 - da);
    return s;
}

static Percorso taglia(std::string_view input)
{
    Celle c = tagliaCelle(input);
    Successori l = elencaSuccessori(c);
    RigaStampata s = preparaRiga(c);
    return {.celle = std::move(c), .lista = std::move(l), .stampata = std::move(s)};
}

// A signed decimal with an optional sign. Digits alone give their value,
// clamped to the 64-bit range; a run of digits past the unsigned 64-bit range
// gives the bound of its sign whatever follows; anything else is 0.
static int64_t valore(std::string_view s)
{
    bool meno = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        meno = s[0] == '-';
        s.remove_prefix(1);
    }
    uint64_t v = 0;
    const auto [fine, errore] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (errore == std::errc::result_out_of_range)
        return meno ? INT64_MIN : INT64_MAX;
    if (errore != std::errc() || fine != s.data() + s.size())
        return 0;
    if (meno)
        return v >= (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(v);
    return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

// ---- The walk ---------------------------------------------------------------

static void aggiungi(Testo &t, std::string_view s)
{
    memcpy(t.c + t.n, s.data(), s.size());
    t.n += s.size();
}

static void aggiungiNumero(Testo &t, int64_t v)
{
    t.n = static_cast<size_t>(std::to_chars(t.c + t.n, t.c + sizeof t.c, v).ptr - t.c);
}

static Giro inizia(int64_t carico)
{
    Giro g{.c = {.caricoMax = CARICO_MAX, .pos = 0, .carico = 0},
           .iniziale = carico,
           .carico = carico,
           .totScaricato = 0,
           .nViaggi = 0,
           .maxPeso = carico};
    aggiornaStato(g.c, 0, carico);
    return g;
}

// Weights wrap around in 64 bits, as two's complement.
static int64_t somma(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Written as a difference so that a huge weight cannot wrap into fitting.
static bool entra(const Carrello &c, int64_t kg) { return kg <= c.caricoMax - c.carico; }

// Every weight met counts toward the heaviest, whether or not it fits.
static void contaPeso(Giro &g, int64_t kg)
{
    if (kg > g.maxPeso)
        g.maxPeso = kg;
}

// The object of cell i goes on the cart, and its cell is emptied.
static void carica(Giro &g, Percorso &p, size_t i)
{
    svuotaCella(p, i);
    p.celle.stato[i] |= CARICATA;
    g.carico = somma(g.carico, p.celle.peso[i]);
}

// The cart's own load goes to the depot, whose cell then shows the total.
static void scarica(Giro &g, Percorso &p)
{
    g.totScaricato = somma(g.totScaricato, g.c.carico);
    g.nViaggi = somma(g.nViaggi, 1);
    RigaStampata &s = p.stampata;
    s.totale.n = 0;
    aggiungiNumero(s.totale, g.totScaricato);
    s.scaricato = true;
}

static void stampaCarrello(const Carrello &c, Uscita &out)
{
    Testo t{};
    aggiungi(t, "carrello: ");
    Testo descr = String(c);
    aggiungi(t, std::string_view(descr.c, descr.n));
    aggiungi(t, "\n");
    scrivi(out, t.c, t.n);
}

// A trip to the depot: the cart as it stood, the unloading, and the path.
static void viaggio(Giro &g, Percorso &p, Uscita &out)
{
    stampaCarrello(g.c, out);
    scarica(g, p);
    stampaPercorso(p, out);
    g.carico = 0;
}

// After the walk: the final unloading, if the cart still carries something,
// and the report; the exit status.
static int concludi(Giro &g, Percorso &p, Uscita &out)
{
    if (out.dest.errore != 0)
        return 3;
    if (g.c.carico > 0) {
        // Cell 0 is then set to the total either way.
        if (g.c.pos > 0)
            svuotaCella(p, static_cast<size_t>(g.c.pos));
        scarica(g, p);
        stampaPercorso(p, out);
        aggiornaStato(g.c, 1, 0);
    }
    stampaResoconto(g, p, out);
    return 0;
}

// All the memory of the walk is asked for before its first line is printed.
static int cammina(std::string_view input, Uscita &out)
{
    Percorso p = taglia(input);
    Giro g = inizia(p.celle.peso[0]);
    stampaPercorso(p, out);
    if (p.celle.n > 1)
        percorri(g, p, out);
    return concludi(g, p, out);
}

// The walk from cell 1, visiting only the cells that still hold objects.
// Between two visited cells lie only empty ones, whose passes all leave the
// cart as the last of them does. The cursors, from the head of the walk:
// - pesanti: the last of the objects at the head of the list that no cart
//   can hold, or 1. They stay for good, and an empty cart only passes them,
//   so after a trip the walk starts behind them.
// - prec: the last cell visited whose object is still there, or 1; its
//   successor is k, the cell visited now.
// - ultima: the last cell visited, where the cart stands, so that the empty
//   cells between it and k move the cart to k - 1 first.
static void percorri(Giro &g, Percorso &p, Uscita &out)
{
    const Celle &c = p.celle;
    uint16_t *const succ = p.lista.succ.get();
    const size_t n = c.n;
    if (!(c.stato[1] & VUOTA)) {
        int64_t kg = c.peso[1];
        contaPeso(g, kg);
        if (entra(g.c, kg)) {
            carica(g, p, 1);
        } else {
            // Cell 1 is never visited again, so even an object that no cart
            // can hold costs this one trip only.
            viaggio(g, p, out);
        }
    }
    aggiornaStato(g.c, 1, g.carico);
    size_t ultima = 1, prec = 1, pesanti = 1;
    for (size_t k = succ[1]; k < n && out.dest.errore == 0;) {
        if (k > ultima + 1)
            aggiornaStato(g.c, static_cast<int64_t>(k - 1), g.carico);
        int64_t kg = c.peso[k];
        contaPeso(g, kg);
        if (entra(g.c, kg)) {
            carica(g, p, k);
            succ[prec] = succ[k];
            aggiornaStato(g.c, static_cast<int64_t>(k), g.carico);
            ultima = k;
            k = succ[prec];
        } else if (g.c.carico == 0) {
            // It would not fit even in an empty cart: a trip would not help,
            // so it stays where it is.
            aggiornaStato(g.c, static_cast<int64_t>(k), g.carico);
            if (prec == pesanti)
                pesanti = k;
            ultima = prec = k;
            k = succ[k];
        } else {
            viaggio(g, p, out);
            aggiornaStato(g.c, 1, 0);
            if (pesanti > 1)
                aggiornaStato(g.c, static_cast<int64_t>(pesanti), 0);
            ultima = prec = pesanti;
            k = succ[pesanti];
        }
    }
    if (ultima < n - 1)
        aggiornaStato(g.c, static_cast<int64_t>(n - 1), g.carico);
}

// ---- The printed path -------------------------------------------------------

static void svuotaCella(Percorso &p, size_t i)
{
    Celle &c = p.celle;
    RigaStampata &s = p.stampata;
    if (c.stato[i] & VUOTA)
        return;
    c.stato[i] |= VUOTA;
    if (lunghezza(c, i) == 1 && i < s.sporca) {
        s.coda[barra(s, i) + 1] = ' ';
        return;
    }
    if (i < s.sporca)
        s.sporca = i;
    if (i > s.sporcaFino)
        s.sporcaFino = i;
}

// Rewrites the stale cells, and moves the rest of the line behind them in
// one piece: a trip costs about what its line does.
static void stampaPercorso(Percorso &p, Uscita &out)
{
    const Celle &c = p.celle;
    RigaStampata &s = p.stampata;
    const size_t n = c.n;
    char *const coda = s.coda.get();
    if (s.sporca < n) {
        const size_t da = s.sporca, a = s.sporcaFino;
        const size_t vecchia = a + 1 < n ? barra(s, a + 1) : s.lungCoda - 2;
        size_t nuova = barra(s, da);
        for (size_t j = da; j <= a; j++)
            nuova += 1 + (c.stato[j] & VUOTA ? 1 : lunghezza(c, j));
        memmove(coda + nuova, coda + vecchia, s.lungCoda - vecchia);
        s.lungCoda = s.lungCoda - vecchia + nuova;
        // Every bar behind them moves as far.
        const auto spostamento = static_cast<uint16_t>(nuova - vecchia);
        for (size_t j = a + 1; j < n; j++)
            s.sbarra[j] = static_cast<uint16_t>(s.sbarra[j] + spostamento);
        size_t q = barra(s, da);
        for (size_t j = da; j <= a; j++) {
            poniBarra(s, j, q);
            coda[q++] = '|';
            if (c.stato[j] & VUOTA) {
                coda[q++] = ' ';
            } else {
                memcpy(coda + q, c.input.data() + c.inizio[j], lunghezza(c, j));
                q += lunghezza(c, j);
            }
        }
        s.sporca = n;
        s.sporcaFino = 0;
    }
    scrivi(out, "|");
    if (s.scaricato)
        scrivi(out, s.totale.c, s.totale.n);
    else
        scrivi(out, c.input.data() + c.inizio[0], lunghezza(c, 0));
    scrivi(out, coda, s.lungCoda);
}

// ---- The cart and the report ------------------------------------------------

// The only way the cart moves or changes its load: out of range, nothing changes.
static void aggiornaStato(Carrello &c, int64_t pos, int64_t carico)
{
    if (pos >= 0 && carico >= 0 && carico <= c.caricoMax) {
        c.pos = pos;
        c.carico = carico;
    }
}

static Testo String(Carrello c)
{
    Testo descr{};
    aggiungi(descr, "posizione ");
    aggiungiNumero(descr, c.pos);
    aggiungi(descr, ", carico ");
    aggiungiNumero(descr, c.carico);
    aggiungi(descr, " (max ");
    aggiungiNumero(descr, c.caricoMax);
    aggiungi(descr, ")");
    return descr;
}

static void stampaRiga(Uscita &out, std::string_view testo, int64_t v)
{
    Testo t{};
    aggiungi(t, testo);
    aggiungiNumero(t, v);
    aggiungi(t, "\n");
    scrivi(out, t.c, t.n);
}

static void stampaResoconto(Giro &g, Percorso &p, Uscita &out)
{
    stampaCarrello(g.c, out);
    stampaRiga(out, "n viaggi: ", g.nViaggi);
    stampaRiga(out, "peso max: ", g.maxPeso);
    scrivi(out, "oggetti trovati:\n");
    stampaMappa(out, p, g.iniziale, g.maxPeso);
}

// The weights that the census holds from 1 to max, each with its count, in
// ascending order: the initial load and the weights of the cells loaded.
// They are gathered into the weights' own list, which the walk no longer
// needs, and sorted: counting from 1 up to max, which may be the largest
// 64-bit value, would not end.
static void stampaMappa(Uscita &out, Percorso &m, int64_t iniziale, int64_t max)
{
    const Celle &c = m.celle;
    int64_t *const pesi = c.peso.get();
    size_t n = 0;
    pesi[n++] = iniziale;
    for (size_t i = 1; i < c.n; i++)
        if (c.stato[i] & CARICATA)
            pesi[n++] = pesi[i];
    std::sort(pesi, pesi + n);
    for (size_t i = static_cast<size_t>(std::lower_bound(pesi, pesi + n, 1) - pesi), j;
         i < n && pesi[i] <= max; i = j) {
        for (j = i + 1; j < n && pesi[j] == pesi[i];)
            j++;
        Testo t{};
        aggiungiNumero(t, static_cast<int64_t>(j - i));
        aggiungi(t, " ogg. di peso ");
        aggiungiNumero(t, pesi[i]);
        aggiungi(t, "\n");
        scrivi(out, t.c, t.n);
    }
}

// ---- Output -----------------------------------------------------------------

// Large blocks, such as a long path, go out directly behind what is buffered.
static void scrivi(Uscita &out, const char *p, size_t n)
{
    if (n < out.dim / 4) {
        if (out.usati + n > out.dim)
            svuota(out);
        memcpy(out.buf.get() + out.usati, p, n);
        out.usati += n;
        return;
    }
    iovec v[2] = {{out.buf.get(), out.usati}, {const_cast<char *>(p), n}};
    scriviTutto(out.dest, v, 2);
    out.usati = 0;
}

static void scrivi(Uscita &out, std::string_view s) { scrivi(out, s.data(), s.size()); }

static void svuota(Uscita &out)
{
    iovec v[1] = {{out.buf.get(), out.usati}};
    if (out.usati > 0)
        scriviTutto(out.dest, v, 1);
    out.usati = 0;
}

// The system's text for err, in lower case, as in "no such file or directory".
static void stampaErrore(Uscita &out, std::string_view prima, std::string_view nome, int err)
{
    scrivi(out, prima);
    scrivi(out, nome);
    scrivi(out, ": ");
    for (const char *causa = strerror(err); *causa != '\0'; causa++) {
        char ch = *causa >= 'A' && *causa <= 'Z' ? static_cast<char>(*causa - 'A' + 'a') : *causa;
        scrivi(out, &ch, 1);
    }
    scrivi(out, "\n");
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
