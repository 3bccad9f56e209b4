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
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// ---- Constants --------------------------------------------------------------

constexpr int64_t CARICO_MAX = 15;
constexpr size_t MAX_RIGA = 65536; // the line scanner's buffer, line feed included
constexpr size_t DIM_USCITA = 1 << 17;

// ---- Records ----------------------------------------------------------------

struct Carrello {
    int64_t caricoMax;
    int64_t pos;
    int64_t carico;
};

// The output buffer and where it goes.
struct Uscita {
    int fd;
    std::vector<char> buf;
    size_t usati;
    int errore; // errno of the first failed write; later output is dropped
};

// The first line as it was read into the buffer.
struct Lettura {
    size_t lunghezza; // without the line end
    bool troppoLunga;
    int errore; // errno of a failed read, 0 if none
};

// The path cut into cells, whose texts stay in the first line.
struct Celle {
    std::string_view input;
    std::vector<uint16_t> inizio; // of each cell's text in input
    std::vector<uint16_t> lung;
    std::vector<int64_t> peso; // an object's weight, 0 for an empty position
    std::vector<uint8_t> vuota;
};

// The cells still to visit: from each cell, the next one past it that holds
// an object, counted from cell 2. Cell 1 is visited once, before the list.
struct Lista {
    std::vector<uint16_t> succ;
};

// The path as printed: the depot's text, then the rest of the line, kept
// ready and rewritten only where cells have emptied since it was printed.
struct RigaStampata {
    std::string deposito;
    std::vector<char> coda;
    std::vector<uint32_t> sbarra; // offset in coda of the bar before each cell
    size_t lungCoda;
    size_t sporca, sporcaFino; // the cells whose place in coda is stale, if any
};

struct Percorso {
    Celle celle;
    Lista lista;
    RigaStampata stampata;
};

// The walk's state but the path. It keeps two loads: the cart's own,
// c.carico, which the cart shows, which decides what fits and which a trip
// unloads; and carico, the running sum of the weights loaded since the last
// trip, which the cart takes only while it stays within 0 to 15.
struct Giro {
    Carrello c;
    std::map<int64_t, int64_t> censimento;
    int64_t carico;
    int64_t totScaricato;
    int64_t nViaggi;
    int64_t maxPeso;
};

int esegui(int argc, char **argv, Uscita &out);
int eseguiCarrello(std::string_view nome, int fd, Uscita &out);
bool tuboDellUscita(int fd);
Lettura leggiRiga(int fd, char *buf);
Percorso taglia(std::string_view input);
int64_t valore(std::string_view s);
int cammina(std::string_view input, Uscita &out);
void svuotaCella(Percorso &p, size_t i);
void impostaDeposito(Percorso &p, std::string testo);
void stampaPercorso(Percorso &p, Uscita &out);
void aggiornaStato(Carrello &c, int64_t pos, int64_t carico);
std::string String(Carrello c);
void stampaMappa(Uscita &out, const std::map<int64_t, int64_t> &m, int64_t max);
void allargaTubo(int fd);
void scrivi(Uscita &out, const char *p, size_t n);
void scrivi(Uscita &out, std::string_view s);
void svuota(Uscita &out);
void scriviTutto(Uscita &out, iovec *v, int nv);
void chiudi(Uscita &out);
void stampaErrore(Uscita &out, std::string_view prima, std::string_view nome, int err);
static void stampaResoconto(const Giro &g, Uscita &out);
static void percorri(Giro &g, Percorso &p, Uscita &out);

// ---- main -------------------------------------------------------------------

#ifndef CARRELLO_SENZA_MAIN
// The output that memory refused writes out before it ends the run.
static Uscita *inCorso;

int main(int argc, char **argv)
{
    // Past the file-size limit a write then fails, as on a full disk, where
    // the signal would end the run with no status of its own.
    signal(SIGXFSZ, SIG_IGN);
    Uscita out{.fd = STDOUT_FILENO, .buf = {}, .usati = 0, .errore = 0};
    inCorso = &out;
    out.buf.resize(DIM_USCITA);
    int stato = esegui(argc, argv, out);
    svuota(out);
    chiudi(out);
    // A report that did not reach its reader is a failure, whatever came before.
    if (stato == 0 && out.errore != 0)
        return 3;
    return stato;
}

// ---- Memory -----------------------------------------------------------------
//
// Every allocation comes here. Memory refused anywhere, at the start or as
// the census grows, ends the run: what is buffered goes out, then the
// reason, with status 4. Nothing on the way asks for memory, as throwing
// std::bad_alloc would.

[[noreturn]] static void esaurita()
{
    static const char messaggio[] = "memoria esaurita\n";
    Uscita vuota{.fd = STDOUT_FILENO, .buf = {}, .usati = 0, .errore = 0};
    Uscita &out = inCorso ? *inCorso : vuota;
    svuota(out);
    iovec v[1] = {{const_cast<char *>(messaggio), sizeof messaggio - 1}};
    scriviTutto(out, v, 1);
    chiudi(out);
    _exit(4);
}

void *operator new(size_t n)
{
    if (void *p = malloc(n > 0 ? n : 1))
        return p;
    esaurita();
}

void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return malloc(n > 0 ? n : 1); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return malloc(n > 0 ? n : 1); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
#endif

int esegui(int argc, char **argv, Uscita &out)
{
    // Only as the one argument: any other command line names files.
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        scrivi(out, "uso: carrello FILE\n"
                    "Porta un carrello di portata 15 lungo il percorso scritto sulla prima riga "
                    "di FILE e raccoglie gli oggetti che entrano.\n");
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
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC | O_NOCTTY);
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
int eseguiCarrello(std::string_view nome, int fd, Uscita &out)
{
    std::vector<char> buf(MAX_RIGA);
    Lettura r = tuboDellUscita(fd) ? Lettura{.lunghezza = 0, .troppoLunga = false, .errore = 0}
                                   : leggiRiga(fd, buf.data());
    if (r.lunghezza >= 2 && r.errore == 0)
        return cammina(std::string_view(buf.data(), r.lunghezza), out);
    // Unreadable, or too little to cut into cells: say why, and print no
    // path. A read error cuts no shorter path out of what came before it.
    if (r.errore != 0) {
        stampaErrore(out, std::string(nome) + ": errore di lettura", "", r.errore);
    } else if (r.troppoLunga) {
        scrivi(out, nome);
        scrivi(out, ": prima riga troppo lunga (max 65535 byte)\n");
    } else {
        scrivi(out, nome);
        scrivi(out, r.lunghezza == 0 ? ": percorso mancante\n" : ": percorso troppo corto\n");
    }
    return 2;
}

// Whether fd is the pipe or FIFO of standard output itself, as
// /dev/stdout is in `carrello /dev/stdout | cat`: reading it would wait for
// ever on this run's own output, or take its reader's bytes, so it reads as
// empty.
bool tuboDellUscita(int fd)
{
    struct stat in, out;
    return fstat(fd, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(in.st_mode) &&
           S_ISFIFO(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

static size_t senzaCR(const char *p, size_t n) { return n > 0 && p[n - 1] == '\r' ? n - 1 : n; }

// The line and its line feed must fit in the buffer; a line that runs to the
// end of the input must be shorter than it.
Lettura leggiRiga(int fd, char *buf)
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

// Drops the first and the last byte and cuts the rest at every bar.
Percorso taglia(std::string_view input)
{
    Percorso p{};
    Celle &c = p.celle;
    c.input = input;
    const size_t fine = input.size() - 1;
    // Sized once: doubling would leave the memory's peak at half again as much.
    const size_t n =
        1 + static_cast<size_t>(std::count(input.begin() + 1, input.begin() + fine, '|'));
    c.inizio.reserve(n);
    c.lung.reserve(n);
    c.vuota.reserve(n);
    c.peso.reserve(n);
    for (size_t a = 1;;) {
        auto *bar = static_cast<const char *>(memchr(input.data() + a, '|', fine - a));
        size_t b = bar ? static_cast<size_t>(bar - input.data()) : fine;
        std::string_view testo = input.substr(a, b - a);
        bool vuota = testo == " ";
        c.inizio.push_back(static_cast<uint16_t>(a));
        c.lung.push_back(static_cast<uint16_t>(b - a));
        c.vuota.push_back(vuota);
        c.peso.push_back(vuota ? 0 : valore(testo));
        if (!bar)
            break;
        a = b + 1;
    }

    p.lista.succ.assign(n, static_cast<uint16_t>(n));
    for (size_t i = n, prossima = n; i-- > 1;) {
        p.lista.succ[i] = static_cast<uint16_t>(prossima);
        if (i >= 2 && !c.vuota[i])
            prossima = i;
    }

    RigaStampata &s = p.stampata;
    s.deposito = input.substr(1, c.lung[0]);
    // An empty cell grows to a blank when it is emptied.
    s.coda.resize(2 * input.size() + 2);
    const size_t da = 1 + c.lung[0];
    memcpy(s.coda.data(), input.data() + da, fine - da);
    s.lungCoda = fine - da;
    s.coda[s.lungCoda++] = '|';
    s.coda[s.lungCoda++] = '\n';
    s.sbarra.resize(n);
    for (size_t i = 1; i < n; i++)
        s.sbarra[i] = static_cast<uint32_t>(c.inizio[i] - 1 - da);
    s.sporca = n;
    s.sporcaFino = 0;
    return p;
}

// A signed decimal with an optional sign. Digits alone give their value,
// clamped to the 64-bit range; a run of digits past the unsigned 64-bit range
// gives the bound of its sign whatever follows; anything else is 0.
int64_t valore(std::string_view s)
{
    bool meno = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        meno = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return 0;
    uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9')
            return 0;
        auto d = static_cast<uint64_t>(ch - '0');
        if (v > (UINT64_MAX - d) / 10)
            return meno ? INT64_MIN : INT64_MAX;
        v = v * 10 + d;
    }
    if (meno)
        return v >= (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(v);
    return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

// ---- The walk ---------------------------------------------------------------
//
// The trip and the final unloading take the path as a Percorso, or as the
// plain list of cell texts of the tests' reference walk, which checks this
// one.

static std::string numero(int64_t v)
{
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

static Giro inizia(int64_t carico)
{
    Giro g{.c = {.caricoMax = CARICO_MAX, .pos = 0, .carico = 0},
           .censimento = {},
           .carico = carico,
           .totScaricato = 0,
           .nViaggi = 0,
           .maxPeso = carico};
    aggiornaStato(g.c, 0, carico);
    g.censimento[carico]++;
    return g;
}

// Weights wrap around in 64 bits, as two's complement.
static int64_t somma(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Written as a difference so that a huge weight cannot wrap into fitting.
static bool entra(const Carrello &c, int64_t kg) { return kg <= c.caricoMax - c.carico; }

static void pesa(Giro &g, int64_t kg)
{
    if (kg > g.maxPeso)
        g.maxPeso = kg;
}

static void carica(Giro &g, int64_t kg)
{
    g.censimento[kg]++;
    g.carico = somma(g.carico, kg);
}

// The cart's own load goes to the depot, whose cell then shows the total.
template <class P> static void scarica(Giro &g, P &p)
{
    g.totScaricato = somma(g.totScaricato, g.c.carico);
    g.nViaggi = somma(g.nViaggi, 1);
    impostaDeposito(p, numero(g.totScaricato));
}

// A trip to the depot: the cart as it stood, the unloading, and the path.
template <class P> static void viaggio(Giro &g, P &p, Uscita &out)
{
    scrivi(out, "carrello: " + String(g.c) + "\n");
    scarica(g, p);
    stampaPercorso(p, out);
    g.carico = 0;
}

// After the walk: the final unloading, if the cart still carries something,
// and the report; the exit status.
template <class P> static int concludi(Giro &g, P &p, Uscita &out)
{
    if (out.errore != 0)
        return 3;
    if (g.c.carico > 0) {
        // Cell 0 is then set to the total either way.
        if (g.c.pos > 0)
            svuotaCella(p, static_cast<size_t>(g.c.pos));
        scarica(g, p);
        stampaPercorso(p, out);
        aggiornaStato(g.c, 1, 0);
    }
    stampaResoconto(g, out);
    return 0;
}

int cammina(std::string_view input, Uscita &out)
{
    Percorso p = taglia(input);
    stampaPercorso(p, out);
    Giro g = inizia(p.celle.peso[0]);
    if (p.celle.peso.size() > 1)
        percorri(g, p, out);
    return concludi(g, p, out);
}

// The walk from cell 1, visiting only the cells that still hold objects.
// Between two visited cells lie only empty ones, whose passes all leave the
// cart as the last of them does.
static void percorri(Giro &g, Percorso &p, Uscita &out)
{
    const Celle &c = p.celle;
    std::vector<uint16_t> &succ = p.lista.succ;
    const size_t n = c.peso.size();
    if (!c.vuota[1]) {
        int64_t kg = c.peso[1];
        pesa(g, kg);
        if (entra(g.c, kg)) {
            carica(g, kg);
            svuotaCella(p, 1);
        } else {
            // Cell 1 is never visited again, so even an object that no cart
            // can hold costs this one trip only.
            viaggio(g, p, out);
        }
    }
    aggiornaStato(g.c, 1, g.carico);
    // pesanti: the last of the objects at the head of the list that no cart
    // can hold. They stay for good, and an empty cart only passes them, so
    // after a trip the walk starts behind them.
    size_t ultima = 1, prec = 1, pesanti = 1;
    for (size_t k = succ[1]; k < n && out.errore == 0;) {
        if (k > ultima + 1)
            aggiornaStato(g.c, static_cast<int64_t>(k - 1), g.carico);
        int64_t kg = c.peso[k];
        pesa(g, kg);
        if (entra(g.c, kg)) {
            carica(g, kg);
            svuotaCella(p, k);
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

void svuotaCella(Percorso &p, size_t i)
{
    Celle &c = p.celle;
    RigaStampata &s = p.stampata;
    if (c.vuota[i])
        return;
    c.vuota[i] = 1;
    if (c.lung[i] == 1 && i < s.sporca) {
        s.coda[s.sbarra[i] + 1] = ' ';
        return;
    }
    if (i < s.sporca)
        s.sporca = i;
    if (i > s.sporcaFino)
        s.sporcaFino = i;
}

void impostaDeposito(Percorso &p, std::string testo) { p.stampata.deposito = std::move(testo); }

// Rewrites the stale cells, and moves the rest of the line behind them in
// one piece: a trip costs about what its line does.
void stampaPercorso(Percorso &p, Uscita &out)
{
    const Celle &c = p.celle;
    RigaStampata &s = p.stampata;
    const size_t n = c.peso.size();
    if (s.sporca < n) {
        const size_t da = s.sporca, a = s.sporcaFino;
        const size_t vecchia = a + 1 < n ? s.sbarra[a + 1] : s.lungCoda - 2;
        size_t nuova = s.sbarra[da];
        for (size_t j = da; j <= a; j++)
            nuova += 1 + (c.vuota[j] ? 1 : c.lung[j]);
        memmove(s.coda.data() + nuova, s.coda.data() + vecchia, s.lungCoda - vecchia);
        s.lungCoda = s.lungCoda - vecchia + nuova;
        for (size_t j = a + 1; j < n; j++)
            s.sbarra[j] = static_cast<uint32_t>(s.sbarra[j] - vecchia + nuova);
        size_t q = s.sbarra[da];
        for (size_t j = da; j <= a; j++) {
            s.sbarra[j] = static_cast<uint32_t>(q);
            s.coda[q++] = '|';
            if (c.vuota[j]) {
                s.coda[q++] = ' ';
            } else {
                memcpy(s.coda.data() + q, c.input.data() + c.inizio[j], c.lung[j]);
                q += c.lung[j];
            }
        }
        s.sporca = n;
        s.sporcaFino = 0;
    }
    scrivi(out, "|");
    scrivi(out, s.deposito);
    scrivi(out, s.coda.data(), s.lungCoda);
}

// ---- The cart and the report ------------------------------------------------

// The only way the cart moves or changes its load: out of range, nothing changes.
void aggiornaStato(Carrello &c, int64_t pos, int64_t carico)
{
    if (pos >= 0 && carico >= 0 && carico <= c.caricoMax) {
        c.pos = pos;
        c.carico = carico;
    }
}

std::string String(Carrello c)
{
    std::string descr = "posizione " + numero(c.pos) + ", carico " + numero(c.carico) + " (max " +
                        numero(c.caricoMax) + ")";
    return descr;
}

static void stampaResoconto(const Giro &g, Uscita &out)
{
    scrivi(out, "carrello: " + String(g.c) + "\n");
    scrivi(out, "n viaggi: " + numero(g.nViaggi) + "\n");
    scrivi(out, "peso max: " + numero(g.maxPeso) + "\n");
    scrivi(out, "oggetti trovati:\n");
    stampaMappa(out, g.censimento, g.maxPeso);
}

// The census holds few weights, so they are read from it in order rather
// than counted from 1 up to max, which may be the largest 64-bit value.
void stampaMappa(Uscita &out, const std::map<int64_t, int64_t> &m, int64_t max)
{
    for (auto it = m.lower_bound(1); it != m.end() && it->first <= max; ++it)
        scrivi(out, numero(it->second) + " ogg. di peso " + numero(it->first) + "\n");
}

// ---- Output -----------------------------------------------------------------

// A larger pipe means fewer switches between this writer and its reader.
// If the system refuses, the pipe stays as it is.
void allargaTubo(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

// Large blocks, such as a long path, go out directly behind what is buffered.
void scrivi(Uscita &out, const char *p, size_t n)
{
    if (n < out.buf.size() / 4) {
        if (out.usati + n > out.buf.size())
            svuota(out);
        memcpy(out.buf.data() + out.usati, p, n);
        out.usati += n;
        return;
    }
    iovec v[2] = {{out.buf.data(), out.usati}, {const_cast<char *>(p), n}};
    scriviTutto(out, v, 2);
    out.usati = 0;
}

void scrivi(Uscita &out, std::string_view s) { scrivi(out, s.data(), s.size()); }

void svuota(Uscita &out)
{
    iovec v[1] = {{out.buf.data(), out.usati}};
    if (out.usati > 0)
        scriviTutto(out, v, 1);
    out.usati = 0;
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

// Writes everything, or records why it could not.
void scriviTutto(Uscita &out, iovec *v, int nv)
{
    if (out.errore != 0)
        return;
    for (unsigned vane = 0; nv > 0;) {
        ssize_t k = writev(out.fd, v, nv);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && siPuoAttendere(out.fd) &&
            attendi(out.fd, vane))
            continue;
        // A device that takes nothing, or says to wait where waiting cannot
        // help, would keep the loop going for ever; a failed poll is a
        // failed write.
        if (k <= 0) {
            out.errore = k < 0 ? errno : EIO;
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
void chiudi(Uscita &out)
{
    if (close(out.fd) != 0 && errno != EBADF && out.errore == 0)
        out.errore = errno;
}

// The system's text for err, in lower case, as in "no such file or directory".
void stampaErrore(Uscita &out, std::string_view prima, std::string_view nome, int err)
{
    std::string causa = strerror(err);
    for (char &ch : causa)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    scrivi(out, prima);
    scrivi(out, nome);
    scrivi(out, ": ");
    scrivi(out, causa);
    scrivi(out, "\n");
}
