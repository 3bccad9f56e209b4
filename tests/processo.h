// Runs a built program the way a shell would, and collects what it did.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct Esito {
    std::string uscita; // standard output
    std::string errori; // standard error
    int stato;          // exit status, or 128 + signal
    long memoriaKiB;    // peak resident memory
};

inline std::string leggiFile(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void scriviFile(const std::filesystem::path &p, const std::string &dati)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
}

// A fresh folder under the system's temporary folder, removed with the value.
struct Cartella {
    std::filesystem::path p;
    Cartella()
    {
        std::string modello = (std::filesystem::temp_directory_path() / "provaXXXXXX").string();
        p = mkdtemp(modello.data());
    }
    ~Cartella() { std::filesystem::remove_all(p); }
    Cartella(const Cartella &) = delete;
    Cartella &operator=(const Cartella &) = delete;
    std::filesystem::path operator/(const std::string &nome) const { return p / nome; }
};

// A program gone wrong must not fill the disk or run for ever: its files
// stop growing at 1 GiB and it gets five minutes.
inline void limitaFiglio()
{
    rlimit r{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_FSIZE, &r);
    alarm(300);
}

// In the child: becomes prog with args.
[[noreturn]] inline void diventa(const std::string &prog, const std::vector<std::string> &args)
{
    std::vector<char *> argv{const_cast<char *>(prog.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
}

// Runs prog with args in folder dir. Standard output goes to the file named
// by out if given (for /dev/full and the like), otherwise it is collected.
// prepara, if given, runs in the child just before it becomes prog: to set
// a limit, an environment or a user.
inline Esito esegui(const std::string &prog, const std::vector<std::string> &args,
                    const std::filesystem::path &dir, const std::string &out = "",
                    const std::function<void()> &prepara = {})
{
    std::filesystem::path fo = dir / ".stdout", fe = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        limitaFiglio();
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int o = open(out.empty() ? fo.c_str() : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(fe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int i = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || i < 0)
            _exit(127);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (prepara)
            prepara();
        diventa(prog, args);
    }
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    Esito r{out.empty() ? leggiFile(fo) : "", leggiFile(fe),
            WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), ru.ru_maxrss};
    std::filesystem::remove(fo);
    std::filesystem::remove(fe);
    return r;
}

// Starts prog with args in dir, its standard output on the write end of
// tubo and its standard error into dir/.stderr.
inline pid_t avviaSuTubo(int tubo[2], const std::string &prog, const std::vector<std::string> &args,
                         const std::filesystem::path &dir, bool ignoraSigpipe,
                         const std::function<void()> &prepara = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        limitaFiglio();
        close(tubo[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int e = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int i = open("/dev/null", O_RDONLY);
        dup2(i, 0);
        dup2(tubo[1], 1);
        dup2(e, 2);
        signal(SIGPIPE, ignoraSigpipe ? SIG_IGN : SIG_DFL);
        if (prepara)
            prepara();
        diventa(prog, args);
    }
    close(tubo[1]);
    return pid;
}

inline Esito raccogli(pid_t pid, std::string uscita, const std::filesystem::path &dir)
{
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    Esito r{std::move(uscita), leggiFile(dir / ".stderr"),
            WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), ru.ru_maxrss};
    std::filesystem::remove(dir / ".stderr");
    return r;
}

// Runs prog with its standard output on a pipe whose reader keeps only the
// first line and then closes its end, as `prog | head -1` does.
inline Esito eseguiInTubo(const std::string &prog, const std::vector<std::string> &args,
                          const std::filesystem::path &dir, bool ignoraSigpipe)
{
    int t[2];
    if (pipe(t) != 0)
        return {"", "", -1, 0};
    pid_t pid = avviaSuTubo(t, prog, args, dir, ignoraSigpipe);
    std::string prima;
    char ch;
    while (read(t[0], &ch, 1) == 1 && ch != '\n')
        prima += ch;
    close(t[0]);
    return raccogli(pid, prima, dir);
}

// Runs prog with its standard output on a pipe, read to its end. A caller
// may leave the write end non-blocking: then the reader starts late.
inline Esito eseguiVersoTubo(const std::string &prog, const std::vector<std::string> &args,
                             const std::filesystem::path &dir, bool nonBloccante = false,
                             const std::function<void()> &prepara = {})
{
    int t[2];
    if (pipe(t) != 0)
        return {"", "", -1, 0};
    if (nonBloccante)
        fcntl(t[1], F_SETFL, O_NONBLOCK);
    pid_t pid = avviaSuTubo(t, prog, args, dir, false, prepara);
    if (nonBloccante)
        usleep(300000);
    std::string tutto;
    char buf[1 << 16];
    for (ssize_t k; (k = read(t[0], buf, sizeof buf)) > 0;)
        tutto.append(buf, static_cast<size_t>(k));
    close(t[0]);
    return raccogli(pid, tutto, dir);
}

// Runs prog with a socket as its standard input, as under inetd, whose peer
// has sent dati and shut its writing side.
inline Esito eseguiConPresa(const std::string &prog, const std::vector<std::string> &args,
                            const std::filesystem::path &dir, const std::string &dati)
{
    int s[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0 ||
        write(s[0], dati.data(), dati.size()) != static_cast<ssize_t>(dati.size()))
        return {"", "", -1, 0};
    shutdown(s[0], SHUT_WR);
    Esito r = esegui(prog, args, dir, "", [&] {
        dup2(s[1], 0);
        close(s[0]);
        close(s[1]);
    });
    close(s[0]);
    close(s[1]);
    return r;
}

// A FIFO at p, and a writer that feeds it `volte` copies of dati, pezzo
// bytes a write, once a reader opens it. Join the thread after the reader
// is done.
inline std::thread fifoCon(const std::filesystem::path &p, std::string dati, size_t volte = 1,
                           size_t pezzo = SIZE_MAX)
{
    mkfifo(p.c_str(), 0644);
    return std::thread([p, dati = std::move(dati), volte, pezzo] {
        // A reader that stops early is no failure of the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = open(p.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        for (size_t v = 0; v < volte; v++)
            for (size_t i = 0; i < dati.size();) {
                ssize_t k = write(fd, dati.data() + i, std::min(dati.size() - i, pezzo));
                if (k <= 0) {
                    close(fd);
                    return;
                }
                i += static_cast<size_t>(k);
            }
        close(fd);
    });
}

// What both programs answer when --help or --version is the one argument:
// a usage that starts with its synopsis, names --version and the manual
// page and fits a terminal of 80 columns, or their version line; each with
// status 0.
inline void controllaAiutoEVersione(const std::string &prog, const std::filesystem::path &dir,
                                    const std::string &sinossi, const std::string &versione)
{
    Esito r = esegui(prog, {"--help"}, dir);
    EXPECT_EQ(r.uscita.substr(0, sinossi.size()), sinossi);
    const std::string nome = std::filesystem::path(prog).filename();
    EXPECT_NE(r.uscita.find("  --version  "), std::string::npos) << r.uscita;
    EXPECT_NE(r.uscita.find("man " + nome + "\n"), std::string::npos) << r.uscita;
    for (size_t a = 0, b; (b = r.uscita.find('\n', a)) != std::string::npos; a = b + 1)
        EXPECT_LE(b - a, 80u) << r.uscita.substr(a, b - a);
    EXPECT_EQ(r.uscita.back(), '\n');
    EXPECT_EQ(r.stato, 0);
    r = esegui(prog, {"--version"}, dir);
    EXPECT_EQ(r.uscita, versione);
    EXPECT_EQ(r.stato, 0);
    EXPECT_EQ(r.errori, "");
}

// In the child: a limit on a resource, soft and hard alike.
inline void limita(int risorsa, rlim_t quanto)
{
    rlimit r{quanto, quanto};
    if (setrlimit(risorsa, &r) != 0)
        _exit(126);
}

// In the child: one more option for AddressSanitizer, in a sanitizer build.
inline void aggiungiAdAsan(const std::string &opzione)
{
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":" + opzione).c_str(), 1);
}

// A copy of a file in a folder of its own, which every user may enter and
// read: what another user runs, or LD_PRELOAD names, comes from such a copy,
// since the clone may lie under a folder that only its owner enters, and in
// a path with blanks or colons, at which LD_PRELOAD splits its list.
struct Copia {
    Cartella c;
    std::filesystem::path file;
    explicit Copia(const std::filesystem::path &originale) : file(c / originale.filename().string())
    {
        namespace fs = std::filesystem;
        const fs::perms tutti = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
        fs::copy_file(originale, file);
        fs::permissions(file, tutti);
        fs::permissions(c.p, tutti);
    }
};

#ifdef GUASTI
inline const Copia &guasti()
{
    static const Copia copia(GUASTI);
    return copia;
}

// Why the library cannot be preloaded here, or nothing. Called in the test
// itself, before any child, so that the copy is made once.
inline std::string senzaGuasti()
{
    const std::string p = guasti().file.string();
    if (p.find_first_of(" :") != std::string::npos)
        return "the temporary folder's path holds a blank or a colon, which LD_PRELOAD cannot "
               "name: " +
               p;
    return "";
}
#define RICHIEDE_GUASTI()                                                                          \
    if (const std::string perche = senzaGuasti(); !perche.empty())                                 \
    GTEST_SKIP() << perche

// In the child: reads and writes that fail as the variables of the library
// built from guasti.c say, in a sanitizer build too.
inline void conGuasti(const char *variabile, const std::string &valore)
{
    setenv("LD_PRELOAD", guasti().file.c_str(), 1);
    setenv(variabile, valore.c_str(), 1);
    aggiungiAdAsan("verify_asan_link_order=0");
}

// In the child: writes to standard output that say to wait although poll
// calls it ready, as when other writers of the same pipe take its room
// first: the first `quante` writes, or every one. The output is made
// non-blocking first, as another writer may have made it, or left blocking,
// as a faulty device may say so all the same.
inline void uscitaCheAttende(const std::string &quante = "", bool nonBloccante = true)
{
    if (nonBloccante)
        fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    conGuasti("GUASTI_USCITA", quante.empty() ? "eagain" : "eagain:" + quante);
}
#endif

// The CPU time that process pid has used so far, in seconds, all its
// threads together, to the nanosecond: the first field of each thread's
// schedstat. Clock ticks would be too coarse for a wait that costs a few
// milliseconds a second.
inline double tempoCpu(pid_t pid)
{
    namespace fs = std::filesystem;
    double ns = 0;
    std::error_code e;
    for (const fs::directory_entry &t :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", e)) {
        std::istringstream campi(leggiFile(t.path() / "schedstat"));
        unsigned long long v = 0;
        if (campi >> v)
            ns += static_cast<double>(v);
    }
    return ns / 1e9;
}

// What a program does with its standard output on a pipe that nobody reads:
// whether it still runs after `secondi` and a half, when it is killed, and
// the CPU time it used in the last `secondi`, once its start is behind it.
struct Attesa {
    bool ancoraViva;
    double cpu; // seconds
    std::string errori;
};

inline Attesa lasciaAttendere(const std::string &prog, const std::vector<std::string> &args,
                              const std::filesystem::path &dir, double secondi,
                              const std::function<void()> &prepara)
{
    int t[2];
    if (pipe(t) != 0)
        return {false, 0, "pipe"};
    pid_t pid = avviaSuTubo(t, prog, args, dir, false, prepara);
    usleep(500000);
    const double prima = tempoCpu(pid);
    usleep(static_cast<useconds_t>(secondi * 1e6));
    const double dopo = tempoCpu(pid);
    int st = 0;
    const bool viva = waitpid(pid, &st, WNOHANG) == 0;
    if (viva) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    close(t[0]);
    Attesa a{viva, dopo - prima, leggiFile(dir / ".stderr")};
    std::filesystem::remove(dir / ".stderr");
    return a;
}

// A limit on memory means nothing to a sanitizer's runtime, which maps
// terabytes of shadow at its start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZZATO = true;
#else
constexpr bool SANITIZZATO = false;
#endif

// The limits that a sweep of memory runs under, and how finely.
struct Limiti {
    const char *nome;
    int risorsa;
    rlim_t da, passo;
};
constexpr Limiti LIMITI_DI_MEMORIA[] = {{"data", RLIMIT_DATA, 64 << 10, 4 << 10},
                                        {"spazio", RLIMIT_AS, 1 << 20, 16 << 10}};

// What a sweep of a memory limit saw.
struct Spazzata {
    int caricatore; // runs that the system's loader refused, before the program's code ran
    int esaurite;   // runs that ended with status 4
    int aMeta;      // of those, runs that had printed part of the output first
    bool riuscita;  // the sweep reached a run that succeeded
};

// Runs prog under a limit on risorsa from da upward, a passo at a time, to
// the first run that succeeds. A run refused by the loader (status 127, which
// the programs never give) lies below the program's own code. Every other
// run must end with status 0 and exactly atteso, or with status 4 and a
// prefix of atteso followed by the message: never a signal, never a word on
// standard error.
inline Spazzata spazzaMemoria(const std::string &prog, const std::vector<std::string> &args,
                              const std::filesystem::path &dir, int risorsa, rlim_t da, rlim_t a,
                              rlim_t passo, const std::string &atteso)
{
    const std::string messaggio = "memoria esaurita\n";
    Spazzata s{0, 0, 0, false};
    for (rlim_t limite = da; limite < a; limite += passo) {
        Esito r = esegui(prog, args, dir, "", [=] { limita(risorsa, limite); });
        if (r.stato == 127) {
            s.caricatore++;
            continue;
        }
        EXPECT_EQ(r.errori, "") << limite;
        if (r.stato == 0) {
            EXPECT_TRUE(r.uscita == atteso) << limite << ": " << r.uscita.size() << " bytes";
            s.riuscita = true;
            return s;
        }
        EXPECT_EQ(r.stato, 4) << limite;
        const size_t prima = r.uscita.size() - std::min(r.uscita.size(), messaggio.size());
        if (r.stato != 4 || r.uscita.substr(prima) != messaggio ||
            atteso.compare(0, prima, r.uscita, 0, prima) != 0) {
            ADD_FAILURE() << limite
                          << ": not a prefix and the message: " << r.uscita.substr(0, 200);
            return s;
        }
        s.esaurite++;
        s.aMeta += prima > 0;
    }
    return s;
}

// Each run's standard output is a non-blocking socket whose peer reads
// nothing until the socket holds no more, then shuts its reading side, as a
// peer that has had enough does. What each run did then, the runs side by
// side: one still running after `secondi` is killed and given status -1.
struct Presa {
    std::vector<std::string> args;
    std::filesystem::path dir;
    bool ignoraSigpipe;
};

inline std::vector<Esito> smettiDiLeggere(const std::string &prog, const std::vector<Presa> &prese,
                                          int secondi = 20)
{
    std::vector<std::pair<pid_t, int>> avviati;
    for (const Presa &p : prese) {
        int s[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0)
            return {};
        fcntl(s[1], F_SETFL, O_NONBLOCK);
        avviati.emplace_back(avviaSuTubo(s, prog, p.args, p.dir, p.ignoraSigpipe), s[0]);
    }
    for (auto [pid, fd] : avviati) {
        // Full once what it holds stays the same for a while.
        int prima = -1, ora = 0;
        for (int volte = 0; volte < 200 && ora != prima; volte++) {
            prima = ora;
            usleep(50000);
            ioctl(fd, FIONREAD, &ora);
        }
    }
    for (auto [pid, fd] : avviati)
        shutdown(fd, SHUT_RD);
    std::vector<Esito> esiti;
    for (size_t i = 0; i < avviati.size(); i++) {
        const auto [pid, fd] = avviati[i];
        int st = 0;
        for (int attese = 0; attese < secondi * 100 && waitpid(pid, &st, WNOHANG) == 0; attese++)
            usleep(10000);
        const bool viva = waitpid(pid, &st, WNOHANG) == 0;
        if (viva) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        close(fd);
        esiti.push_back({"", leggiFile(prese[i].dir / ".stderr"),
                         viva            ? -1
                         : WIFEXITED(st) ? WEXITSTATUS(st)
                                         : 128 + WTERMSIG(st),
                         0});
    }
    return esiti;
}

// Runs prog with its standard output on a pipe, or on a terminal in raw
// mode, whose reader is slow, while another holder of the same open file
// keeps turning its O_NONBLOCK flag on and off, as a shell or another
// writer may: what came through, and how the run ended. A terminal that
// cannot be had here gives status -2.
inline Esito eseguiConFlagCheCambia(const std::string &prog, const std::vector<std::string> &args,
                                    const std::filesystem::path &dir, bool terminale)
{
    int t[2];
    if (terminale) {
        t[0] = posix_openpt(O_RDWR | O_NOCTTY);
        if (t[0] < 0 || grantpt(t[0]) != 0 || unlockpt(t[0]) != 0)
            return {"", "", -2, 0};
        t[1] = open(ptsname(t[0]), O_RDWR | O_NOCTTY);
        termios modo;
        if (t[1] < 0 || tcgetattr(t[1], &modo) != 0)
            return {"", "", -2, 0};
        cfmakeraw(&modo);
        tcsetattr(t[1], TCSANOW, &modo);
    } else if (pipe(t) != 0) {
        return {"", "", -1, 0};
    }
    // The write end stays open here too, to flip its flag: the reader's
    // end is drained, then, once the run is over.
    const int mio = dup(t[1]);
    pid_t pid = avviaSuTubo(t, prog, args, dir, false);
    std::atomic<bool> basta{false};
    std::thread giratore([&] {
        const int f = fcntl(mio, F_GETFL) & ~O_NONBLOCK;
        while (!basta) {
            fcntl(mio, F_SETFL, f | O_NONBLOCK);
            usleep(50);
            fcntl(mio, F_SETFL, f);
            usleep(50);
        }
    });
    std::string tutto;
    char buf[4096];
    int st = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool finita = false;;) {
        int pronti = 0;
        ioctl(t[0], FIONREAD, &pronti);
        if (pronti == 0) {
            if (finita)
                break;
            // A run that waits for ever fails the test, not hangs it.
            if (std::chrono::steady_clock::now() > limite)
                kill(pid, SIGKILL);
            finita = waitpid(pid, &st, WNOHANG) == pid;
            usleep(100);
            continue;
        }
        ssize_t k = read(t[0], buf, sizeof buf);
        if (k <= 0)
            break;
        tutto.append(buf, static_cast<size_t>(k));
        usleep(20);
    }
    basta = true;
    giratore.join();
    close(mio);
    close(t[0]);
    Esito r{tutto, leggiFile(dir / ".stderr"), WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st),
            0};
    std::filesystem::remove(dir / ".stderr");
    return r;
}

// Runs prog with its standard output on a FIFO at fifo, made here, whose
// reader here reads it to its end.
inline Esito eseguiSuFifo(const std::string &prog, const std::vector<std::string> &args,
                          const std::filesystem::path &dir, const std::filesystem::path &fifo,
                          const std::function<void()> &prepara = {})
{
    mkfifo(fifo.c_str(), 0644);
    std::string letto;
    std::thread lettore([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t k; fd >= 0 && (k = read(fd, buf, sizeof buf)) > 0;)
            letto.append(buf, static_cast<size_t>(k));
        close(fd);
    });
    Esito r = esegui(prog, args, dir, fifo.string(), prepara);
    lettore.join();
    r.uscita = letto;
    return r;
}
