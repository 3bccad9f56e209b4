// What alternaparole prints for two inputs, each a file in memory read in
// pieces of at most pezzo bytes, into another file in memory: by the fast
// scanner with the given step, on one thread or with a writing thread of
// the given sizes, or by the reference scanner. Include it after the
// program's own file.
#pragma once

#include "alternaparole_riferimento.h"
#include "memfd.h"

#include <string>
#include <string_view>

template <class Corri> std::string uscitaCon(int fo, Corri corri)
{
    Uscita out{.buf = nuovoBuffer<char>(DIM_USCITA),
               .capienza = DIM_USCITA,
               .usati = 0,
               .dest = {.fd = fo, .errore = 0},
               .scrittore = nullptr};
    corri(out);
    svuota(out);
    std::string s = contenuto(fo);
    close(fo);
    return s;
}

inline std::string uscitaDi(std::string_view a, std::string_view b, size_t pezzo,
                            const Passo &passo, const Misure *misure = nullptr)
{
    int fa = fileCon(a), fb = fileCon(b);
    std::string s = uscitaCon(fileCon(""), [&](Uscita &out) {
        Scanner uno = nuovoScanner(fa, pezzo, &passo), due = nuovoScanner(fb, pezzo, &passo);
        // Blocks that cannot be allocated leave the run to one thread, as in main.
        if (!misure || !alternaInParallelo(uno, due, out, *misure))
            alterna(uno, due, out);
    });
    close(fa);
    close(fb);
    return s;
}

inline std::string riferimentoDi(std::string_view a, std::string_view b, size_t pezzo)
{
    int fa = fileCon(a), fb = fileCon(b);
    std::string s = uscitaCon(fileCon(""), [&](Uscita &out) {
        Riferimento uno = nuovoRiferimento(fa, pezzo), due = nuovoRiferimento(fb, pezzo);
        alternaDiRiferimento(uno, due, out);
    });
    close(fa);
    close(fb);
    return s;
}
