// What alternaparole prints for two inputs given as bytes, read in pieces of
// at most pezzo bytes: by the fast scanner or the plain one on one thread,
// or by the fast one with a writing thread of the given sizes. Include it
// after the program's own file.
#pragma once

#include <string>
#include <string_view>

inline std::string uscitaDi(std::string_view a, std::string_view b, size_t pezzo, bool semplice)
{
    std::string s;
    Uscita out = nuovaUscita(-1, &s);
    Scanner uno = daDati(a.data(), a.size(), pezzo), due = daDati(b.data(), b.size(), pezzo);
    uno.semplice = due.semplice = semplice;
    alterna(uno, due, out);
    svuota(out);
    return s;
}

inline std::string uscitaInParallelo(std::string_view a, std::string_view b, size_t pezzo,
                                     const Misure &m)
{
    std::string s;
    Uscita out = nuovaUscita(-1, &s);
    Scanner uno = daDati(a.data(), a.size(), pezzo), due = daDati(b.data(), b.size(), pezzo);
    // Blocks that cannot be allocated leave the run to one thread.
    if (!alternaInParallelo(uno, due, out, m))
        alterna(uno, due, out);
    svuota(out);
    return s;
}
