// carrello's reference walk, which main never calls: the walk as the rules
// tell it, cell by cell, on a list of cell texts, the yardstick for cammina.
// It shares the trip and the final unloading with the fast walk, which find
// the functions below for its list through its own type. Include it after
// the program's own file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CelleDiRiferimento {
    std::vector<std::string> testi;
};

inline CelleDiRiferimento tagliaDiRiferimento(std::string_view input)
{
    CelleDiRiferimento c;
    std::string_view resto = input.substr(1, input.size() - 2);
    for (size_t b; (b = resto.find('|')) != std::string_view::npos; resto.remove_prefix(b + 1))
        c.testi.emplace_back(resto.substr(0, b));
    c.testi.emplace_back(resto);
    return c;
}

inline void svuotaCella(CelleDiRiferimento &p, size_t i) { p.testi[i].assign(1, ' '); }

inline void impostaDeposito(CelleDiRiferimento &p, std::string testo)
{
    p.testi[0] = std::move(testo);
}

inline void stampaPercorso(const CelleDiRiferimento &p, Uscita &out)
{
    for (const std::string &cella : p.testi) {
        scrivi(out, "|");
        scrivi(out, cella);
    }
    scrivi(out, "|\n");
}

inline int camminaDiRiferimento(std::string_view input, Uscita &out)
{
    CelleDiRiferimento percorso = tagliaDiRiferimento(input);
    const auto n = static_cast<int64_t>(percorso.testi.size());
    stampaPercorso(percorso, out);
    Giro g = inizia(valore(percorso.testi[0]));
    for (int64_t i = 1; i < n && out.errore == 0; i++) {
        const std::string &cella = percorso.testi[static_cast<size_t>(i)];
        if (cella != " ") {
            int64_t kg = valore(cella);
            pesa(g, kg);
            if (entra(g.c, kg)) {
                carica(g, kg);
                svuotaCella(percorso, static_cast<size_t>(i));
            } else if (g.c.carico == 0 && i >= 2) {
                // never fits: it stays
            } else {
                viaggio(g, percorso, out);
                i = 1;
            }
        }
        aggiornaStato(g.c, i, g.carico);
    }
    return concludi(g, percorso, out);
}
