// carrello's reference walk: the whole output for a first line, written from
// the rules alone, cell by cell on a list of cell texts, with a census in a
// map. It shares nothing with the program, so that a fault in one shows as
// a difference from the other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace riferimento {

// Whether the digits a, with no leading zero, stand for more than b.
inline bool oltre(std::string_view a, std::string_view b)
{
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// The cell's value: an optional sign, then digits alone, clamped to the
// signed range; a run of digits past the unsigned range gives the bound of
// its sign whatever follows; anything else is 0.
inline int64_t valoreCella(std::string_view s)
{
    const bool negativo = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        s.remove_prefix(1);
    size_t cifre = 0;
    while (cifre < s.size() && s[cifre] >= '0' && s[cifre] <= '9')
        cifre++;
    std::string_view run = s.substr(0, cifre);
    while (run.size() > 1 && run[0] == '0')
        run.remove_prefix(1);
    if (oltre(run, "18446744073709551615"))
        return negativo ? INT64_MIN : INT64_MAX;
    if (cifre == 0 || cifre != s.size())
        return 0;
    if (!negativo)
        return oltre(run, "9223372036854775807") ? INT64_MAX : std::stoll(std::string(run));
    if (oltre(run, "9223372036854775808"))
        return INT64_MIN;
    return static_cast<int64_t>(0 - std::stoull(std::string(run)));
}

inline int64_t piu(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

struct Cart {
    int64_t caricoMax = 15, pos = 0, carico = 0;
};

inline void aggiorna(Cart &c, int64_t pos, int64_t carico)
{
    if (pos >= 0 && carico >= 0 && carico <= c.caricoMax) {
        c.pos = pos;
        c.carico = carico;
    }
}

inline std::string testoDi(const Cart &c)
{
    return "posizione " + std::to_string(c.pos) + ", carico " + std::to_string(c.carico) +
           " (max " + std::to_string(c.caricoMax) + ")";
}

inline std::string riga(const std::vector<std::string> &celle)
{
    std::string r;
    for (const std::string &cella : celle)
        r += "|" + cella;
    return r + "|\n";
}

// What the program prints for a first line of at least two bytes. An object
// that does not fit even in an empty cart, past cell 1, makes no trip: it
// stays, and the walk goes on.
inline std::string cammina(std::string_view input)
{
    std::vector<std::string> celle;
    std::string_view resto = input.substr(1, input.size() - 2);
    for (size_t b; (b = resto.find('|')) != std::string_view::npos; resto.remove_prefix(b + 1))
        celle.emplace_back(resto.substr(0, b));
    celle.emplace_back(resto);

    std::string out = riga(celle);
    Cart c;
    std::map<int64_t, int64_t> censimento;
    int64_t carico = valoreCella(celle[0]);
    aggiorna(c, 0, carico);
    censimento[carico] += 1;
    int64_t maxPeso = carico, totScaricato = 0, nViaggi = 0;
    const auto n = static_cast<int64_t>(celle.size());
    for (int64_t i = 1; i < n; i++) {
        std::string &cella = celle[static_cast<size_t>(i)];
        if (cella != " ") {
            const int64_t kg = valoreCella(cella);
            if (kg > maxPeso)
                maxPeso = kg;
            if (kg <= c.caricoMax && c.carico + kg <= c.caricoMax) {
                censimento[kg] += 1;
                carico = piu(carico, kg);
                cella = " ";
            } else if (!(c.carico == 0 && i >= 2)) {
                out += "carrello: " + testoDi(c) + "\n";
                totScaricato = piu(totScaricato, c.carico);
                celle[0] = std::to_string(totScaricato);
                nViaggi++;
                out += riga(celle);
                carico = 0;
                i = 1;
            }
        }
        aggiorna(c, i, carico);
    }
    if (c.carico > 0) {
        nViaggi++;
        totScaricato = piu(totScaricato, c.carico);
        celle[static_cast<size_t>(c.pos)] = " ";
        celle[0] = std::to_string(totScaricato);
        out += riga(celle);
        aggiorna(c, 1, 0);
    }
    out += "carrello: " + testoDi(c) + "\n";
    out += "n viaggi: " + std::to_string(nViaggi) + "\n";
    out += "peso max: " + std::to_string(maxPeso) + "\n";
    out += "oggetti trovati:\n";
    for (const auto &[peso, quanti] : censimento)
        if (peso >= 1 && peso <= maxPeso)
            out += std::to_string(quanti) + " ogg. di peso " + std::to_string(peso) + "\n";
    return out;
}

} // namespace riferimento
