// Fuzzes carrello's whole run on a file of these bytes: it ends, every path
// line has as many cells as the first, the census counts add up to the
// objects loaded, and the fast walk prints what the reference walk does.

#pragma GCC diagnostic ignored "-Wunused-function"
#define CARRELLO_SENZA_MAIN
#include "../../carrello/carrello.cpp"
#include "../carrello_riferimento.h"

#include "comune.h"

#include <string>
#include <vector>

// The checks are no part of the code under test: out of the coverage, they
// neither steer the fuzzer nor cost it most of its time on long outputs.
#define FUORI_DALLA_COPERTURA __attribute__((no_sanitize("coverage")))

FUORI_DALLA_COPERTURA static std::vector<std::string_view> celleDi(std::string_view riga)
{
    std::vector<std::string_view> celle;
    riga = riga.substr(1, riga.size() - 2);
    for (size_t b; (b = riga.find('|')) != std::string_view::npos; riga.remove_prefix(b + 1))
        celle.push_back(riga.substr(0, b));
    celle.push_back(riga);
    return celle;
}

// A plain loop: std::count's code would be instrumented where it is made.
FUORI_DALLA_COPERTURA static size_t sbarreIn(std::string_view r)
{
    size_t n = 0;
    for (char c : r)
        n += c == '|';
    return n;
}

// The properties of a run that printed its report, line by line.
FUORI_DALLA_COPERTURA static void verificaRapporto(std::string_view s)
{
    verifica(!s.empty() && s[0] == '|' && s.back() == '\n');
    const std::string_view primaRiga = s.substr(0, s.find('\n'));
    const size_t sbarre = sbarreIn(primaRiga);
    std::string_view ultimaRiga = primaRiga;
    int64_t censiti = 0, partenze = 0, viaggi = -1;
    bool censimento = false;
    for (size_t a = 0, b; a < s.size(); a = b + 1) {
        b = s.find('\n', a);
        verifica(b != std::string_view::npos); // every line ends with a line feed
        std::string_view r = s.substr(a, b - a);
        if (r.substr(0, 10) == "carrello: ") {
            partenze++;
        } else if (r.substr(0, 10) == "n viaggi: ") {
            viaggi = valore(r.substr(10));
        } else if (!r.empty() && r[0] == '|') {
            verifica(!censimento);
            verifica(sbarreIn(r) == sbarre);
            ultimaRiga = r;
        } else if (r == "oggetti trovati:") {
            censimento = true;
        } else if (censimento) {
            size_t sp = r.find(" ogg. di peso ");
            verifica(sp != std::string_view::npos);
            censiti += valore(r.substr(0, sp));
        }
    }
    verifica(censimento);
    // The loaded objects are the cells that went blank, with the initial load.
    const std::vector<std::string_view> prima = celleDi(primaRiga), ultima = celleDi(ultimaRiga);
    int64_t contati = 0;
    if (valore(prima[0]) >= 1)
        contati++;
    for (size_t i = 1; i < prima.size(); i++) {
        if (prima[i] != " " && ultima[i] == " " && valore(prima[i]) >= 1)
            contati++;
        verifica(ultima[i] == " " || ultima[i] == prima[i]);
    }
    // Objects loaded after the last path printed show only in the census,
    // unless a final unloading printed the path once more.
    bool scaricoFinale = viaggi == partenze;
    verifica(partenze >= 1 && (viaggi == partenze || viaggi == partenze - 1));
    verifica(scaricoFinale ? contati == censiti : contati <= censiti);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = fileCon(std::string_view(reinterpret_cast<const char *>(data), size));
    int fo = fileCon("");
    Uscita out = uscitaSu(fo);
    int stato = eseguiCarrello("f", fd, out);
    svuota(out);
    close(fd);
    const std::string s = contenuto(fo);
    close(fo);
    if (stato == 2) {
        verifica(s.substr(0, 3) == "f: " && s.find('\n') == s.size() - 1);
        return 0;
    }
    verifica(stato == 0);
    verificaRapporto(s);

    // The reference walk is quadratic, so it only checks the shorter paths.
    const size_t primaRiga = s.find('\n');
    if (primaRiga < 4096) {
        verifica(riferimento::cammina(s.substr(0, primaRiga)) == s);
    }
    return 0;
}
