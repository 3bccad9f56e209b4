// carrello's functions reached directly: the cell values, the cart, the line
// reader on short reads, and the fast walk against the reference walk.

// The program's functions are static: those that only main calls go unused.
#pragma GCC diagnostic ignored "-Wunused-function"
#define CARRELLO_SENZA_MAIN
#include "../carrello/carrello.cpp"
#include "carrello_riferimento.h"
#include "memfd.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

TEST(Valore, Regole)
{
    const std::pair<std::string, int64_t> casi[] = {
        {"0", 0},
        {"15", 15},
        {"+7", 7},
        {"-4", -4},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", INT64_MIN},
        {"18446744073709551615", INT64_MAX},
        {"99999999999999999999999999", INT64_MAX},
        {"-99999999999999999999999999", INT64_MIN},
        // The run overflows before the letter is read.
        {"99999999999999999999x", INT64_MAX},
        {"-99999999999999999999x", INT64_MIN},
        {"+18446744073709551616 z", INT64_MAX},
        // Between the signed and the unsigned bound, then a letter: no overflow.
        {"18446744073709551615x", 0},
        {"9999999999999999999x", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {" 7", 0},
        {"7 ", 0},
        {"  ", 0},
        {"7x", 0},
        {"1_000", 0},
        {"0x10", 0},
        {"--1", 0},
        {"+-1", 0},
        {"1e3", 0},
        {"١", 0},
    };
    for (const auto &[testo, atteso] : casi) {
        EXPECT_EQ(valore(testo), atteso) << '"' << testo << '"';
        EXPECT_EQ(riferimento::valoreCella(testo), atteso) << '"' << testo << '"';
    }
}

std::string testo(Testo t) { return std::string(t.c, t.n); }

TEST(Carrello, AggiornaStatoRifiutaTutto)
{
    Carrello c{15, 3, 4};
    aggiornaStato(c, 5, 15);
    EXPECT_EQ(testo(String(c)), "posizione 5, carico 15 (max 15)");
    for (auto [pos, carico] :
         {std::pair<int64_t, int64_t>{6, 16}, {6, -1}, {-1, 3}, {INT64_MIN, 0}, {7, INT64_MAX}}) {
        aggiornaStato(c, pos, carico);
        EXPECT_EQ(testo(String(c)), "posizione 5, carico 15 (max 15)") << pos << " " << carico;
    }
    aggiornaStato(c, INT64_MAX, 0); // the cart knows nothing of the path
    EXPECT_EQ(testo(String(c)), "posizione 9223372036854775807, carico 0 (max 15)");
    EXPECT_EQ(testo(String(Carrello{15, 0, 0})), "posizione 0, carico 0 (max 15)");
    EXPECT_EQ(testo(String(Carrello{-1, INT64_MIN, -7})),
              "posizione -9223372036854775808, carico -7 (max -1)");
}

// A pipe hands the line over a few bytes at a time.
TEST(LeggiRiga, LettureBrevi)
{
    for (size_t lung : {size_t{5}, size_t{65535}, size_t{65536}}) {
        std::string riga(lung, 'x');
        std::string dati = riga + "\r\nresto\n";
        int t[2];
        ASSERT_EQ(pipe(t), 0);
        std::thread scrittore([&] {
            for (size_t i = 0; i < dati.size(); i += 7)
                if (write(t[1], dati.data() + i, std::min<size_t>(7, dati.size() - i)) < 0)
                    break;
            close(t[1]);
        });
        std::vector<char> buf(MAX_RIGA);
        Lettura r = leggiRiga(t[0], buf.data());
        while (read(t[0], buf.data(), buf.size()) > 0) {
        }
        close(t[0]);
        scrittore.join();
        if (lung + 2 <= MAX_RIGA) {
            EXPECT_FALSE(r.troppoLunga);
            EXPECT_EQ(r.lunghezza, lung);
        } else {
            EXPECT_TRUE(r.troppoLunga) << lung;
        }
    }
}

// The exit status and what the walk printed, into a file in memory; and
// what the reference walk prints, with the status of a walk that ends.
std::string uscitaDi(const std::string &riga)
{
    int fd = fileCon("");
    Uscita out = uscitaSu(fd);
    int stato = cammina(riga, out);
    svuota(out);
    std::string s = contenuto(fd);
    close(fd);
    return std::to_string(stato) + "\n" + s;
}

std::string attesoDi(const std::string &riga) { return "0\n" + riferimento::cammina(riga); }

// The cell texts that matter: empty positions, weights around the capacity,
// texts of other lengths, and weights that wrap.
std::string cellaCasuale(std::mt19937_64 &rng)
{
    static const char *const strane[] = {"",
                                         "  ",
                                         "x",
                                         "-3",
                                         "+2",
                                         "-9223372036854775808",
                                         "9223372036854775807",
                                         "16",
                                         "100",
                                         "0",
                                         "99999999999999999999x",
                                         "-1",
                                         "007"};
    switch (rng() % 8) {
    case 0:
    case 1:
        return " ";
    case 2:
        return strane[rng() % std::size(strane)];
    default:
        return std::to_string(rng() % 16);
    }
}

TEST(Cammina, UgualeAlGiroDiRiferimento)
{
    std::mt19937_64 rng(20261220);
    for (int prova = 0; prova < 3000; prova++) {
        size_t n = prova < 2900 ? rng() % 24 : rng() % 4000;
        std::string riga(1, '|');
        riga += std::to_string(static_cast<int64_t>(rng() % 20) - 2);
        for (size_t i = 0; i < n; i++) {
            riga += '|';
            riga += cellaCasuale(rng);
        }
        riga += rng() % 10 ? "|" : "";
        ASSERT_EQ(uscitaDi(riga), attesoDi(riga)) << riga;
    }
}

// One trip per object, each printing the whole line.
TEST(Cammina, UgualeAlGiroDiRiferimentoConUnViaggioPerOggetto)
{
    std::string riga = "|0";
    for (int i = 0; i < 6000; i++)
        riga += i % 100 ? "|8" : "|12";
    riga += "|";
    EXPECT_EQ(uscitaDi(riga), attesoDi(riga));
}

// Objects that no cart holds, ahead of and among the ones it does: every
// walk after a trip passes them again.
TEST(Cammina, UgualeAlGiroDiRiferimentoConOggettiTroppoPesanti)
{
    std::string prima = "|0", alterni = "|3", misti = "|0";
    for (int i = 0; i < 700; i++)
        prima += "|99";
    for (int i = 0; i < 1500; i++) {
        prima += i % 2 ? "|8" : "|5";
        alterni += i % 2 ? "|8" : "|20";
        misti += i % 7 == 0 ? "|16" : i % 5 == 0 ? "| " : i % 3 == 0 ? "|-2" : "|9";
    }
    for (const std::string &riga :
         {prima + "|", alterni + "|", misti + "|", std::string("|0|20|20|8|20|7|20|9|")})
        EXPECT_EQ(uscitaDi(riga), attesoDi(riga))
            << riga.substr(0, 40);
}

} // namespace
