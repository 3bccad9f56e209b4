// Runs a built program the way a shell would, and collects what it did.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Esito {
    std::string uscita; // standard output
    std::string errori; // standard error
    int stato;          // exit status, or 128 + signal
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

// Runs prog with args in folder dir. Standard output goes to the file named
// by out if given (for /dev/full and the like), otherwise it is collected.
inline Esito esegui(const std::string &prog, const std::vector<std::string> &args,
                    const std::filesystem::path &dir, const std::string &out = "")
{
    std::filesystem::path fo = dir / ".stdout", fe = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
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
        std::vector<char *> argv{const_cast<char *>(prog.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    Esito r{out.empty() ? leggiFile(fo) : "", leggiFile(fe),
            WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)};
    std::filesystem::remove(fo);
    std::filesystem::remove(fe);
    return r;
}

// Runs prog with its standard output on a pipe whose reader keeps only the
// first line and then closes its end, as `prog | head -1` does.
inline Esito eseguiInTubo(const std::string &prog, const std::vector<std::string> &args,
                          const std::filesystem::path &dir, bool ignoraSigpipe)
{
    int t[2];
    if (pipe(t) != 0)
        return {"", "", -1};
    std::filesystem::path fe = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        close(t[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int e = open(fe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(t[1], 1);
        dup2(e, 2);
        signal(SIGPIPE, ignoraSigpipe ? SIG_IGN : SIG_DFL);
        std::vector<char *> argv{const_cast<char *>(prog.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    close(t[1]);
    std::string prima;
    char ch;
    while (read(t[0], &ch, 1) == 1 && ch != '\n')
        prima += ch;
    close(t[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    Esito r{prima, leggiFile(fe), WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)};
    std::filesystem::remove(fe);
    return r;
}
