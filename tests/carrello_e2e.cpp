// End-to-end cases for carrello: the built binary on small files, its
// standard output compared byte for byte, and its exit status.

#include <sys/un.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "processo.h"

namespace {

const std::string PROG = CARRELLO_BIN;

struct Caso {
    std::string nome;
    std::string ingresso; // the contents of percorso.txt
    std::string attesa;
    int stato;
};

std::ostream &operator<<(std::ostream &os, const Caso &c) { return os << c.nome; }

// "|0" and n empty cells: 2n + 3 bytes.
std::string vuote(size_t n)
{
    std::string s = "|0";
    for (size_t i = 0; i < n; i++)
        s += "| ";
    return s + "|";
}

// "|0" and n objects of weight 8, one trip each, without the line end.
std::string otto(size_t n)
{
    std::string s = "|0";
    for (size_t i = 0; i < n; i++)
        s += "|8";
    return s + "|";
}

std::string resocontoVuote(size_t n)
{
    return "carrello: posizione " + std::to_string(n) +
           ", carico 0 (max 15)\nn viaggi: 0\npeso max: 0\noggetti trovati:\n";
}

const std::string TROPPO_LUNGA = "percorso.txt: prima riga troppo lunga (max 65535 byte)\n";

std::vector<Caso> casi()
{
    const std::string lunga = vuote(32766); // 65535 bytes
    const std::string pari = "|00" + lunga.substr(2);
    const std::string pariCorta = pari.substr(0, pari.size() - 2); // 65534 bytes
    std::string pesanti = "|0";
    for (int i = 0; i < 21844; i++)
        pesanti += "|99";
    pesanti += "|"; // 65535 bytes
    // 65,532 empty texts: objects of weight 0 that each grow to a blank.
    const std::string barre = "|1" + std::string(65532, '|') + "|";
    std::string cresciute = "|1";
    for (int i = 0; i < 65532; i++)
        cresciute += "| ";
    cresciute += "|";
    std::vector<Caso> v = {
        {"EsempioCompleto", "|0|3|5|4|8|2|7|1|6|9|\n",
         "|0|3|5|4|8|2|7|1|6|9|\n"
         "carrello: posizione 3, carico 12 (max 15)\n"
         "|12| | | |8|2|7|1|6|9|\n"
         "carrello: posizione 5, carico 10 (max 15)\n"
         "|22| | | | | |7|1|6|9|\n"
         "carrello: posizione 8, carico 14 (max 15)\n"
         "|36| | | | | | | | |9|\n"
         "|45| | | | | | | | | |\n"
         "carrello: posizione 1, carico 0 (max 15)\n"
         "n viaggi: 4\npeso max: 9\noggetti trovati:\n"
         "1 ogg. di peso 1\n1 ogg. di peso 2\n1 ogg. di peso 3\n1 ogg. di peso 4\n"
         "1 ogg. di peso 5\n1 ogg. di peso 6\n1 ogg. di peso 7\n1 ogg. di peso 8\n"
         "1 ogg. di peso 9\n",
         0},
        {"CaricoInizialeEPrimaCellaMaiRipresa", "|9|8|3|\n",
         "|9|8|3|\ncarrello: posizione 0, carico 9 (max 15)\n|9|8|3|\n|12|8| |\n"
         "carrello: posizione 1, carico 0 (max 15)\nn viaggi: 2\npeso max: 9\n"
         "oggetti trovati:\n1 ogg. di peso 3\n1 ogg. di peso 9\n",
         0},
        {"PienoEsattoNonParte", "|0|7|8|\n",
         "|0|7|8|\n|15| | |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 8\noggetti trovati:\n1 ogg. di peso 7\n1 ogg. di peso 8\n",
         0},
        {"SoloCelleVuote", "|0| | |\n", "|0| | |\n" + resocontoVuote(2), 0},
        {"UnaCellaVuota", "||\n",
         "||\ncarrello: posizione 0, carico 0 (max 15)\nn viaggi: 0\npeso max: 0\n"
         "oggetti trovati:\n",
         0},
        {"SoloDeposito", "|5|",
         "|5|\n|5|\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\npeso max: 5\n"
         "oggetti trovati:\n1 ogg. di peso 5\n",
         0},
        {"PesoNegativo", "|0|5|-10|12|\n",
         "|0|5|-10|12|\ncarrello: posizione 1, carico 5 (max 15)\n|5| | |12|\n|17| | | |\n"
         "carrello: posizione 1, carico 0 (max 15)\nn viaggi: 2\npeso max: 12\n"
         "oggetti trovati:\n1 ogg. di peso 5\n1 ogg. di peso 12\n",
         0},
        // The cart's shown load stays within 0 to 15: a load outside that
        // range is never shown, so never unloaded, and every object is
        // judged against the shown load.
        {"CaricoInizialeMaiMostrato", "|20|3|4|\n",
         "|20|3|4|\ncarrello: posizione 0, carico 0 (max 15)\nn viaggi: 0\npeso max: 20\n"
         "oggetti trovati:\n1 ogg. di peso 3\n1 ogg. di peso 4\n1 ogg. di peso 20\n",
         0},
        {"CaricoNegativoMaiScaricato", "|0|-5|4|\n",
         "|0|-5|4|\ncarrello: posizione 0, carico 0 (max 15)\nn viaggi: 0\npeso max: 4\n"
         "oggetti trovati:\n1 ogg. di peso 4\n",
         0},
        // Its cells weigh 0 and are emptied, but with nothing to unload the
        // path is not printed again.
        {"CelleDiPesoZeroSenzaScarico", "|0| 3|3 |\n",
         "|0| 3|3 |\ncarrello: posizione 2, carico 0 (max 15)\nn viaggi: 0\npeso max: 0\n"
         "oggetti trovati:\n",
         0},
        // A byte-order mark: its first byte is dropped as the leading one,
        // the other two are the depot's text.
        {"ByteOrderMark", "\xEF\xBB\xBF|0|3|\n",
         "|\xBB\xBF|0|3|\n|3| | |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 3\noggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"TroppoPesanteInPrimaCella", "|0|20|3|\n",
         "|0|20|3|\ncarrello: posizione 0, carico 0 (max 15)\n|0|20|3|\n|3|20| |\n"
         "carrello: posizione 1, carico 0 (max 15)\nn viaggi: 2\npeso max: 20\n"
         "oggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"CaricoInizialeOltreLaCapacita", "|16|2|\n",
         "|16|2|\ncarrello: posizione 0, carico 0 (max 15)\nn viaggi: 0\npeso max: 16\n"
         "oggetti trovati:\n1 ogg. di peso 2\n1 ogg. di peso 16\n",
         0},
        // An object no cart can hold, past cell 1: it is left where it is
        // instead of sending an empty cart back and forth for ever.
        {"TroppoPesanteRestaAlSuoPosto", "|0|5|20|4|8|\n",
         "|0|5|20|4|8|\ncarrello: posizione 1, carico 5 (max 15)\n|5| |20|4|8|\n"
         "|17| |20| | |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 2\n"
         "peso max: 20\noggetti trovati:\n1 ogg. di peso 4\n1 ogg. di peso 5\n"
         "1 ogg. di peso 8\n",
         0},
        {"SoloOggettiTroppoPesanti", "|0|99|16|1000|\n",
         "|0|99|16|1000|\ncarrello: posizione 0, carico 0 (max 15)\n|0|99|16|1000|\n"
         "carrello: posizione 3, carico 0 (max 15)\nn viaggi: 1\npeso max: 1000\n"
         "oggetti trovati:\n",
         0},
        // 1 + the largest weight wraps to a negative sum: it must not fit.
        // The census is read up to that largest weight all the same.
        {"PesoEnormeNonEntra", "|0|1|9223372036854775807|\n",
         "|0|1|9223372036854775807|\ncarrello: posizione 1, carico 1 (max 15)\n"
         "|1| |9223372036854775807|\ncarrello: posizione 2, carico 0 (max 15)\n"
         "n viaggi: 1\npeso max: 9223372036854775807\noggetti trovati:\n1 ogg. di peso 1\n",
         0},
        // The running load wraps from two smallest weights back to 0, which
        // the cart accepts again.
        {"CaricoCheSiRiavvolge", "|0|-9223372036854775808|-9223372036854775808|3|\n",
         "|0|-9223372036854775808|-9223372036854775808|3|\n|3| | | |\n"
         "carrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\npeso max: 3\n"
         "oggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"ValoriDelleCelle", "|0|+7|7 |x|  ||99999999999999999999z|\n",
         "|0|+7|7 |x|  ||99999999999999999999z|\n"
         "carrello: posizione 5, carico 7 (max 15)\n|7| | | | | |99999999999999999999z|\n"
         "carrello: posizione 6, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 9223372036854775807\noggetti trovati:\n1 ogg. di peso 7\n",
         0},
        {"SenzaSbarraFinale", "|0|3|5\n",
         "|0|3||\n|3| | |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 3\noggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"SoloLaPrimaRigaConta", "|0|3|\r\n|9|9|9|\n",
         "|0|3|\n|3| |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 3\noggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"RitornoACapoInFondoAlFile", "|0|3|\r",
         "|0|3|\n|3| |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 3\noggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"UnSoloRitornoACapoTolto", "|0|3|\r\r\n",
         "|0|3||\n|3| | |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
         "peso max: 3\noggetti trovati:\n1 ogg. di peso 3\n",
         0},
        // Cells of any text but one blank are objects, and emptied cells
        // of other lengths shift the rest of the line.
        {"CelleDiOgniLunghezza", "|0|12||  |3|\n",
         "|0|12||  |3|\n|15| | | | |\ncarrello: posizione 1, carico 0 (max 15)\n"
         "n viaggi: 1\npeso max: 12\noggetti trovati:\n1 ogg. di peso 3\n1 ogg. di peso 12\n",
         0},
        {"BytesNulEBinari", std::string("|0|\0|3|\xFF|\n", 10),
         std::string("|0|\0|3|\xFF|\n", 10) +
             "|3| | | |\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\n"
             "peso max: 3\noggetti trovati:\n1 ogg. di peso 3\n",
         0},
        {"RigaMassimaDiOggettiTroppoPesanti", pesanti + "\n",
         pesanti + "\ncarrello: posizione 0, carico 0 (max 15)\n" + pesanti +
             "\ncarrello: posizione 21844, carico 0 (max 15)\nn viaggi: 1\n"
             "peso max: 99\noggetti trovati:\n",
         0},
        {"LaRigaConPiuCelle", barre + "\n",
         barre + "\n" + cresciute +
             "\ncarrello: posizione 1, carico 0 (max 15)\nn viaggi: 1\npeso max: 1\n"
             "oggetti trovati:\n1 ogg. di peso 1\n",
         0},
        {"FileVuoto", "", "percorso.txt: percorso mancante\n", 2},
        {"PrimaRigaVuota", "\r\n|0|3|\n", "percorso.txt: percorso mancante\n", 2},
        {"PrimaRigaDiUnByte", "|\n|0|3|\n", "percorso.txt: percorso troppo corto\n", 2},
        {"UnByteSenzaFineRiga", "|", "percorso.txt: percorso troppo corto\n", 2},
        {"RigaMassimaConFineRiga", lunga + "\n", lunga + "\n" + resocontoVuote(32766), 0},
        {"RigaMassimaInFondoAlFile", lunga, lunga + "\n" + resocontoVuote(32766), 0},
        {"RigaMassimaConCRLF", pariCorta + "\r\n", pariCorta + "\n" + resocontoVuote(32765), 0},
        {"RigaDi65536ByteInFondoAlFile", pari, TROPPO_LUNGA, 2},
        {"RigaDi65536ByteConFineRiga", pari + "\n", TROPPO_LUNGA, 2},
        {"RigaDi65535ByteConCRLF", lunga + "\r\n", TROPPO_LUNGA, 2},
        {"RigaInfinitaSenzaFine", std::string(200000, '|'), TROPPO_LUNGA, 2},
    };
    return v;
}

class Carrello : public testing::TestWithParam<Caso> {};

TEST_P(Carrello, StampaEsattamente)
{
    const Caso &c = GetParam();
    Cartella d;
    scriviFile(d / "percorso.txt", c.ingresso);
    Esito r = esegui(PROG, {"percorso.txt"}, d.p);
    EXPECT_EQ(r.uscita, c.attesa);
    EXPECT_EQ(r.stato, c.stato);
    EXPECT_EQ(r.errori, "");
}

INSTANTIATE_TEST_SUITE_P(Casi, Carrello, testing::ValuesIn(casi()),
                         [](const auto &info) { return info.param.nome; });

TEST(CarrelloRigaDiComando, ArgomentiSbagliati)
{
    Cartella d;
    scriviFile(d / "a", "|0|3|\n");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"a", "a"}, {"a", "b", "c"}}) {
        Esito r = esegui(PROG, args, d.p);
        EXPECT_EQ(r.uscita, "manca nome file\n");
        EXPECT_EQ(r.stato, 1);
        EXPECT_EQ(r.errori, "");
    }
}

// --help and --version answer only as the one argument; ./--help is a file.
TEST(CarrelloRigaDiComando, AiutoEVersione)
{
    Cartella d;
    controllaAiutoEVersione(PROG, d.p, "uso: carrello FILE\n", "carrello " VERSIONE "\n");
    Esito r;
    r = esegui(PROG, {"--help", "--version"}, d.p);
    EXPECT_EQ(r.uscita, "manca nome file\n");
    EXPECT_EQ(r.stato, 1);
    r = esegui(PROG, {"./--help"}, d.p);
    EXPECT_EQ(r.uscita, "open ./--help: no such file or directory\n");
    scriviFile(d / "--help", "|0|3|\n");
    r = esegui(PROG, {"./--help"}, d.p);
    EXPECT_EQ(r.uscita.substr(0, 7), "|0|3|\n|");
    EXPECT_EQ(r.stato, 0);
    for (const char *simile : {"-help", "--Help", "--version=1", "--helpx"}) {
        r = esegui(PROG, {simile}, d.p);
        EXPECT_EQ(r.uscita, "open " + std::string(simile) + ": no such file or directory\n");
        EXPECT_EQ(r.stato, 2);
    }
    r = esegui(PROG, {"--version"}, d.p, "/dev/full");
    EXPECT_EQ(r.stato, 3);
}

TEST(CarrelloRigaDiComando, FileCheNonSiApre)
{
    Cartella d;
    Esito r = esegui(PROG, {"nope.txt"}, d.p);
    EXPECT_EQ(r.uscita, "open nope.txt: no such file or directory\n");
    EXPECT_EQ(r.stato, 2);
    scriviFile(d / "f", "x");
    r = esegui(PROG, {"f/dentro"}, d.p);
    EXPECT_EQ(r.uscita, "open f/dentro: not a directory\n");
    EXPECT_EQ(r.stato, 2);
    EXPECT_EQ(r.errori, "");
}

TEST(CarrelloRigaDiComando, CartellaComeFile)
{
    Cartella d;
    std::filesystem::create_directory(d / "cartella");
    Esito r = esegui(PROG, {"cartella"}, d.p);
    EXPECT_EQ(r.uscita, "cartella: errore di lettura: is a directory\n");
    EXPECT_EQ(r.stato, 2);
    EXPECT_EQ(r.errori, "");
}

// Names are taken as they are: a leading "-" is no option, and blanks and
// line feeds are part of the name.
TEST(CarrelloRigaDiComando, NomiStrani)
{
    Cartella d;
    for (std::string nome : {"-", "-h", "--", "con spazi.txt", "a\ncapo"}) {
        scriviFile(d / nome, "|0|15|\n");
        Esito r = esegui(PROG, {nome}, d.p);
        EXPECT_EQ(r.uscita, "|0|15|\n|15| |\ncarrello: posizione 1, carico 0 (max 15)\n"
                            "n viaggi: 1\npeso max: 15\noggetti trovati:\n1 ogg. di peso 15\n")
            << nome;
        EXPECT_EQ(r.stato, 0) << nome;
    }
    Esito r = esegui(PROG, {"-manca"}, d.p);
    EXPECT_EQ(r.uscita, "open -manca: no such file or directory\n");
}

TEST(CarrelloIngressiStrani, FileDiSistema)
{
    Cartella d;
    Esito r = esegui(PROG, {"/dev/null"}, d.p);
    EXPECT_EQ(r.uscita, "/dev/null: percorso mancante\n");
    EXPECT_EQ(r.stato, 2);
    r = esegui(PROG, {"/dev/zero"}, d.p);
    EXPECT_EQ(r.uscita, "/dev/zero: prima riga troppo lunga (max 65535 byte)\n");
    EXPECT_EQ(r.stato, 2);
    EXPECT_EQ(r.errori, "");
}

TEST(CarrelloIngressiStrani, Fifo)
{
    Cartella d;
    std::thread scrittore = fifoCon(d / "fifo", "|0|7|8|\nresto");
    Esito r = esegui(PROG, {"fifo"}, d.p);
    scrittore.join();
    EXPECT_EQ(r.uscita, "|0|7|8|\n|15| | |\ncarrello: posizione 1, carico 0 (max 15)\n"
                        "n viaggi: 1\npeso max: 8\noggetti trovati:\n1 ogg. di peso 7\n"
                        "1 ogg. di peso 8\n");
    EXPECT_EQ(r.stato, 0);
}

// A socket as standard input, as under inetd, which Linux opens by no path:
// each name of it reads it through the descriptor, to the end.
TEST(CarrelloIngressiStrani, PresaComeIngresso)
{
    Cartella d;
    const std::string riga = "|0|7|8|\nresto\n";
    for (const char *nome : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        Esito r = eseguiConPresa(PROG, {nome}, d.p, riga);
        EXPECT_EQ(r.uscita, "|0|7|8|\n|15| | |\ncarrello: posizione 1, carico 0 (max 15)\n"
                            "n viaggi: 1\npeso max: 8\noggetti trovati:\n1 ogg. di peso 7\n"
                            "1 ogg. di peso 8\n")
            << nome;
        EXPECT_EQ(r.stato, 0) << nome;
        EXPECT_EQ(r.errori, "") << nome;
    }
    // A socket that no descriptor of the run holds stays unopened.
    const std::string presa = (d / "presa").string();
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    presa.copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    Esito r = esegui(PROG, {"presa"}, d.p);
    close(s);
    EXPECT_EQ(r.uscita, "open presa: no such device or address\n");
    EXPECT_EQ(r.stato, 2);
}

// With standard output closed nothing can be told, whatever the input: the
// input is never opened in its place.
TEST(CarrelloUscita, UscitaChiusa)
{
    Cartella d;
    scriviFile(d / "a", "|0|3|5|\n");
    for (const char *ingresso : {"a", "/dev/stdin"}) {
        Esito r = esegui(PROG, {ingresso}, d.p, "", [] {
            int t[2];
            if (pipe(t) == 0 && write(t[1], "|0|3|\n", 6) == 6) {
                dup2(t[0], 0);
                close(t[1]);
            }
            close(1);
        });
        EXPECT_EQ(r.stato, 3) << ingresso;
        EXPECT_EQ(r.errori, "") << ingresso;
    }
}

TEST(CarrelloUscita, DiscoPienoEsceConTre)
{
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    Esito r = esegui(PROG, {"a"}, d.p, "/dev/full");
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

// Standard output left non-blocking by the caller loses nothing: the
// program waits until the pipe takes more.
TEST(CarrelloUscita, UscitaNonBloccante)
{
    Cartella d;
    scriviFile(d / "a", otto(2000) + "\n");
    Esito atteso = esegui(PROG, {"a"}, d.p);
    ASSERT_GT(atteso.uscita.size(), size_t{4} << 20);
    Esito r = eseguiVersoTubo(PROG, {"a"}, d.p, true);
    EXPECT_TRUE(r.uscita == atteso.uscita);
    EXPECT_EQ(r.stato, 0);
    EXPECT_EQ(r.errori, "");
}

TEST(CarrelloUscita, TuboChiusoFinisceInSilenzio)
{
    Cartella d;
    const std::string riga = otto(30000);
    scriviFile(d / "a", riga + "\n");
    Esito r = eseguiInTubo(PROG, {"a"}, d.p, false);
    EXPECT_EQ(r.uscita, riga);
    EXPECT_EQ(r.stato, 128 + SIGPIPE);
    EXPECT_EQ(r.errori, "");
    // Where SIGPIPE is ignored, the failed write still ends the run, quietly.
    r = eseguiInTubo(PROG, {"a"}, d.p, true);
    EXPECT_EQ(r.uscita, riga);
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

// A device that takes nothing, or says to wait on a blocking descriptor,
// is a failed write: the run ends with status 3 instead of trying for ever.
TEST(CarrelloUscita, UscitaCheNonPrendeNulla)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    for (const char *guasto : {"zero", "eagain"}) {
        Esito r = esegui(PROG, {"a"}, d.p, "", [&] { conGuasti("GUASTI_USCITA", guasto); });
        EXPECT_EQ(r.uscita, "") << guasto;
        EXPECT_EQ(r.stato, 3) << guasto;
        EXPECT_EQ(r.errori, "") << guasto;
    }
}

// A TCP reader that closes with bytes unread resets the connection: the
// run ends as for a closed pipe, by SIGPIPE, or with status 3 where that is
// ignored.
TEST(CarrelloUscita, ConnessioneAzzerata)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    for (bool ignora : {false, true}) {
        Esito r = esegui(PROG, {"a"}, d.p, "", [=] {
            signal(SIGPIPE, ignora ? SIG_IGN : SIG_DFL);
            conGuasti("GUASTI_USCITA", "econnreset");
        });
        EXPECT_EQ(r.stato, ignora ? 3 : 128 + SIGPIPE);
        EXPECT_EQ(r.errori, "");
    }
}

// Storage that reports a failed write only at the close gives status 3, as
// a full disk does; a close that fails because standard output was never
// open changes nothing.
TEST(CarrelloUscita, ChiusuraCheFallisce)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    const std::string tutto = esegui(PROG, {"a"}, d.p).uscita;
    for (const auto &[guasto, stato] :
         {std::pair{"eio", 3}, std::pair{"eintr", 3}, std::pair{"ebadf", 0}}) {
        Esito r = esegui(PROG, {"a"}, d.p, "", [&] { conGuasti("GUASTI_CHIUSURA", guasto); });
        EXPECT_EQ(r.uscita, tutto) << guasto;
        EXPECT_EQ(r.stato, stato) << guasto;
        EXPECT_EQ(r.errori, "") << guasto;
    }
}

// An output that says to wait is waited on where poll can wait, for as long
// as it takes and without spinning: a pipe whose first writes say so gets
// every byte, whether it was made non-blocking or says so while blocking,
// and one that always says so keeps the run waiting on little CPU time. On
// a regular file, where poll cannot wait, it is a failed write at once.
TEST(CarrelloUscita, UscitaCheDiceDiAttendere)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    const std::string tutto = esegui(PROG, {"a"}, d.p).uscita;
    Esito r;
    for (bool nonBloccante : {true, false}) {
        r = eseguiVersoTubo(PROG, {"a"}, d.p, false,
                            [=] { uscitaCheAttende("40", nonBloccante); });
        EXPECT_EQ(r.uscita, tutto) << nonBloccante;
        EXPECT_EQ(r.stato, 0) << nonBloccante;
        EXPECT_EQ(r.errori, "");
    }

    // Half a percent of a core at most.
    Attesa a = lasciaAttendere(PROG, {"a"}, d.p, 2, [] { uscitaCheAttende(); });
    EXPECT_TRUE(a.ancoraViva);
    EXPECT_LT(a.cpu, 0.01) << a.cpu;
    EXPECT_EQ(a.errori, "");

    r = esegui(PROG, {"a"}, d.p, "", [] { uscitaCheAttende(); });
    EXPECT_EQ(r.uscita, "");
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

// A socket whose reader shuts its reading side while the program waits on
// it ends the run as a closed pipe does, though poll is never woken.
TEST(CarrelloUscita, PresaCheSmetteDiLeggere)
{
    Cartella uno, due;
    for (Cartella *d : {&uno, &due})
        scriviFile(*d / "a", otto(2000) + "\n");
    std::vector<Esito> r = smettiDiLeggere(PROG, {{{"a"}, uno.p, false}, {{"a"}, due.p, true}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].stato, 128 + SIGPIPE);
    EXPECT_EQ(r[1].stato, 3);
    for (const Esito &e : r)
        EXPECT_EQ(e.errori, "");
}

// The O_NONBLOCK flag belongs to the open file, which others may share and
// flip at any moment: a write that says to wait is waited on all the same,
// on a pipe and on a terminal, and every byte arrives.
TEST(CarrelloUscita, FlagCheAltriCambiano)
{
    Cartella d;
    scriviFile(d / "a", otto(3000) + "\n");
    const std::string tutto = esegui(PROG, {"a"}, d.p).uscita;
    for (bool terminale : {false, true}) {
        Esito r = eseguiConFlagCheCambia(PROG, {"a"}, d.p, terminale);
        if (r.stato == -2)
            GTEST_SKIP() << "no pseudo-terminal here";
        EXPECT_TRUE(r.uscita == tutto) << terminale << ": " << r.uscita.size() << " bytes";
        EXPECT_EQ(r.stato, 0) << terminale;
        EXPECT_EQ(r.errori, "") << terminale;
    }
}

// Past the file-size limit the run ends as on a full disk, with what fitted.
TEST(CarrelloUscita, LimiteDiDimensione)
{
    Cartella d;
    scriviFile(d / "a", otto(2000) + "\n");
    const std::string tutto = esegui(PROG, {"a"}, d.p).uscita;
    Esito r = esegui(PROG, {"a"}, d.p, "", [] { limita(RLIMIT_FSIZE, 100000); });
    EXPECT_TRUE(r.uscita == tutto.substr(0, 100000)) << r.uscita.size() << " bytes";
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

// The output's own pipe or FIFO as the input would wait for ever on the
// run's own output: it reads as empty.
TEST(CarrelloIngressiStrani, LaPropriaUscita)
{
    Cartella d;
    auto senzaAttesa = [] { alarm(20); };
    Esito r = eseguiVersoTubo(PROG, {"/dev/stdout"}, d.p, false, senzaAttesa);
    EXPECT_EQ(r.uscita, "/dev/stdout: percorso mancante\n");
    EXPECT_EQ(r.stato, 2);
    r = eseguiSuFifo(PROG, {"fifo"}, d.p, d / "fifo", senzaAttesa);
    EXPECT_EQ(r.uscita, "fifo: percorso mancante\n");
    EXPECT_EQ(r.stato, 2);
    EXPECT_EQ(r.errori, "");
}

// A read error is one wherever it falls before the line's end: no shorter
// path is cut out of the bytes before it. After the line it changes nothing.
TEST(CarrelloIngressiStrani, ErroreDiLetturaNellaRiga)
{
    RICHIEDE_GUASTI();
    Cartella d;
    const std::string riga = "|0|3|5|4|8|2|7|1|6|9|";
    scriviFile(d / "f", riga + "\nresto\n");
    const std::string errore = "f: errore di lettura: input/output error\n";
    const std::string tutto = esegui(PROG, {"f"}, d.p).uscita;
    ASSERT_EQ(tutto.substr(0, riga.size() + 1), riga + "\n");
    const std::pair<size_t, std::string> casi[] = {
        {0, errore}, {1, errore}, {10, errore}, {riga.size(), errore}, {riga.size() + 1, tutto}};
    for (const auto &[dopo, attesa] : casi) {
        Esito r = esegui(PROG, {"f"}, d.p, "",
                         [dopo = dopo] { conGuasti("GUASTI_EIO_DOPO", std::to_string(dopo)); });
        EXPECT_EQ(r.uscita, attesa) << dopo;
        EXPECT_EQ(r.stato, attesa == errore ? 2 : 0) << dopo;
        EXPECT_EQ(r.errori, "") << dopo;
    }
}

// Memory refused ends the run with status 4 and one line. All of it is
// asked for before the path is printed, so that line comes alone.
TEST(CarrelloMemoria, EsauritaEsceConQuattro)
{
    if (SANITIZZATO)
        GTEST_SKIP() << "a sanitizer's runtime ignores limits on memory";
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    Esito r = esegui(PROG, {"a"}, d.p, "", [] { limita(RLIMIT_DATA, 400 << 10); });
    EXPECT_EQ(r.uscita, "memoria esaurita\n");
    EXPECT_EQ(r.stato, 4);
    EXPECT_EQ(r.errori, "");
    // Every negative weight fits, so each one is another weight in the census.
    std::string riga = "|0";
    for (int i = 1; i <= 10000; i++)
        riga += "|-" + std::to_string(i);
    scriviFile(d / "b", riga + "|\n");
    const std::string tutto = esegui(PROG, {"b"}, d.p).uscita;
    int esaurite = 0;
    for (rlim_t kib = 400; kib < 16384; kib += 16) {
        r = esegui(PROG, {"b"}, d.p, "", [kib] { limita(RLIMIT_DATA, kib << 10); });
        if (r.stato == 0) {
            EXPECT_TRUE(r.uscita == tutto);
            break;
        }
        ASSERT_EQ(r.stato, 4) << kib;
        ASSERT_EQ(r.uscita, "memoria esaurita\n") << kib;
        ASSERT_EQ(r.errori, "") << kib;
        esaurite++;
    }
    EXPECT_GT(esaurite, 0);
}

// Memory refused at any point, from the lowest limit at which the program's
// own code runs to one at which the run succeeds: on the example, and on a
// long path, whose walk needs more; never with half a report.
TEST(CarrelloMemoria, OgniLimite)
{
    if (SANITIZZATO)
        GTEST_SKIP() << "a sanitizer's runtime ignores limits on memory";
    Cartella d;
    scriviFile(d / "a", "|0|3|5|4|8|2|7|1|6|9|\n");
    std::string riga = "|0";
    for (int i = 1; i <= 10000; i++)
        riga += "|-" + std::to_string(i);
    scriviFile(d / "b", riga + "|\n");
    for (const char *file : {"a", "b"}) {
        const std::string atteso = esegui(PROG, {file}, d.p).uscita;
        for (const Limiti &l : LIMITI_DI_MEMORIA) {
            Spazzata s = spazzaMemoria(PROG, {file}, d.p, l.risorsa, l.da, rlim_t{64} << 20,
                                       l.passo, atteso);
            EXPECT_GT(s.caricatore, 0) << file << " " << l.nome << ": started too high";
            EXPECT_GT(s.esaurite, 0) << file << " " << l.nome;
            EXPECT_TRUE(s.riuscita) << file << " " << l.nome;
            EXPECT_EQ(s.aMeta, 0) << file << " " << l.nome << ": a report cut short";
        }
    }
}

} // namespace
