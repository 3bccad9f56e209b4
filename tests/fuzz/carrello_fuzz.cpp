// Fuzzes carrello's whole run on a file of these bytes: it ends, every path
// line has as many cells as the first, the census counts add up to the
// objects loaded, and the fast walk prints what the reference walk does.

#define CARRELLO_SENZA_MAIN
#include "../../carrello/carrello.cpp"
#include "../carrello_riferimento.h"

#include "comune.h"

#include <algorithm>

static std::vector<std::string_view> righeDi(std::string_view s)
{
    std::vector<std::string_view> righe;
    for (size_t a = 0, b; a < s.size(); a = b + 1) {
        b = s.find('\n', a);
        verifica(b != std::string_view::npos); // every line ends with a line feed
        righe.push_back(s.substr(a, b - a));
    }
    return righe;
}

static std::vector<std::string_view> celleDi(std::string_view riga)
{
    std::vector<std::string_view> celle;
    riga = riga.substr(1, riga.size() - 2);
    for (size_t b; (b = riga.find('|')) != std::string_view::npos; riga.remove_prefix(b + 1))
        celle.push_back(riga.substr(0, b));
    celle.push_back(riga);
    return celle;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = fileCon(std::string_view(reinterpret_cast<const char *>(data), size));
    int fo = fileCon("");
    Uscita out{.fd = fo, .buf = std::vector<char>(DIM_USCITA), .usati = 0, .errore = 0};
    int stato = eseguiCarrello("f", fd, out);
    svuota(out);
    close(fd);
    const std::string s = contenuto(fo);
    close(fo);
    std::vector<std::string_view> righe = righeDi(s);
    if (stato == 2) {
        verifica(righe.size() == 1 && righe[0].substr(0, 3) == "f: ");
        return 0;
    }
    verifica(stato == 0 && !righe.empty() && righe[0][0] == '|');

    const std::vector<std::string_view> prima = celleDi(righe[0]);
    std::vector<std::string_view> ultima = prima;
    int64_t contati = 0, censiti = 0, partenze = 0, viaggi = -1;
    bool censimento = false;
    for (std::string_view r : righe) {
        if (r.substr(0, 10) == "carrello: ") {
            partenze++;
        } else if (r.substr(0, 10) == "n viaggi: ") {
            viaggi = valore(r.substr(10));
        } else if (!r.empty() && r[0] == '|') {
            verifica(!censimento);
            verifica(static_cast<size_t>(std::count(r.begin(), r.end(), '|')) == prima.size() + 1);
            ultima = celleDi(r);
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

    // The reference walk is quadratic, so it only checks the shorter paths.
    if (righe[0].size() < 4096) {
        fo = fileCon("");
        Uscita o{.fd = fo, .buf = std::vector<char>(DIM_USCITA), .usati = 0, .errore = 0};
        verifica(camminaDiRiferimento(std::string(righe[0]), o) == 0);
        svuota(o);
        verifica(contenuto(fo) == s);
        close(fo);
    }
    return 0;
}
