// Fuzzes carrello's line handling: the first line as the reader takes it
// from a file, and the cut into cells printed back.

#pragma GCC diagnostic ignored "-Wunused-function"
#define CARRELLO_SENZA_MAIN
#include "../../carrello/carrello.cpp"

#include "comune.h"

#include <algorithm>

// Works out from the raw bytes what leggiRiga must return, then cuts that line with taglia and
// checks the printed path and the cells against its text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = fileCon(std::string_view(reinterpret_cast<const char *>(data), size));
    Memoria<char> buf = nuovi<char>(MAX_RIGA);
    Lettura r = leggiRiga(fd, buf.get());
    close(fd);

    const char *p = reinterpret_cast<const char *>(data);
    // A line feed past the first MAX_RIGA bytes counts as absent, so such a line must be reported
    // as too long.
    const char *lf = static_cast<const char *>(memchr(p, '\n', std::min(size, MAX_RIGA)));
    size_t lung = lf ? static_cast<size_t>(lf - p) : size;
    if (!lf && size >= MAX_RIGA) {
        verifica(r.troppoLunga);
        return 0;
    }
    // One carriage return goes, even without a line feed after it: "12\r" gives length 2,
    // "12\r\r\n" gives 3.
    if (lung > 0 && p[lung - 1] == '\r')
        lung--;
    verifica(!r.troppoLunga && r.errore == 0 && r.lunghezza == lung);
    verifica(memcmp(buf.get(), p, lung) == 0);
    // Below two characters, the unsigned lung - 2 further down would wrap.
    if (lung < 2)
        return 0;

    std::string_view riga(buf.get(), lung);
    Percorso percorso = taglia(riga);
    int fo = fileCon("");
    Uscita out = uscitaSu(fo);
    stampaPercorso(percorso, out);
    svuota(out);
    const std::string stampato = contenuto(fo);
    close(fo);
    std::string_view resto = riga.substr(1, lung - 2);
    // The outer characters print as bars whatever they were: "x1| y" gives "|1| |".
    verifica(stampato == "|" + std::string(resto) + "|\n");
    const Celle &c = percorso.celle;
    verifica(c.n == 1 + static_cast<size_t>(std::count(resto.begin(), resto.end(), '|')));
    for (size_t i = 0; i < c.n; i++) {
        std::string_view testo = riga.substr(c.inizio[i], lunghezza(c, i));
        const bool vuota = (c.stato[i] & VUOTA) != 0;
        // Only a single blank makes a cell empty; "" or two blanks must carry the weight valore
        // gives.
        verifica(vuota == (testo == " "));
        verifica(vuota || c.peso[i] == valore(testo));
    }
    return 0;
}
