// carrello: walks a cart of capacity 15 along the path written on the first
// line of a file, loads the objects that fit and goes back to the depot when
// the next one would overload it. It prints the path after every unloading,
// then a report and a census of the loaded objects by weight.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

constexpr int64_t CARICO_MAX = 15;
constexpr size_t MAX_RIGA = 65536; // the line scanner's buffer, line feed included

struct Carrello {
    int64_t caricoMax;
    int64_t pos;
    int64_t carico;
};

// Output goes to a file descriptor, or into a string for tests and fuzzing.
struct Uscita {
    int fd;
    std::string *memoria;
    std::vector<char> buf;
    size_t usati;
    int errore; // errno of the first failed write; later output is dropped
};

struct Riga {
    size_t lunghezza; // without the line end
    bool troppoLunga;
    int errore; // errno of a failed read, 0 if none
};

// The whole state of a walk but the path itself.
struct Giro {
    Carrello c;
    std::map<int64_t, int64_t> censimento;
    int64_t carico;
    int64_t totScaricato;
    int64_t nViaggi;
    int64_t maxPeso;
};

// The path as the walk keeps it: cells only ever change from object to
// empty, so the cells still to visit form a list, and the printed line is
// kept ready and patched where it changes.
struct Percorso {
    std::string_view riga;
    // A line holds fewer than 65,536 bytes, and so fewer cells.
    std::vector<uint16_t> inizio; // of each cell's text in riga
    std::vector<uint16_t> lung;
    std::vector<int64_t> peso;
    std::vector<uint8_t> vuota;
    std::vector<uint16_t> succ;   // next object still on the path, from cell 2 on
    std::string deposito;         // the text of cell 0
    std::vector<char> coda;       // the printed line after cell 0
    std::vector<uint32_t> sbarra; // offset in coda of the bar before each cell
    size_t lungCoda;
    size_t sporca, sporcaFino; // the cells whose place in coda is stale, if any
};

Uscita nuovaUscita(int fd, std::string *memoria);
int esegui(int argc, char **argv, Uscita &out);
void preparaUscita(int fd);
static void scriviBlocchi(Uscita &out, iovec *v, int nv);
void scrivi(Uscita &out, const char *p, size_t n);
void scrivi(Uscita &out, std::string_view s);
void svuota(Uscita &out);
void stampaErrore(Uscita &out, std::string_view prima, std::string_view nome, int err);
int eseguiCarrello(std::string_view nome, int fd, Uscita &out);
Riga leggiRiga(int fd, char *buf);
int cammina(std::string_view riga, Uscita &out);
int camminaSemplice(std::string_view riga, Uscita &out);
int64_t valore(std::string_view s);
void aggiornaStato(Carrello &c, int64_t pos, int64_t carico);
std::string String(Carrello c);
void stampaMappa(Uscita &out, const std::map<int64_t, int64_t> &m, int64_t max);

#ifndef CARRELLO_SENZA_MAIN
int main(int argc, char **argv)
{
    Uscita out{STDOUT_FILENO, nullptr, {}, 0, 0};
    int stato = 0;
    // Memory refused anywhere ends the run: what is buffered goes out, then
    // the reason.
    try {
        out.buf.resize(1 << 17);
        stato = esegui(argc, argv, out);
    } catch (const std::bad_alloc &) {
        svuota(out);
        iovec v[1] = {{const_cast<char *>("memoria esaurita\n"), 17}};
        scriviBlocchi(out, v, 1);
        return 4;
    }
    svuota(out);
    // A report that did not reach its reader is a failure, whatever came before.
    if (stato == 0 && out.errore != 0)
        return 3;
    return stato;
}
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
    preparaUscita(STDOUT_FILENO);
    int stato = eseguiCarrello(argv[1], fd, out);
    close(fd);
    return stato;
}

Uscita nuovaUscita(int fd, std::string *memoria)
{
    return Uscita{fd, memoria, std::vector<char>(1 << 17), 0, 0};
}

// A larger pipe means fewer switches between this writer and its reader.
// If the system refuses, the pipe stays as it is.
void preparaUscita(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

// Output the caller left non-blocking is waited on until it takes more.
static bool nonBloccante(int fd)
{
    int f = fcntl(fd, F_GETFL);
    return f >= 0 && (f & O_NONBLOCK) != 0;
}

// Writes everything, or records why it could not.
static void scriviBlocchi(Uscita &out, iovec *v, int nv)
{
    if (out.errore != 0)
        return;
    if (out.memoria) {
        for (int i = 0; i < nv; i++)
            out.memoria->append(static_cast<const char *>(v[i].iov_base), v[i].iov_len);
        return;
    }
    while (nv > 0) {
        ssize_t k = writev(out.fd, v, nv);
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
    scriviBlocchi(out, v, 2);
    out.usati = 0;
}

void scrivi(Uscita &out, std::string_view s) { scrivi(out, s.data(), s.size()); }

void svuota(Uscita &out)
{
    iovec v[1] = {{out.buf.data(), out.usati}};
    if (out.usati > 0)
        scriviBlocchi(out, v, 1);
    out.usati = 0;
}

static std::string numero(int64_t v)
{
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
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

// Reads the first line from fd and walks it; returns the exit status.
int eseguiCarrello(std::string_view nome, int fd, Uscita &out)
{
    std::vector<char> buf(MAX_RIGA);
    Riga r = leggiRiga(fd, buf.data());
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

static size_t senzaCR(const char *p, size_t n) { return n > 0 && p[n - 1] == '\r' ? n - 1 : n; }

// The line and its line feed must fit in the buffer; a line that runs to the
// end of the input must be shorter than it.
Riga leggiRiga(int fd, char *buf)
{
    size_t n = 0;
    while (n < MAX_RIGA) {
        ssize_t k = read(fd, buf + n, MAX_RIGA - n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return Riga{senzaCR(buf, n), false, k < 0 ? errno : 0};
        auto *lf = static_cast<const char *>(memchr(buf + n, '\n', static_cast<size_t>(k)));
        if (lf)
            return Riga{senzaCR(buf, static_cast<size_t>(lf - buf)), false, 0};
        n += static_cast<size_t>(k);
    }
    return Riga{0, true, 0};
}

static Giro inizia(int64_t carico)
{
    Giro g{{CARICO_MAX, 0, 0}, {}, carico, 0, 0, carico};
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

static void carica(Giro &g, int64_t kg)
{
    g.censimento[kg]++;
    g.carico = somma(g.carico, kg);
}

// The cart goes back to the depot; the caller prints the path.
static void parti(Giro &g, Uscita &out)
{
    scrivi(out, "carrello: " + String(g.c) + "\n");
    g.totScaricato = somma(g.totScaricato, g.c.carico);
    g.nViaggi = somma(g.nViaggi, 1);
}

static void stampaResoconto(const Giro &g, Uscita &out)
{
    scrivi(out, "carrello: " + String(g.c) + "\n");
    scrivi(out, "n viaggi: " + numero(g.nViaggi) + "\n");
    scrivi(out, "peso max: " + numero(g.maxPeso) + "\n");
    scrivi(out, "oggetti trovati:\n");
    stampaMappa(out, g.censimento, g.maxPeso);
}

static Percorso taglia(std::string_view riga);
static void stampaPercorso(Percorso &p, Uscita &out);
static void svuotaCella(Percorso &p, size_t i);

// The walk, visiting only the cells that still hold objects. Between two
// visited cells lie only empty ones, whose passes all leave the cart as the
// last of them does.
int cammina(std::string_view riga, Uscita &out)
{
    Percorso p = taglia(riga);
    const size_t n = p.peso.size();
    stampaPercorso(p, out);
    Giro g = inizia(p.peso[0]);
    if (n > 1) {
        if (!p.vuota[1]) {
            int64_t kg = p.peso[1];
            if (kg > g.maxPeso)
                g.maxPeso = kg;
            if (entra(g.c, kg)) {
                carica(g, kg);
                svuotaCella(p, 1);
            } else {
                // Cell 1 is never visited again, so even an object that no
                // cart can hold costs this one trip only.
                parti(g, out);
                p.deposito = numero(g.totScaricato);
                stampaPercorso(p, out);
                g.carico = 0;
            }
        }
        aggiornaStato(g.c, 1, g.carico);
        // pesanti: the last of the objects at the head of the list that no
        // cart can hold. They stay for good, and an empty cart only passes
        // them, so after a trip the walk starts behind them.
        size_t ultima = 1, prec = 1, pesanti = 1;
        for (size_t k = p.succ[1]; k < n && out.errore == 0;) {
            if (k > ultima + 1)
                aggiornaStato(g.c, static_cast<int64_t>(k - 1), g.carico);
            int64_t kg = p.peso[k];
            if (kg > g.maxPeso)
                g.maxPeso = kg;
            if (entra(g.c, kg)) {
                carica(g, kg);
                svuotaCella(p, k);
                p.succ[prec] = p.succ[k];
                aggiornaStato(g.c, static_cast<int64_t>(k), g.carico);
                ultima = k;
                k = p.succ[prec];
            } else if (g.c.carico == 0) {
                // It would not fit even in an empty cart: a trip would not
                // help, so it stays where it is.
                aggiornaStato(g.c, static_cast<int64_t>(k), g.carico);
                if (prec == pesanti)
                    pesanti = k;
                ultima = prec = k;
                k = p.succ[k];
            } else {
                parti(g, out);
                p.deposito = numero(g.totScaricato);
                stampaPercorso(p, out);
                g.carico = 0;
                aggiornaStato(g.c, 1, 0);
                if (pesanti > 1)
                    aggiornaStato(g.c, static_cast<int64_t>(pesanti), 0);
                ultima = prec = pesanti;
                k = p.succ[pesanti];
            }
        }
        if (ultima < n - 1)
            aggiornaStato(g.c, static_cast<int64_t>(n - 1), g.carico);
    }
    if (out.errore != 0)
        return 3;
    if (g.c.carico > 0) {
        g.nViaggi = somma(g.nViaggi, 1);
        g.totScaricato = somma(g.totScaricato, g.c.carico);
        if (g.c.pos > 0)
            svuotaCella(p, static_cast<size_t>(g.c.pos));
        p.deposito = numero(g.totScaricato);
        stampaPercorso(p, out);
        aggiornaStato(g.c, 1, 0);
    }
    stampaResoconto(g, out);
    return 0;
}

// Drops the first and the last byte and cuts the rest at every bar.
static Percorso taglia(std::string_view riga)
{
    Percorso p{};
    p.riga = riga;
    const size_t fine = riga.size() - 1;
    // Sized once: doubling would leave the memory's peak at half again as much.
    const size_t celle =
        1 + static_cast<size_t>(std::count(riga.begin() + 1, riga.begin() + fine, '|'));
    p.inizio.reserve(celle);
    p.lung.reserve(celle);
    p.vuota.reserve(celle);
    p.peso.reserve(celle);
    for (size_t a = 1;;) {
        auto *bar = static_cast<const char *>(memchr(riga.data() + a, '|', fine - a));
        size_t b = bar ? static_cast<size_t>(bar - riga.data()) : fine;
        std::string_view testo = riga.substr(a, b - a);
        bool vuota = testo == " ";
        p.inizio.push_back(static_cast<uint16_t>(a));
        p.lung.push_back(static_cast<uint16_t>(b - a));
        p.vuota.push_back(vuota);
        p.peso.push_back(vuota ? 0 : valore(testo));
        if (!bar)
            break;
        a = b + 1;
    }
    const size_t n = p.peso.size();
    p.deposito = riga.substr(1, p.lung[0]);
    // An empty cell grows to a blank when it is emptied.
    p.coda.resize(2 * riga.size() + 2);
    const size_t da = 1 + p.lung[0];
    memcpy(p.coda.data(), riga.data() + da, fine - da);
    p.lungCoda = fine - da;
    p.coda[p.lungCoda++] = '|';
    p.coda[p.lungCoda++] = '\n';
    p.sbarra.resize(n);
    for (size_t i = 1; i < n; i++)
        p.sbarra[i] = static_cast<uint32_t>(p.inizio[i] - 1 - da);
    p.sporca = n;
    p.sporcaFino = 0;
    p.succ.assign(n, static_cast<uint16_t>(n));
    for (size_t i = n, prossima = n; i-- > 1;) {
        p.succ[i] = static_cast<uint16_t>(prossima);
        if (i >= 2 && !p.vuota[i])
            prossima = i;
    }
    return p;
}

static void svuotaCella(Percorso &p, size_t i)
{
    if (p.vuota[i])
        return;
    p.vuota[i] = 1;
    if (p.lung[i] == 1 && i < p.sporca) {
        p.coda[p.sbarra[i] + 1] = ' ';
        return;
    }
    if (i < p.sporca)
        p.sporca = i;
    if (i > p.sporcaFino)
        p.sporcaFino = i;
}

// Rewrites the stale cells, and moves the rest of the line behind them in
// one piece: a trip costs about what its line does.
static void stampaPercorso(Percorso &p, Uscita &out)
{
    const size_t n = p.peso.size();
    if (p.sporca < n) {
        const size_t da = p.sporca, a = p.sporcaFino;
        const size_t vecchia = a + 1 < n ? p.sbarra[a + 1] : p.lungCoda - 2;
        size_t nuova = p.sbarra[da];
        for (size_t j = da; j <= a; j++)
            nuova += 1 + (p.vuota[j] ? 1 : p.lung[j]);
        memmove(p.coda.data() + nuova, p.coda.data() + vecchia, p.lungCoda - vecchia);
        p.lungCoda = p.lungCoda - vecchia + nuova;
        for (size_t j = a + 1; j < n; j++)
            p.sbarra[j] = static_cast<uint32_t>(p.sbarra[j] - vecchia + nuova);
        size_t q = p.sbarra[da];
        for (size_t j = da; j <= a; j++) {
            p.sbarra[j] = static_cast<uint32_t>(q);
            p.coda[q++] = '|';
            if (p.vuota[j]) {
                p.coda[q++] = ' ';
            } else {
                memcpy(p.coda.data() + q, p.riga.data() + p.inizio[j], p.lung[j]);
                q += p.lung[j];
            }
        }
        p.sporca = n;
        p.sporcaFino = 0;
    }
    scrivi(out, "|");
    scrivi(out, p.deposito);
    scrivi(out, p.coda.data(), p.lungCoda);
}

static std::vector<std::string> tagliaSemplice(std::string_view riga)
{
    std::vector<std::string> celle;
    std::string_view resto = riga.substr(1, riga.size() - 2);
    for (size_t b; (b = resto.find('|')) != std::string_view::npos; resto.remove_prefix(b + 1))
        celle.emplace_back(resto.substr(0, b));
    celle.emplace_back(resto);
    return celle;
}

static void stampaPercorso(const std::vector<std::string> &percorso, Uscita &out)
{
    for (const std::string &cella : percorso) {
        scrivi(out, "|");
        scrivi(out, cella);
    }
    scrivi(out, "|\n");
}

// The walk as the rules tell it, cell by cell: the yardstick for cammina.
int camminaSemplice(std::string_view riga, Uscita &out)
{
    std::vector<std::string> percorso = tagliaSemplice(riga);
    const auto n = static_cast<int64_t>(percorso.size());
    stampaPercorso(percorso, out);
    Giro g = inizia(valore(percorso[0]));
    for (int64_t i = 1; i < n && out.errore == 0; i++) {
        auto &cella = percorso[static_cast<size_t>(i)];
        if (cella != " ") {
            int64_t kg = valore(cella);
            if (kg > g.maxPeso)
                g.maxPeso = kg;
            if (entra(g.c, kg)) {
                carica(g, kg);
                cella.assign(1, ' ');
            } else if (g.c.carico == 0 && i >= 2) {
                // never fits: it stays
            } else {
                parti(g, out);
                percorso[0] = numero(g.totScaricato);
                stampaPercorso(percorso, out);
                g.carico = 0;
                i = 1;
            }
        }
        aggiornaStato(g.c, i, g.carico);
    }
    if (out.errore != 0)
        return 3;
    if (g.c.carico > 0) {
        g.nViaggi = somma(g.nViaggi, 1);
        g.totScaricato = somma(g.totScaricato, g.c.carico);
        percorso[static_cast<size_t>(g.c.pos)].assign(1, ' ');
        percorso[0] = numero(g.totScaricato);
        stampaPercorso(percorso, out);
        aggiornaStato(g.c, 1, 0);
    }
    stampaResoconto(g, out);
    return 0;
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

// The census holds few weights, so they are read from it in order rather
// than counted from 1 up to max, which may be the largest 64-bit value.
void stampaMappa(Uscita &out, const std::map<int64_t, int64_t> &m, int64_t max)
{
    for (auto it = m.lower_bound(1); it != m.end() && it->first <= max; ++it)
        scrivi(out, numero(it->second) + " ogg. di peso " + numero(it->first) + "\n");
}
