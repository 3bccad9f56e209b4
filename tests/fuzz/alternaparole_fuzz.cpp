// Fuzzes alternaparole's word scanner. The first two bytes choose how the
// rest is cut into the two files, how large each read is, which vector step
// runs and how many blocks the writing thread has. That step, with and
// without the writing thread, and on one thread when the writing thread's
// blocks cannot be allocated, must print what the reference scanner does,
// and, where no word is too long, the words printed must be exactly the two
// files' words, alternating.

#pragma GCC diagnostic ignored "-Wunused-function"
#define ALTERNAPAROLE_SENZA_MAIN
#include "../../alternaparole/alternaparole.cpp"
#include "../alternaparole_uscita.h"

#include "comune.h"

#include <vector>

// The words, or false if one of them is too long for the window.
static bool paroleDi(std::string_view t, std::vector<std::string_view> &parole)
{
    auto *b = reinterpret_cast<const unsigned char *>(t.data());
    size_t inizio = 0;
    bool dentro = false;
    for (size_t i = 0; i < t.size();) {
        Carattere ch = decodifica(b + i, t.size() - i);
        if (eSpazio(ch.r)) {
            if (dentro) {
                if (i + ch.lung - inizio > MAX_PAROLA)
                    return false;
                parole.push_back(t.substr(inizio, i - inizio));
            }
            dentro = false;
        } else if (!dentro) {
            dentro = true;
            inizio = i;
        }
        i += ch.lung;
    }
    if (dentro) {
        if (t.size() - inizio >= MAX_PAROLA)
            return false;
        parole.push_back(t.substr(inizio));
    }
    return true;
}

// Memory refused is an answer the program handles, not a finding.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t pezzi[] = {1, 2, 3, 5, 16, 31, 64, 1000, 65536, DIM_LETTURA};
    size_t pezzo = pezzi[data[0] % std::size(pezzi)];
    std::string_view resto(reinterpret_cast<const char *>(data) + 2, size - 2);
    // The plain scanner looks at its whole buffer again after each read:
    // long inputs come in larger reads, or it would take minutes.
    if (resto.size() > 8192 && pezzo < 4096)
        pezzo = 4093;
    size_t taglio = resto.size() * data[1] / 255;
    std::string_view a = resto.substr(0, taglio), b = resto.substr(taglio);

    std::string atteso = riferimentoDi(a, b, pezzo);
    // A step of the table; one the CPU has not stands for the one it takes.
    const Passo *passo = &PASSI[data[0] / std::size(pezzi) % std::size(PASSI)];
    if (!passo->disponibile())
        passo = passoMigliore();
    verifica(uscitaDi(a, b, pezzo, *passo) == atteso);
    // With the writing thread, and one block or two: few and small, so that
    // the main thread waits for the writer often. Or with more blocks than
    // memory holds, which leaves the run to one thread.
    const Misure misure{0, data[1] % 3 == 2 ? size_t{1} << 40 : 1 + size_t{data[1]} % 2};
    verifica(uscitaDi(a, b, pezzo, *passo, &misure) == atteso);

    std::vector<std::string_view> pa, pb;
    if (!paroleDi(a, pa) || !paroleDi(b, pb))
        return 0;
    std::string alternate;
    for (size_t i = 0; i < pa.size() || i < pb.size(); i++) {
        if (i < pa.size())
            alternate.append(pa[i]).push_back('\n');
        if (i < pb.size())
            alternate.append(pb[i]).push_back('\n');
    }
    verifica(alternate == atteso);
    return 0;
}
