// End-to-end cases for alternaparole: the built binary on two small files,
// its standard output compared byte for byte, and its exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <termios.h>

#include "processo.h"

namespace {

const std::string PROG = ALTERNAPAROLE_BIN;

// A file's contents, or one of the special inputs below.
const std::string MANCA = "<manca>", CARTELLA = "<cartella>";

struct Caso {
    std::string nome;
    std::string uno, due;
    std::string attesa;
};

std::ostream &operator<<(std::ostream &os, const Caso &c) { return os << c.nome; }

std::string righe(std::initializer_list<std::string> parole)
{
    std::string s;
    for (const std::string &p : parole)
        s += p + "\n";
    return s;
}

std::vector<Caso> casi()
{
    const std::string w65535(65535, 'w'), w65536(65536, 'w');
    const std::string w65533(65533, 'w'), w65534(65534, 'w');
    const std::string u3000 = "\xE3\x80\x80", nbsp = "\xC2\xA0";
    std::string spaziLunghi;
    for (int i = 0; i < 40000; i++)
        spaziLunghi += i % 3 ? " \t" : u3000;
    return {
        {"Esempio", "red green blue", "1 2", righe({"red", "1", "green", "2", "blue"})},
        {"RigheETabulazioni", "uno\n\n\tdue  tre\r\n\n", "\n\n a\tb\n",
         righe({"uno", "a", "due", "b", "tre"})},
        {"FileVuoti", "", "", ""},
        {"SoloSpazi", " \n\t" + u3000, "\r\n", ""},
        {"SecondoFileMancante", "a b c", MANCA, righe({"a", "b", "c"})},
        {"PrimoFileMancante", MANCA, "x y", righe({"x", "y"})},
        {"EntrambiMancanti", MANCA, MANCA, ""},
        {"CartellaComeFile", CARTELLA, "x y", righe({"x", "y"})},
        {"BytesNonValidi", "\xA0 \x85 a\xE3\x80z \xC0\xA0 \xE0\x82\x85 \xED\xA0\x80",
         "b\xE2\x80\x8B"
         "c d\xEF\xBB\xBF"
         "e f\xE2\x80",
         righe({"\xA0",
                "b\xE2\x80\x8B"
                "c",
                "\x85",
                "d\xEF\xBB\xBF"
                "e",
                "a\xE3\x80z", "f\xE2\x80", "\xC0\xA0", "\xE0\x82\x85", "\xED\xA0\x80"})},
        {"NulEBinari", std::string("a\0b c\0", 6), "\x01\x02 \xFF",
         righe({std::string("a\0b", 3), "\x01\x02", std::string("c\0", 2), "\xFF"})},
        {"ParolaDi65535InFondo", w65535, "x", righe({w65535, "x"})},
        {"ParolaDi65535EFineRiga", w65535 + "\nz", "", righe({w65535, "z"})},
        {"ParolaDi65533ESpazioDiTreByte", w65533 + u3000 + "z", "", righe({w65533, "z"})},
        {"ParolaDi65534ESpazioDiDueByte", w65534 + nbsp + "z", "", righe({w65534, "z"})},
        {"SpaziLunghiPrimaDellaParola", spaziLunghi + w65535 + "\n" + spaziLunghi + "z", "",
         righe({w65535, "z"})},
        // A word too long: its pass gives nothing, the next gives the
        // window's 65,536 bytes, and then the file is done.
        {"ParolaDi65536InFondoDaSola", w65536, "", ""},
        {"ParolaDi65536InFondo", w65536, "x y z", righe({"x", w65536, "y", "z"})},
        {"ParolaDi65536EFineRiga", w65536 + "\nmai", "1 2 3", righe({"1", w65536, "2", "3"})},
        {"ParolaDi65535EUnoSpazioDopoAltre", "a " + w65535 + " mai", "1 2 3",
         righe({"a", "1", w65535, "2", "mai", "3"})},
        {"ParolaDi65536DopoAltre", "a " + w65536 + " mai", "1 2 3",
         righe({"a", "1", "2", w65536, "3"})},
        {"ParolaDi65535ESpazioDiTreByte", w65535 + u3000 + "mai", "1 2 3",
         righe({"1", w65535 + "\xE3", "2", "3"})},
        {"ParolaDi65534ESpazioDiTreByte", w65534 + u3000 + "mai", "1 2",
         righe({"1", w65534 + "\xE3\x80", "2"})},
        {"ParolaTroppoLungaNelSecondo", "a b c", "1 " + w65536 + " mai",
         righe({"a", "1", "b", "c", w65536})},
        // Both fail in the same pass, so no pass follows.
        {"ParolaTroppoLungaDaEntrambi", w65536, w65536 + "x", ""},
    };
}

class Alternaparole : public testing::TestWithParam<Caso> {};

std::string prepara(const Cartella &d, const std::string &nome, const std::string &dati)
{
    if (dati == CARTELLA)
        std::filesystem::create_directory(d / nome);
    else if (dati != MANCA)
        scriviFile(d / nome, dati);
    return nome;
}

TEST_P(Alternaparole, StampaEsattamente)
{
    const Caso &c = GetParam();
    Cartella d;
    Esito r = esegui(PROG, {prepara(d, "uno", c.uno), prepara(d, "due", c.due)}, d.p);
    EXPECT_EQ(r.uscita, c.attesa);
    EXPECT_EQ(r.stato, 0);
    EXPECT_EQ(r.errori, "");
}

INSTANTIATE_TEST_SUITE_P(Casi, Alternaparole, testing::ValuesIn(casi()),
                         [](const auto &info) { return info.param.nome; });

// Every white-space character separates words; nothing else does.
TEST(AlternaparoleSpazi, OgniCarattere)
{
    const char *const spazi[] = {"\t",           "\n",           "\v",
                                 "\f",           "\r",           " ",
                                 "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                 "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                 "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                 "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                 "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                 "\xE3\x80\x80"};
    const char *const altri[] = {"\x1C",         "\x1F",         "\xC2\x84",     "\xC2\xA1",
                                 "\xE1\x9A\x81", "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\xA7",
                                 "\xE2\x80\xAA", "\xE2\x80\xAE", "\xE2\x80\xB0", "\xE2\x81\x9E",
                                 "\xE2\x81\xA0", "\xE3\x80\x81", "\xEF\xBB\xBF"};
    Cartella d;
    std::string uno, due, attesa;
    for (const char *s : spazi) {
        uno += std::string("a") + s + "b" + s;
        attesa += "a\nb\n";
    }
    for (const char *s : altri) {
        due += std::string("x") + s + "y ";
    }
    scriviFile(d / "uno", uno);
    scriviFile(d / "due", due);
    Esito r = esegui(PROG, {"uno", "due"}, d.p);
    std::string atteso;
    size_t i = 0;
    for (const char *s : altri) {
        if (i < std::size(spazi) * 2) {
            atteso += (i++ % 2) ? "b\n" : "a\n";
        }
        atteso += std::string("x") + s + "y\n";
    }
    while (i < std::size(spazi) * 2)
        atteso += (i++ % 2) ? "b\n" : "a\n";
    EXPECT_EQ(r.uscita, atteso);
    EXPECT_EQ(r.stato, 0);
}

TEST(AlternaparoleRigaDiComando, PocheParole)
{
    Cartella d;
    scriviFile(d / "a", "x");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
        Esito r = esegui(PROG, args, d.p);
        EXPECT_EQ(r.uscita, "Inserire DUE nomi di file\n");
        EXPECT_EQ(r.stato, 1);
        EXPECT_EQ(r.errori, "");
    }
}

// --help and --version answer only as the one argument, which is otherwise
// too few; with a second argument both are file names.
TEST(AlternaparoleRigaDiComando, AiutoEVersione)
{
    Cartella d;
    controllaAiutoEVersione(PROG, d.p, "uso: alternaparole FILE1 FILE2\n",
                            "alternaparole " VERSIONE "\n");
    Esito r;
    r = esegui(PROG, {"-help"}, d.p);
    EXPECT_EQ(r.uscita, "Inserire DUE nomi di file\n");
    EXPECT_EQ(r.stato, 1);
    scriviFile(d / "--help", "a b");
    scriviFile(d / "--version", "1 2");
    r = esegui(PROG, {"--help", "--version"}, d.p);
    EXPECT_EQ(r.uscita, "a\n1\nb\n2\n");
    EXPECT_EQ(r.stato, 0);
    r = esegui(PROG, {"--help"}, d.p, "/dev/full");
    EXPECT_EQ(r.stato, 3);
    // A lone "-" is a file, not standard input.
    scriviFile(d / "-", "meno");
    r = esegui(PROG, {"-", "--help"}, d.p);
    EXPECT_EQ(r.uscita, "meno\na\nb\n");
}

TEST(AlternaparoleRigaDiComando, StessoFileDueVolteEArgomentiInPiu)
{
    Cartella d;
    scriviFile(d / "-a b", "uno due\ntre");
    Esito r = esegui(PROG, {"-a b", "-a b", "altro", "--"}, d.p);
    EXPECT_EQ(r.uscita, righe({"uno", "uno", "due", "due", "tre", "tre"}));
    EXPECT_EQ(r.stato, 0);
}

TEST(AlternaparoleIngressiStrani, FileDiSistema)
{
    Cartella d;
    scriviFile(d / "xy", "x y");
    Esito r = esegui(PROG, {"/dev/null", "xy"}, d.p);
    EXPECT_EQ(r.uscita, righe({"x", "y"}));
    // An endless word: one window of it, printed in the turn after.
    r = esegui(PROG, {"/dev/zero", "xy"}, d.p);
    EXPECT_EQ(r.uscita, righe({"x", std::string(65536, '\0'), "y"}));
    EXPECT_EQ(r.stato, 0);
    r = esegui(PROG, {"/dev/zero", "/dev/zero"}, d.p);
    EXPECT_EQ(r.uscita, "");
    EXPECT_EQ(r.stato, 0);
    EXPECT_EQ(r.errori, "");
}

TEST(AlternaparoleIngressiStrani, FifoENomiConACapo)
{
    Cartella d;
    std::thread scrittore = fifoCon(d / "fi\nfo", "a b\nc");
    scriviFile(d / "-x y", "1 2");
    Esito r = esegui(PROG, {"fi\nfo", "-x y"}, d.p);
    scrittore.join();
    EXPECT_EQ(r.uscita, righe({"a", "1", "b", "2", "c"}));
    EXPECT_EQ(r.stato, 0);
}

// Inputs longer than a first read are written on a thread of their own,
// into a file or a pipe alike. What they print is built here from the
// words: a file
// that ends in an overlong word gives no word in the turn that meets it,
// and its first 65,536 bytes in the next turn, if there is one.
struct Grande {
    std::vector<std::string> parole;
    bool troppoLunga;
};

Grande grande(size_t n, char lettera, bool troppoLunga)
{
    Grande g{{}, troppoLunga};
    for (size_t i = 0; i < n; i++)
        g.parole.push_back(std::string(1 + i % 13, lettera) + std::to_string(i));
    return g;
}

std::string testoDi(const Grande &g)
{
    std::string s;
    for (size_t i = 0; i < g.parole.size(); i++)
        s += g.parole[i] + (i % 9 == 0 ? "\n" : i % 5 == 0 ? "\xE3\x80\x80" : " ");
    if (g.troppoLunga)
        s += std::string(70000, 'L') + " mai letta";
    return s;
}

std::string alternate(const Grande &a, const Grande &b)
{
    std::string s;
    const std::string finestra(65536, 'L');
    for (size_t i = 0;; i++) {
        auto turno = [&](const Grande &g, std::string &w) {
            if (i < g.parole.size())
                w = g.parole[i];
            else if (g.troppoLunga && i == g.parole.size() + 1)
                w = finestra;
            return i < g.parole.size() || (g.troppoLunga && i == g.parole.size() + 1);
        };
        std::string wa, wb;
        bool ancoraUno = turno(a, wa), ancoraDue = turno(b, wb);
        if (ancoraUno)
            s += wa + "\n";
        if (ancoraDue)
            s += wb + "\n";
        if (!ancoraUno && !ancoraDue)
            return s;
    }
}

TEST(AlternaparoleGrandi, ComeUnSoloFilo)
{
    const std::pair<Grande, Grande> casi[] = {
        {grande(40000, 'a', false), grande(60000, 'b', false)},
        {grande(60000, 'a', false), grande(40000, 'b', false)},
        {grande(40000, 'a', true), grande(60000, 'b', false)},
        {grande(60000, 'a', false), grande(40000, 'b', true)},
        {grande(50000, 'a', true), grande(50000, 'b', true)},
        {grande(50000, 'a', true), grande(50001, 'b', true)},
        {grande(50000, 'a', false), grande(50000, 'b', false)},
        {grande(50000, 'a', false), grande(0, 'b', true)},
    };
    Cartella d;
    for (size_t i = 0; i < std::size(casi); i++) {
        scriviFile(d / "uno", testoDi(casi[i].first));
        scriviFile(d / "due", testoDi(casi[i].second));
        const std::string atteso = alternate(casi[i].first, casi[i].second);
        for (Esito r :
             {esegui(PROG, {"uno", "due"}, d.p), eseguiVersoTubo(PROG, {"uno", "due"}, d.p)}) {
            EXPECT_TRUE(r.uscita == atteso) << "caso " << i;
            EXPECT_EQ(r.stato, 0);
            EXPECT_EQ(r.errori, "");
        }
    }
}

// A FIFO that delivers a byte at a time, beside a file that is read whole.
TEST(AlternaparoleGrandi, FifoAUnByteAllaVolta)
{
    Cartella d;
    Grande a = grande(20000, 'a', true), b = grande(30000, 'b', false);
    std::thread scrittore = fifoCon(d / "fifo", testoDi(a), 1, 1);
    scriviFile(d / "due", testoDi(b));
    Esito r = eseguiVersoTubo(PROG, {"fifo", "due"}, d.p);
    scrittore.join();
    EXPECT_TRUE(r.uscita == alternate(a, b));
    EXPECT_EQ(r.stato, 0);
}

// Standard output left non-blocking by the caller loses nothing: the
// program waits until the pipe takes more.
TEST(AlternaparoleUscita, UscitaNonBloccante)
{
    Cartella d;
    Grande a = grande(300000, 'a', false), b = grande(200000, 'b', false);
    scriviFile(d / "uno", testoDi(a));
    scriviFile(d / "due", testoDi(b));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"uno", "due"}, std::vector<std::string>{"uno", "/dev/null"}}) {
        Esito r = eseguiVersoTubo(PROG, args, d.p, true);
        EXPECT_TRUE(r.uscita == alternate(a, args[1] == "due" ? b : Grande{}));
        EXPECT_EQ(r.stato, 0);
        EXPECT_EQ(r.errori, "");
    }
}

// Four GiB through a FIFO, never kept as a file: memory must not grow with it.
TEST(AlternaparoleLungo, QuattroGiBDaUnaFifo)
{
    Cartella d;
    std::string blocco;
    while (blocco.size() < (1 << 20))
        blocco += "parola ";
    blocco.resize(1 << 20);
    blocco.back() = ' ';
    std::thread scrittore = fifoCon(d / "fifo", blocco, 4096);
    scriviFile(d / "due", "fine");
    Esito r = esegui(PROG, {"fifo", "due"}, d.p, "/dev/null");
    scrittore.join();
    EXPECT_EQ(r.stato, 0);
    EXPECT_EQ(r.errori, "");
    EXPECT_LT(r.memoriaKiB, 64 * 1024);
}

// A socket as standard input, as under inetd, which Linux opens by no path:
// each name of it reads it through the descriptor, every word of it.
TEST(AlternaparoleIngressiStrani, PresaComeIngresso)
{
    Cartella d;
    scriviFile(d / "f", "1 2 3");
    for (const char *nome : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        Esito r = eseguiConPresa(PROG, {nome, "f"}, d.p, "rosso verde\nblu giallo\n");
        EXPECT_EQ(r.uscita, "rosso\n1\nverde\n2\nblu\n3\ngiallo\n") << nome;
        EXPECT_EQ(r.stato, 0) << nome;
        EXPECT_EQ(r.errori, "") << nome;
    }
}

// A TCP reader that closes with bytes unread resets the connection: the
// run ends as for a closed pipe, by SIGPIPE, or with status 3 where that is
// ignored, on one thread and with the writing thread.
TEST(AlternaparoleUscita, ConnessioneAzzerata)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "piccolo", "x y z");
    scriviFile(d / "grande", testoDi(grande(60000, 'a', false)));
    for (const char *file : {"piccolo", "grande"})
        for (bool ignora : {false, true}) {
            Esito r = esegui(PROG, {file, file}, d.p, "", [=] {
                signal(SIGPIPE, ignora ? SIG_IGN : SIG_DFL);
                conGuasti("GUASTI_USCITA", "econnreset");
            });
            EXPECT_EQ(r.stato, ignora ? 3 : 128 + SIGPIPE) << file;
            EXPECT_EQ(r.errori, "") << file;
        }
}

TEST(AlternaparoleUscita, DiscoPienoEsceConTre)
{
    Cartella d;
    scriviFile(d / "a", "x y z");
    Esito r = esegui(PROG, {"a", "a"}, d.p, "/dev/full");
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

// A closed pipe ends the program at once, though it still waits on an input:
// a FIFO whose writer neither closes it nor stops writing until the program
// has ended. A program that waited for the FIFO's end would never end. The
// reader closes its end before the FIFO's second part is written, so the
// words of that part can only meet a closed pipe.
TEST(AlternaparoleUscita, TuboChiusoFermaIFili)
{
    Cartella d;
    scriviFile(d / "b", testoDi(grande(100000, 'b', false)));
    mkfifo((d / "fifo").c_str(), 0644);
    int chiuso[2], finito[2];
    ASSERT_EQ(pipe(chiuso), 0);
    ASSERT_EQ(pipe(finito), 0);
    std::thread scrittore([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = open((d / "fifo").c_str(), O_WRONLY);
        std::string parte = testoDi(grande(30000, 'f', false));
        char c;
        if (fd >= 0 && write(fd, parte.data(), parte.size()) > 0 && read(chiuso[0], &c, 1) == 1) {
            // Newline first: the first part's last word ends there.
            parte = "\n";
            parte += testoDi(grande(100000, 'g', false));
            for (size_t i = 0; i < parte.size();) {
                ssize_t k = write(fd, parte.data() + i, parte.size() - i);
                if (k <= 0)
                    break;
                i += static_cast<size_t>(k);
            }
            (void)!read(finito[0], &c, 1);
        }
        close(fd);
    });
    int t[2];
    ASSERT_EQ(pipe(t), 0);
    pid_t pid = avviaSuTubo(t, PROG, {"b", "fifo"}, d.p, true);
    std::string prima;
    char ch;
    while (read(t[0], &ch, 1) == 1 && ch != '\n')
        prima += ch;
    close(t[0]);
    (void)!write(chiuso[1], "x", 1);
    Esito r = raccogli(pid, prima, d.p);
    (void)!write(finito[1], "x", 1);
    scrittore.join();
    for (int fd : {chiuso[0], chiuso[1], finito[0], finito[1]})
        close(fd);
    EXPECT_EQ(r.uscita, "b0");
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

TEST(AlternaparoleUscita, TuboChiusoFinisceInSilenzio)
{
    Cartella d;
    std::string molte;
    for (int i = 0; i < 2'000'000; i++)
        molte += "parola ";
    scriviFile(d / "a", molte);
    Esito r = eseguiInTubo(PROG, {"a", "a"}, d.p, false);
    EXPECT_EQ(r.uscita, "parola");
    EXPECT_EQ(r.stato, 128 + SIGPIPE);
    EXPECT_EQ(r.errori, "");
    r = eseguiInTubo(PROG, {"a", "a"}, d.p, true);
    EXPECT_EQ(r.stato, 3);
    EXPECT_EQ(r.errori, "");
}

// A device that takes nothing, or says to wait on a blocking descriptor,
// is a failed write, on one thread or with the writing thread.
TEST(AlternaparoleUscita, UscitaCheNonPrendeNulla)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "piccolo", "x y z");
    scriviFile(d / "grande", testoDi(grande(60000, 'a', false)));
    for (const char *file : {"piccolo", "grande"}) {
        for (const char *guasto : {"zero", "eagain"}) {
            Esito r =
                esegui(PROG, {file, file}, d.p, "", [&] { conGuasti("GUASTI_USCITA", guasto); });
            EXPECT_EQ(r.uscita, "") << file << " " << guasto;
            EXPECT_EQ(r.stato, 3) << file << " " << guasto;
            EXPECT_EQ(r.errori, "") << file << " " << guasto;
        }
    }
}

// Storage that reports a failed write only at the close gives status 3, as
// a full disk does, with the writing thread or without; a close that fails
// because standard output was never open changes nothing.
TEST(AlternaparoleUscita, ChiusuraCheFallisce)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "piccolo", "x y z");
    scriviFile(d / "grande", testoDi(grande(60000, 'a', false)));
    for (const char *file : {"piccolo", "grande"}) {
        const std::string tutto = esegui(PROG, {file, file}, d.p).uscita;
        for (const auto &[guasto, stato] :
             {std::pair{"eio", 3}, std::pair{"eintr", 3}, std::pair{"ebadf", 0}}) {
            Esito r =
                esegui(PROG, {file, file}, d.p, "", [&] { conGuasti("GUASTI_CHIUSURA", guasto); });
            EXPECT_TRUE(r.uscita == tutto) << file << " " << guasto;
            EXPECT_EQ(r.stato, stato) << file << " " << guasto;
            EXPECT_EQ(r.errori, "") << file << " " << guasto;
        }
    }
}

// An output that says to wait is waited on where poll can wait, for as long
// as it takes and without spinning, on one thread or with the writing
// thread: a pipe whose first writes say so gets every byte, whether it was
// made non-blocking or says so while blocking, and one that always says so
// keeps the run waiting on little CPU time. On a regular file, where poll
// cannot wait, it is a failed write at once.
TEST(AlternaparoleUscita, UscitaCheDiceDiAttendere)
{
    RICHIEDE_GUASTI();
    Cartella d;
    scriviFile(d / "piccolo", "x y z");
    scriviFile(d / "grande", testoDi(grande(60000, 'a', false)));
    for (const char *file : {"piccolo", "grande"}) {
        const std::string tutto = esegui(PROG, {file, file}, d.p).uscita;
        Esito r;
        for (bool nonBloccante : {true, false}) {
            r = eseguiVersoTubo(PROG, {file, file}, d.p, false,
                                [=] { uscitaCheAttende("40", nonBloccante); });
            EXPECT_TRUE(r.uscita == tutto)
                << file << " " << nonBloccante << ": " << r.uscita.size() << " bytes";
            EXPECT_EQ(r.stato, 0) << file << " " << nonBloccante;
            EXPECT_EQ(r.errori, "") << file;
        }

        // Half a percent of a core at most.
        Attesa a = lasciaAttendere(PROG, {file, file}, d.p, 2, [] { uscitaCheAttende(); });
        EXPECT_TRUE(a.ancoraViva) << file;
        EXPECT_LT(a.cpu, 0.01) << file;
        EXPECT_EQ(a.errori, "") << file;

        r = esegui(PROG, {file, file}, d.p, "", [] { uscitaCheAttende(); });
        EXPECT_EQ(r.uscita, "") << file;
        EXPECT_EQ(r.stato, 3) << file;
        EXPECT_EQ(r.errori, "") << file;
    }
}

// A socket whose reader shuts its reading side while the program waits on
// it ends the run as a closed pipe does, though poll is never woken: on one
// thread, and with the writing thread.
TEST(AlternaparoleUscita, PresaCheSmetteDiLeggere)
{
    std::vector<std::unique_ptr<Cartella>> cartelle;
    std::vector<Presa> prese;
    for (size_t parole : {15000, 300000}) {
        for (bool ignora : {false, true}) {
            cartelle.push_back(std::make_unique<Cartella>());
            scriviFile(*cartelle.back() / "a", testoDi(grande(parole, 'a', false)));
            prese.push_back({{"a", "a"}, cartelle.back()->p, ignora});
        }
    }
    std::vector<Esito> r = smettiDiLeggere(PROG, prese);
    ASSERT_EQ(r.size(), prese.size());
    for (size_t i = 0; i < r.size(); i++) {
        EXPECT_EQ(r[i].stato, prese[i].ignoraSigpipe ? 3 : 128 + SIGPIPE) << i;
        EXPECT_EQ(r[i].errori, "") << i;
    }
}

// The O_NONBLOCK flag belongs to the open file, which others may share and
// flip at any moment: a write that says to wait is waited on all the same,
// into a pipe with the writing thread and into a terminal on one thread, and
// every byte arrives.
TEST(AlternaparoleUscita, FlagCheAltriCambiano)
{
    Cartella d;
    Grande a = grande(300000, 'a', false), b = grande(200000, 'b', true);
    scriviFile(d / "uno", testoDi(a));
    scriviFile(d / "due", testoDi(b));
    const std::string tutto = alternate(a, b);
    for (bool terminale : {false, true}) {
        Esito r = eseguiConFlagCheCambia(PROG, {"uno", "due"}, d.p, terminale);
        if (r.stato == -2)
            GTEST_SKIP() << "no pseudo-terminal here";
        EXPECT_TRUE(r.uscita == tutto) << terminale << ": " << r.uscita.size() << " bytes";
        EXPECT_EQ(r.stato, 0) << terminale;
        EXPECT_EQ(r.errori, "") << terminale;
    }
}

// Past the file-size limit the run ends as on a full disk, with what
// fitted, on one thread or with the writing thread.
TEST(AlternaparoleUscita, LimiteDiDimensione)
{
    Cartella d;
    for (size_t parole : {15000, 300000}) {
        Grande a = grande(parole, 'a', false);
        scriviFile(d / "a", testoDi(a));
        Esito r = esegui(PROG, {"a", "a"}, d.p, "", [] { limita(RLIMIT_FSIZE, 100000); });
        EXPECT_TRUE(r.uscita == alternate(a, a).substr(0, 100000)) << r.uscita.size() << " bytes";
        EXPECT_EQ(r.stato, 3) << parole;
        EXPECT_EQ(r.errori, "") << parole;
    }
}

// At least n bytes from fd, or what came before it ended; a stall of 60
// seconds ends the wait, so that a program that holds its words fails the
// test rather than hanging it.
std::string leggiAlmeno(int fd, size_t n)
{
    std::string s;
    char buf[4096];
    while (s.size() < n) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 60000) != 1)
            break;
        ssize_t k = read(fd, buf, sizeof buf);
        if (k <= 0)
            break;
        s.append(buf, static_cast<size_t>(k));
    }
    return s;
}

// A slow input's words reach the output as they come, as `tail -f log |
// alternaparole /dev/stdin parole` needs: a pipe gives one line and stays
// open, and the words of that line, interleaved with the other file's,
// arrive before it gives more. Into a pipe, with the writing thread, and
// into a terminal, on one thread; the slow input first or second.
TEST(AlternaparoleIngressiLenti, LeParoleArrivanoMentreVengono)
{
    Cartella d;
    scriviFile(d / "parole", "p1 p2 p3 p4 p5");
    struct Caso {
        std::vector<std::string> args;
        std::string subito, poi;
    };
    const Caso casi[] = {
        {{"/dev/stdin", "parole"}, righe({"a", "p1", "b", "p2"}), righe({"c", "p3", "p4", "p5"})},
        {{"parole", "/dev/stdin"}, righe({"p1", "a", "p2", "b"}), righe({"p3", "c", "p4", "p5"})},
    };
    for (bool terminale : {false, true}) {
        for (const Caso &c : casi) {
            int in[2], out[2];
            ASSERT_EQ(pipe(in), 0);
            std::function<void()> prepara = [&] {
                dup2(in[0], 0);
                close(in[1]);
            };
            if (terminale) {
                // The terminal in raw mode, so that its line feeds stay as they are.
                out[0] = posix_openpt(O_RDWR | O_NOCTTY);
                // A build machine's chroot may have no /dev/pts: the pipes
                // have been tried.
                if (out[0] < 0) {
                    close(in[0]);
                    close(in[1]);
                    GTEST_SKIP() << "no pseudo-terminal here: " << strerror(errno);
                }
                ASSERT_EQ(grantpt(out[0]), 0);
                ASSERT_EQ(unlockpt(out[0]), 0);
                out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
                ASSERT_GE(out[1], 0);
                termios t;
                tcgetattr(out[1], &t);
                cfmakeraw(&t);
                tcsetattr(out[1], TCSANOW, &t);
            } else {
                ASSERT_EQ(pipe(out), 0);
            }
            pid_t pid = avviaSuTubo(out, PROG, c.args, d.p, false, prepara);
            close(in[0]);
            ASSERT_EQ(write(in[1], "a b\n", 4), 4);
            std::string visto = leggiAlmeno(out[0], c.subito.size());
            EXPECT_EQ(visto, c.subito) << c.args[0] << (terminale ? " terminal" : " pipe");
            ASSERT_EQ(write(in[1], "c\n", 2), 2);
            close(in[1]);
            visto += leggiAlmeno(out[0], SIZE_MAX);
            close(out[0]);
            Esito r = raccogli(pid, visto, d.p);
            EXPECT_EQ(r.uscita, c.subito + c.poi)
                << c.args[0] << (terminale ? " terminal" : " pipe");
            EXPECT_EQ(r.stato, 0);
            EXPECT_EQ(r.errori, "");
        }
    }
}

// A file that is also the output is read as far as it reached at the start:
// `alternaparole a b >> b` appends and ends, on one thread or two.
TEST(AlternaparoleUscita, IngressoCheEAncheLUscita)
{
    Cartella d;
    const std::pair<Grande, Grande> casi[] = {
        {grande(3, 'a', false), grande(5, 'b', false)},
        {grande(60000, 'a', false), grande(50000, 'b', false)},
        {grande(100, 'a', false), grande(0, 'b', false)},
    };
    for (const auto &[a, b] : casi) {
        const std::string prima = testoDi(b);
        scriviFile(d / "a", testoDi(a));
        scriviFile(d / "o", prima);
        const std::string o = (d / "o").string();
        auto aggiungeAdO = [&] {
            int fd = open(o.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || dup2(fd, 1) < 0)
                _exit(126);
        };
        Esito r = esegui(PROG, {"a", "o"}, d.p, "", aggiungeAdO);
        EXPECT_EQ(r.stato, 0);
        EXPECT_TRUE(leggiFile(d / "o") == prima + alternate(a, b)) << b.parole.size();
        // With both inputs the output, each gives the words it held.
        scriviFile(d / "o", prima);
        r = esegui(PROG, {"o", "o"}, d.p, "", aggiungeAdO);
        EXPECT_EQ(r.stato, 0);
        EXPECT_TRUE(leggiFile(d / "o") == prima + alternate(b, b)) << b.parole.size();
    }
}

// The output's own pipe or FIFO as an input would wait for ever on the
// run's own output and take its reader's bytes: it gives no words, and the
// run ends, with the other file's words, on one thread or two; and a reader
// that leaves still ends the run.
TEST(AlternaparoleUscita, IngressoCheELaPropriaPipe)
{
    Cartella d;
    auto senzaAttesa = [] { alarm(20); };
    for (size_t parole : {5, 300000}) {
        Grande b = grande(parole, 'b', false);
        scriviFile(d / "b", testoDi(b));
        const std::string atteso = alternate(Grande{}, b);
        Esito r = eseguiVersoTubo(PROG, {"/dev/stdout", "b"}, d.p, false, senzaAttesa);
        EXPECT_TRUE(r.uscita == atteso) << parole;
        EXPECT_EQ(r.stato, 0);
        r = eseguiSuFifo(PROG, {"b", "fifo"}, d.p, d / "fifo", senzaAttesa);
        std::filesystem::remove(d / "fifo");
        EXPECT_TRUE(r.uscita == atteso) << parole;
        EXPECT_EQ(r.stato, 0);
        EXPECT_EQ(r.errori, "");
    }
    Esito r = eseguiInTubo(PROG, {"/dev/stdout", "b"}, d.p, false);
    EXPECT_EQ(r.uscita, "b0");
    EXPECT_EQ(r.stato, 128 + SIGPIPE);
}

// Memory refused at the start ends the run with status 4 and one line.
TEST(AlternaparoleMemoria, EsauritaEsceConQuattro)
{
    if (SANITIZZATO)
        GTEST_SKIP() << "a sanitizer's runtime ignores limits on memory";
    Cartella d;
    scriviFile(d / "a", "x y z");
    Esito r = esegui(PROG, {"a", "a"}, d.p, "", [] { limita(RLIMIT_DATA, 1000 << 10); });
    EXPECT_EQ(r.uscita, "memoria esaurita\n");
    EXPECT_EQ(r.stato, 4);
    EXPECT_EQ(r.errori, "");
}

// Memory refused at any point of the start, from the lowest limit at which
// the program's own code runs to one at which the run succeeds: on a short
// input, and on a long one that starts the writing thread.
TEST(AlternaparoleMemoria, OgniLimite)
{
    if (SANITIZZATO)
        GTEST_SKIP() << "a sanitizer's runtime ignores limits on memory";
    Cartella d;
    scriviFile(d / "s1", "rosso verde blu");
    scriviFile(d / "s2", "1 2");
    scriviFile(d / "g1", testoDi(grande(60000, 'a', false)));
    scriviFile(d / "g2", testoDi(grande(50000, 'b', true)));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"s1", "s2"}, std::vector<std::string>{"g1", "g2"}}) {
        const std::string atteso = esegui(PROG, args, d.p).uscita;
        for (const Limiti &l : LIMITI_DI_MEMORIA) {
            Spazzata s =
                spazzaMemoria(PROG, args, d.p, l.risorsa, l.da, rlim_t{64} << 20, l.passo, atteso);
            EXPECT_GT(s.caricatore, 0) << args[0] << " " << l.nome << ": started too high";
            EXPECT_GT(s.esaurite, 0) << args[0] << " " << l.nome;
            EXPECT_TRUE(s.riuscita) << args[0] << " " << l.nome;
        }
    }
}

// A writing thread that cannot start is no error: one thread prints the same.
// The limits: no more processes for the user, a stack limit too large to map
// for a thread that took it as its size, and an address space that fits one
// thread's needs with little to spare.
TEST(AlternaparoleMemoria, FiloRifiutato)
{
    Cartella d;
    std::filesystem::permissions(d.p, std::filesystem::perms::all &
                                          ~std::filesystem::perms::group_write &
                                          ~std::filesystem::perms::others_write);
    Grande a = grande(40000, 'a', false), b = grande(30000, 'b', true);
    scriviFile(d / "uno", testoDi(a));
    scriviFile(d / "due", testoDi(b));
    const std::string atteso = alternate(a, b);
    std::vector<std::pair<std::string, std::function<void()>>> limiti = {
        {"pila", [] { limita(RLIMIT_STACK, rlim_t{100'000'000} << 10); }},
    };
    if (!SANITIZZATO)
        limiti.push_back({"memoria", [] { limita(RLIMIT_AS, 12000 << 10); }});
    // Root may start processes past the limit, so it becomes another user.
    const passwd *nessuno = getpwnam("nobody");
    if (geteuid() != 0 || nessuno) {
        uid_t uid = nessuno ? nessuno->pw_uid : 0;
        gid_t gid = nessuno ? nessuno->pw_gid : 0;
        limiti.push_back({"processi", [uid, gid] {
                              if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                                                     setgid(gid) != 0 || setuid(uid) != 0))
                                  _exit(126);
                              limita(RLIMIT_NPROC, 1);
                              // LeakSanitizer's check at the exit needs a thread too.
                              aggiungiAdAsan("detect_leaks=0");
                          }});
    }
    // Another user runs a copy: the clone may lie where only its owner enters.
    const Copia copia(PROG);
    std::string saltato;
    for (const auto &[nome, limite] : limiti) {
        Esito r = esegui(copia.file, {"uno", "due"}, d.p, "", [&] {
            limite();
            if (access(copia.file.c_str(), X_OK) != 0)
                _exit(125);
        });
        if (r.stato == 125 && r.uscita.empty()) {
            saltato = nome + ": the temporary folder is closed to 'nobody'";
            continue;
        }
        EXPECT_TRUE(r.uscita == atteso) << nome << ": " << r.uscita.size() << " bytes";
        EXPECT_EQ(r.stato, 0) << nome;
        EXPECT_EQ(r.errori, "") << nome;
    }
    if (geteuid() == 0 && !nessuno)
        GTEST_SKIP() << "no user 'nobody' to run under a limit on processes";
    if (!saltato.empty())
        GTEST_SKIP() << saltato;
}

} // namespace
