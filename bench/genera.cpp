// Writes the benchmark inputs, the same bytes for the same arguments:
//   genera peggiore FILE          the 65,535-byte path |0|8|8|...|8|
//   genera barre FILE             65,535 bars: the most cells a path can have
//   genera tipico FILE SEED       a random 64 KiB path of weights 1 to 15 and empty cells
//   genera testo FILE BYTES SEED  words, mostly ASCII, some accented, some
//                                 separated by U+00A0 or U+3000
//   genera prosa FILE BYTES SEED  Italian and English prose as word processors
//                                 write it: ’ “ ” — … à è é, and now and then
//                                 U+00A0
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

// Writes the block out once it is large, or once it completes the file.
static void versa(FILE *f, std::string &blocco, size_t &scritti, size_t quanti)
{
    if (blocco.size() >= (1 << 16) || scritti + blocco.size() >= quanti) {
        size_t n = std::min(blocco.size(), quanti - scritti);
        std::fwrite(blocco.data(), 1, n, f);
        scritti += n;
        blocco.clear();
    }
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    std::string cosa = argv[1], out;
    if (cosa == "peggiore") {
        out = "|0";
        while (out.size() + 3 <= 65535)
            out += "|8";
        out += "|\n";
    } else if (cosa == "barre") {
        out = std::string(65535, '|') + "\n";
    } else if (cosa == "tipico" && argc == 4) {
        std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));
        out = "|0";
        for (;;) {
            std::string cella = rng() % 4 == 0 ? " " : std::to_string(1 + rng() % 15);
            if (out.size() + 1 + cella.size() + 1 > 65535)
                break;
            out += "|" + cella;
        }
        out += "|\n";
    } else if (cosa == "testo" && argc == 5) {
        const size_t quanti = std::strtoull(argv[3], nullptr, 10);
        std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
        const char *accenti[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\xA0", "\xC3\xB2",
                                 "\xC3\xB9", "\xC3\xBC", "\xC3\x9F"};
        FILE *f = std::fopen(argv[2], "wb");
        if (!f)
            return 1;
        std::string blocco;
        for (size_t scritti = 0; scritti < quanti;) {
            size_t lung = 1 + rng() % 10;
            for (size_t i = 0; i < lung; i++)
                blocco += static_cast<char>('a' + rng() % 26);
            if (rng() % 20 == 0)
                blocco += accenti[rng() % 7];
            unsigned sep = static_cast<unsigned>(rng() % 200);
            blocco += sep < 2 ? "\xE3\x80\x80" : sep < 6 ? "\xC2\xA0" : sep < 26 ? "\n" : " ";
            versa(f, blocco, scritti, quanti);
        }
        return std::fclose(f) == 0 ? 0 : 1;
    } else if (cosa == "prosa" && argc == 5) {
        const size_t quanti = std::strtoull(argv[3], nullptr, 10);
        std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
        const char *parole[] = {"il",      "la",     "che",   "di",     "per",    "una",  "non",
                                "con",     "come",   "anche", "città",  "perché", "però", "già",
                                "più",     "caffè",  "è",     "the",    "of",     "and",  "to",
                                "in",      "that",   "was",   "with",   "for",    "said", "house",
                                "morning", "river",  "again", "strada", "sera",   "mare", "tempo",
                                "sempre",  "quando", "dove",  "libro",  "voce"};
        const char *elisi[] = {"l\u2019",   "un\u2019", "dell\u2019",
                               "all\u2019", "c\u2019",  "d\u2019"};
        FILE *f = std::fopen(argv[2], "wb");
        if (!f)
            return 1;
        std::string blocco;
        bool citazione = false;
        for (size_t scritti = 0; scritti < quanti;) {
            unsigned r = static_cast<unsigned>(rng() % 100);
            if (r < 6)
                blocco += elisi[rng() % std::size(elisi)];
            if (r >= 6 && r < 9) {
                blocco += citazione ? "\u201D " : "\u201C";
                citazione = !citazione;
            }
            blocco += parole[rng() % std::size(parole)];
            if (r >= 9 && r < 11 && !citazione)
                blocco += "\u201D";
            r = static_cast<unsigned>(rng() % 200);
            blocco += r < 2    ? " \u2014 "
                      : r < 4  ? "\u2026 "
                      : r < 5  ? "\u00A0"
                      : r < 14 ? ", "
                      : r < 20 ? ".\n"
                               : " ";
            versa(f, blocco, scritti, quanti);
        }
        return std::fclose(f) == 0 ? 0 : 1;
    } else {
        return 2;
    }
    FILE *f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size())
        return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}
