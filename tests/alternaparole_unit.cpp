// alternaparole's scanner reached directly: the white-space test against a
// plain UTF-8 decoder, and the fast scanner, with every vector step the CPU
// has, against the reference scanner on random inputs cut into reads of
// every size.

// The program's functions are static: those that only main calls go unused.
#pragma GCC diagnostic ignored "-Wunused-function"
#define ALTERNAPAROLE_SENZA_MAIN
#include "../alternaparole/alternaparole.cpp"
#include "alternaparole_uscita.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Every sequence of up to three bytes, at the end of the input or not.
TEST(LunghezzaSpazio, UgualeAlDecodificatore)
{
    unsigned char b[3];
    for (unsigned c = 0; c < 256; c++) {
        for (unsigned d = 0; d < 256; d++) {
            for (unsigned e = 0; e < 256; e++) {
                b[0] = static_cast<unsigned char>(c);
                b[1] = static_cast<unsigned char>(d);
                b[2] = static_cast<unsigned char>(e);
                Carattere ch = decodifica(b, 3);
                int atteso = eSpazio(ch.r) ? static_cast<int>(ch.lung) : 0;
                ASSERT_EQ(lunghezzaSpazio(b, 3, true), atteso) << c << " " << d << " " << e;
                ASSERT_EQ(lunghezzaSpazio(b, 3, false), atteso) << c << " " << d << " " << e;
                ASSERT_EQ(lunghezzaDaTre(c, d, e), atteso > 1 ? atteso : 0)
                    << c << " " << d << " " << e;
            }
            // Cut short: undecided while more may come, no space at the end.
            Carattere ch = decodifica(b, 2);
            int due = lunghezzaSpazio(b, 2, true);
            ASSERT_EQ(due, eSpazio(ch.r) ? static_cast<int>(ch.lung) : 0) << c << " " << d;
        }
    }
    const unsigned char primi[] = {0xC2, 0xE1, 0xE2, 0xE3};
    for (unsigned char c : primi)
        EXPECT_EQ(lunghezzaSpazio(&c, 1, false), -1);
    const unsigned char ideografico[] = {0xE3, 0x80};
    EXPECT_EQ(lunghezzaSpazio(ideografico, 2, false), -1);
    EXPECT_EQ(lunghezzaSpazio(ideografico, 2, true), 0);
}

const char *const SPAZI[] = {
    " ",           "\n",           "\t",           "\r\n",         "\xC2\xA0",
    "\xC2\x85",    "\xE3\x80\x80", "\xE2\x80\x8A", "\xE2\x81\x9F", "\xE1\x9A\x80",
    "\xE2\x80\xA9"};
const char *const QUASI[] = {"\xC2", "\xE3\x80", "\xE2\x80\x8B", "\xA0",
                             "\x85", "\xC3\xA9", "\xE3\x80\x81", "\xF0\x9F\x98\x80"};

// Words of every length up to past the window, separated by runs of white
// space, with invalid and near-white-space bytes in words.
std::string testoCasuale(std::mt19937_64 &rng, size_t quanto)
{
    std::string s;
    while (s.size() < quanto) {
        switch (rng() % 6) {
        case 0:
            s += SPAZI[rng() % std::size(SPAZI)];
            break;
        case 1:
            s += QUASI[rng() % std::size(QUASI)];
            break;
        case 2:
            if (quanto > 100000 && rng() % 50 == 0) {
                s.append(65533 + rng() % 5, 'L');
                break;
            }
            [[fallthrough]];
        default:
            s.append(1 + rng() % 12, static_cast<char>('a' + rng() % 26));
            s += SPAZI[rng() % 2];
        }
    }
    return s;
}

// The steps this CPU has, and the one the program takes.
const Passo &MIGLIORE = *passoMigliore();
const std::vector<const Passo *> PASSI_QUI = [] {
    std::vector<const Passo *> t;
    for (const Passo &p : PASSI)
        if (p.disponibile())
            t.push_back(&p);
    return t;
}();

// The steps that classify groups and list masks as passes of their own,
// where others do both in one pass over a region.
const std::vector<const Passo *> PASSI_IN_DUE = [] {
    std::vector<const Passo *> t = PASSI_QUI;
    std::erase_if(t, [](const Passo *p) { return p->classifica == nullptr; });
    return t;
}();

// A table whose every row the CPU can run would hide a row that it cannot:
// the word-at-a-time step is last, and every CPU has it.
TEST(Passi, IlPortabileEUltimoEOgniCpuLoHa)
{
    EXPECT_STREQ(PASSI[std::size(PASSI) - 1].nome, "portabile");
    EXPECT_EQ(PASSI_QUI.back(), &PASSI[std::size(PASSI) - 1]);
    for (const Passo &p : PASSI)
        EXPECT_TRUE((p.classifica && p.elenca && !p.regione) || (!p.classifica && p.regione))
            << p.nome;
}

TEST(Alterna, UgualeAlloScannerDiRiferimento)
{
    std::mt19937_64 rng(20261220);
    const size_t pezzi[] = {1, 2, 3, 7, 64, 4093, 65536, DIM_LETTURA};
    for (int prova = 0; prova < 400; prova++) {
        std::string a = testoCasuale(rng, rng() % (prova < 300 ? 300 : 300000));
        std::string b = testoCasuale(rng, rng() % (prova < 300 ? 300 : 300000));
        // The plain scanner looks at its whole buffer again after each read,
        // so long inputs come in larger reads.
        size_t pezzo = pezzi[rng() % std::size(pezzi) / (prova < 300 ? 1 : 2) +
                             (prova < 300 ? 0 : std::size(pezzi) / 2)];
        std::string atteso = riferimentoDi(a, b, pezzo);
        for (const Passo *p : PASSI_QUI) {
            ASSERT_EQ(uscitaDi(a, b, pezzo, *p), atteso)
                << "prova " << prova << " pezzo " << pezzo << " passo " << p->nome;
        }
        // How the input is cut into reads changes nothing.
        ASSERT_EQ(riferimentoDi(a, b, DIM_LETTURA), atteso) << "prova " << prova;
    }
}

// With the writing thread against the reference scanner. With a single
// block, the main thread waits for the writer at every block.
TEST(Parallelo, UgualeAlloScannerDiRiferimento)
{
    std::mt19937_64 rng(20261221);
    const Misure misure[] = {{0, 1}, MISURE, {1 << 18, 2}};
    const size_t pezzi[] = {1, 3, 64, 4093, 65536, DIM_LETTURA};
    for (int prova = 0; prova < 240; prova++) {
        const bool lunga = prova >= 160;
        std::string a = testoCasuale(rng, rng() % (lunga ? 400000 : 3000));
        std::string b = testoCasuale(rng, rng() % (lunga ? 400000 : 3000));
        // One file may end long before the other, or give nothing at all.
        if (prova % 7 == 0)
            (prova % 2 ? a : b).resize(rng() % 40);
        size_t pezzo = pezzi[rng() % std::size(pezzi)];
        if (lunga && pezzo < 4093)
            pezzo = 4093;
        std::string atteso = riferimentoDi(a, b, pezzo);
        for (const Misure &m : misure)
            ASSERT_EQ(uscitaDi(a, b, pezzo, MIGLIORE, &m), atteso)
                << "prova " << prova << " pezzo " << pezzo << " blocchi " << m.blocchi;
    }
}

// The ends of the files, with the writing thread: an overlong word in either
// file or in both, in the same turn or not, and files that end together or
// far apart.
TEST(Parallelo, FiniDeiFlussi)
{
    const std::string lunga(65536, 'L'), quasi(65535, 'q'), molte = [] {
        std::string s;
        while (s.size() < 300000)
            s += "parola e altre ";
        return s;
    }();
    const std::pair<std::string, std::string> casi[] = {
        {molte + lunga, molte},
        {molte, molte + lunga + " mai"},
        {molte + lunga, molte + lunga},
        {molte + "x " + lunga, molte + lunga},
        {molte + lunga, molte + "y"},
        {molte + lunga, molte.substr(0, molte.size() - 7)},
        {lunga + molte, molte},
        {molte, lunga},
        {molte + quasi, molte + quasi + " z"},
        {molte, ""},
        {"", molte},
        {molte, molte},
        {molte + "a", molte + "b c d"},
    };
    for (size_t i = 0; i < std::size(casi); i++) {
        const auto &[a, b] = casi[i];
        std::string atteso = riferimentoDi(a, b, DIM_LETTURA);
        for (size_t pezzo : {size_t{4093}, DIM_LETTURA})
            for (const Misure &m : {Misure{0, 1}, MISURE})
                ASSERT_EQ(uscitaDi(a, b, pezzo, MIGLIORE, &m), atteso) << "caso " << i;
    }
}

// Listing the boundaries of a region: every step against the plain loop, on
// masks of every density, from none to all 64 bits set.
TEST(Elenca, UgualeAlRiferimento)
{
    std::mt19937_64 rng(20261222);
    std::vector<uint64_t> maschere(REGIONE / GRUPPO);
    for (int prova = 0; prova < 300; prova++) {
        for (uint64_t &m : maschere) {
            switch (rng() % 5) {
            case 0:
                m = 0;
                break;
            case 1:
                m = ~uint64_t{0};
                break;
            case 2:
                m = rng() & rng() & rng();
                break;
            default:
                m = rng();
            }
        }
        const size_t gruppi = 1 + rng() % maschere.size();
        std::vector<uint16_t> atteso(REGIONE + SPILL_ELENCO), lista(REGIONE + SPILL_ELENCO);
        const size_t n = elencaDiRiferimento(maschere.data(), gruppi, atteso.data());
        for (const Passo *p : PASSI_IN_DUE) {
            std::fill(lista.begin(), lista.end(), uint16_t{0xFFFF});
            ASSERT_EQ(p->elenca(maschere.data(), gruppi, lista.data()), n) << prova;
            ASSERT_TRUE(
                std::equal(atteso.begin(), atteso.begin() + static_cast<long>(n), lista.begin()))
                << prova << " passo " << p->nome;
        }
#if defined(__x86_64__) || defined(__i386__)
        // SSE2 counts each eight's bits by POPCNT where the CPU has it, so
        // its table of counts is reached here alone.
        std::fill(lista.begin(), lista.end(), uint16_t{0xFFFF});
        ASSERT_EQ(elencaConTabella(maschere.data(), gruppi, lista.data()), n) << prova;
        ASSERT_TRUE(
            std::equal(atteso.begin(), atteso.begin() + static_cast<long>(n), lista.begin()))
            << prova << " SSE2 with the table";
#endif
    }
}

// Bytes dense in white space, the bytes that begin longer characters, their
// continuations and near misses, so that every test of every step meets
// each case at every offset of a group.
std::vector<unsigned char> byteDifficili(std::mt19937_64 &rng, size_t n)
{
    static const unsigned char scelte[] = {' ',  '\t', '\n', '\v', '\f', '\r', 0x08, 0x0E, 0x1F,
                                           0x21, 'a',  0x00, 0x7F, 0x80, 0x81, 0x85, 0x8A, 0x8B,
                                           0x9A, 0x9F, 0xA0, 0xA7, 0xA8, 0xA9, 0xAA, 0xAF, 0xB0,
                                           0xC1, 0xC2, 0xC3, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xFF};
    static const char *const sequenze[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x8A",
        "\xE2\x80\x8B", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x80\xA7",
        "\xE2\x81\x9F", "\xE2\x81\x9E", "\xE3\x80\x80", "\xE3\x80\x81", "\xE2\x80\x99"};
    std::vector<unsigned char> b;
    while (b.size() < n) {
        if (rng() % 3 == 0) {
            const char *q = sequenze[rng() % std::size(sequenze)];
            b.insert(b.end(), q, q + strlen(q));
        } else {
            b.push_back(scelte[rng() % std::size(scelte)]);
        }
    }
    b.resize(n);
    return b;
}

// The n bytes of a region for trial prova, short in the first thousand
// trials, with the groups' bytes and a margin past them, as byteDifficili.
std::vector<unsigned char> regioneDifficile(std::mt19937_64 &rng, int prova, size_t &n)
{
    n = 1 + rng() % (prova < 1000 ? 200 : REGIONE);
    return byteDifficili(rng, (n + GRUPPO - 1) / GRUPPO * GRUPPO + MARGINE);
}

// Each step's classification against the plain byte loop: the boundaries of
// the ASCII white space exactly; and among the bytes that may begin a longer
// character, at least those that do begin one, since a step may leave out
// those that the bytes after them rule out. Candidates left word by word are
// turned first.
TEST(Classifica, UgualeAlRiferimento)
{
    std::mt19937_64 rng(20261223);
    for (int prova = 0; prova < 2000; prova++) {
        size_t n;
        std::vector<unsigned char> b = regioneDifficile(rng, prova, n);
        const size_t gruppi = (n + GRUPPO - 1) / GRUPPO;
        std::vector<uint64_t> atteso(2 * gruppi), trovato(2 * gruppi), iniziano(gruppi);
        classificaDiRiferimento(b.data(), gruppi, atteso.data(), atteso.data() + gruppi);
        for (size_t i = 0; i < GRUPPO * gruppi; i++)
            if (lunghezzaDaTre(b[i], b[i + 1], b[i + 2]) > 0)
                iniziano[i / GRUPPO] |= uint64_t{1} << (i % GRUPPO);
        for (const Passo *p : PASSI_IN_DUE) {
            p->classifica(b.data(), gruppi, trovato.data(), trovato.data() + gruppi);
            const bool perParola = p->perParola;
            for (size_t j = 0; j < gruppi; j++) {
                const uint64_t c = perParola ? trasponi(trovato[gruppi + j]) : trovato[gruppi + j];
                ASSERT_EQ(trovato[j], atteso[j]) << prova << " passo " << p->nome;
                ASSERT_EQ(c & ~atteso[gruppi + j], 0u) << prova << " passo " << p->nome;
                ASSERT_EQ(iniziano[j] & ~c, 0u) << prova << " passo " << p->nome;
            }
        }
    }
}

// Each step's search for white space, a word at a time, against the plain
// loop: from any place to any end, at the input's end or not, where a
// character may be cut short by the end.
TEST(CercaSpazio, UgualeAlRiferimento)
{
    std::mt19937_64 rng(20270105);
    for (int prova = 0; prova < 20000; prova++) {
        const size_t n = 1 + rng() % (prova < 10000 ? 40 : 3000);
        std::vector<unsigned char> b = byteDifficili(rng, n + MARGINE);
        // Runs without white space, as the words that come here have.
        if (rng() % 2)
            for (unsigned char &c : b)
                if (c < 0x80 && rng() % 8 != 0)
                    c = 'a';
        const size_t lim = 1 + rng() % n, da = rng() % lim;
        const bool tutto = rng() % 2;
        const Spazio atteso = cercaSpazioDiRiferimento(b.data(), da, lim, tutto);
        for (const Passo *p : PASSI_QUI) {
            const Spazio s = p->cercaSpazio(b.data(), da, lim, tutto);
            ASSERT_EQ(s.pos, atteso.pos) << prova << " passo " << p->nome;
            ASSERT_EQ(s.lung, atteso.lung) << prova << " passo " << p->nome;
        }
    }
}

// The boundaries of a region of n bytes from b, from the plain byte loop;
// their count, and where the last white-space character ends if past n.
size_t confiniDiRiferimento(const unsigned char *b, size_t n, uint16_t *t, size_t &dopo)
{
    const size_t gruppi = (n + GRUPPO - 1) / GRUPPO;
    std::vector<uint64_t> spazi(gruppi + 1);
    dopo = spaziDiRiferimento(b, n, spazi.data());
    uint64_t prec = 1;
    for (size_t j = 0; j < gruppi; j++) {
        const uint64_t sp = spazi[j];
        spazi[j] = (sp ^ (sp << 1 | prec)) & validiFino(n, j);
        prec = sp >> 63;
    }
    return elencaDiRiferimento(spazi.data(), gruppi, t);
}

// Each step's boundaries of the region of n bytes from b against the plain
// loop's; a step must write every entry it counts.
void confiniComeIlRiferimento(const unsigned char *b, size_t n, const std::string &prova)
{
    std::vector<uint16_t> atteso(REGIONE + SPILL_ELENCO), trovato(REGIONE + SPILL_ELENCO);
    size_t dopo;
    const size_t k = confiniDiRiferimento(b, n, atteso.data(), dopo);
    std::vector<uint64_t> maschere(2 * ((n + GRUPPO - 1) / GRUPPO));
    for (const Passo *p : PASSI_QUI) {
        size_t fine = 0;
        std::fill(trovato.begin(), trovato.end(), uint16_t{0xFFFF});
        ASSERT_EQ(confini(*p, b, n, maschere.data(), trovato.data(), fine), k)
            << prova << " passo " << p->nome;
        ASSERT_TRUE(
            std::equal(atteso.begin(), atteso.begin() + static_cast<long>(k), trovato.begin()))
            << prova << " passo " << p->nome;
        ASSERT_EQ(fine, dopo) << prova << " passo " << p->nome;
    }
}

// A whole region, from its bytes to the list of where its words begin and
// end, on every step: on bytes dense in white space and longer characters,
// and on text with words of every length, so that a group holds from none
// to 64 boundaries.
TEST(Confini, UgualeAlRiferimento)
{
    std::mt19937_64 rng(20261224);
    for (int prova = 0; prova < 2000; prova++) {
        size_t n;
        std::vector<unsigned char> b = regioneDifficile(rng, prova, n);
        if (prova % 2 != 0) {
            const std::string t = testoCasuale(rng, b.size());
            std::copy(t.begin(), t.begin() + static_cast<long>(std::min(t.size(), b.size())),
                      b.begin());
        }
        confiniComeIlRiferimento(b.data(), n, std::to_string(prova));
    }
}

// Every byte between two letters, three bytes apart; then every byte after
// each byte that begins a longer white-space character (and its
// neighbours), and every byte after those: each triple between two letters,
// five bytes apart. So each meets every place in a group and the groups'
// ends.
TEST(Confini, OgniTerna)
{
    std::vector<unsigned char> b;
    for (unsigned c = 0; c < 256; c++)
        for (unsigned volte = 0; volte < 64; volte++) {
            const unsigned char unita[] = {'a', static_cast<unsigned char>(c), 'b'};
            b.insert(b.end(), unita, unita + 3);
        }
    for (unsigned c : {0xC1, 0xC2, 0xC3, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4})
        for (unsigned d = 0; d < 256; d++)
            for (unsigned e = 0; e < 256; e++) {
                const unsigned char unita[] = {'a', static_cast<unsigned char>(c),
                                               static_cast<unsigned char>(d),
                                               static_cast<unsigned char>(e), 'b'};
                b.insert(b.end(), unita, unita + 5);
            }
    const size_t n = REGIONE - 5; // a region that ends inside a group
    for (size_t da = 0; da < b.size(); da += n) {
        std::vector<unsigned char> r(b.begin() + static_cast<long>(da),
                                     b.begin() + static_cast<long>(std::min(b.size(), da + n)));
        const size_t lung = r.size();
        r.resize(lung + MARGINE, 'z');
        confiniComeIlRiferimento(r.data(), lung, std::to_string(da));
        if (HasFatalFailure())
            return;
    }
}

// White space and near-white-space sequences cut by every boundary the fast
// scanner has: a 64-byte block, the classified region, the read buffer and
// the point where it reads more.
TEST(Alterna, CaratteriACavalloDeiConfini)
{
    const size_t confini[] = {
        64, 128, REGIONE, REGIONE + 64, DIM_LETTURA - RISERVA, DIM_LETTURA - 2, DIM_LETTURA};
    for (size_t confine : confini) {
        for (size_t indietro = 0; indietro < 4; indietro++) {
            for (const char *seq :
                 {"\xE3\x80\x80", "\xC2\xA0", "\xE2\x80\x8B", "\xE3\x80", "\xC2", "\xE2\x81\x9F"}) {
                std::string a;
                while (a.size() + 16 < confine - indietro)
                    a += "parola ";
                a.append(confine - indietro - a.size(), 'z');
                a += seq;
                a += "dopo e ancora\n";
                std::string b = a.substr(a.size() / 3);
                std::string atteso = riferimentoDi(a, b, DIM_LETTURA);
                for (const Passo *p : PASSI_QUI) {
                    for (size_t pezzo : {size_t{4093}, DIM_LETTURA})
                        ASSERT_EQ(uscitaDi(a, b, pezzo, *p), atteso)
                            << confine << " " << indietro << " " << p->nome;
                }
            }
        }
    }
}

} // namespace
