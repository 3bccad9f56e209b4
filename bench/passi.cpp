// Prints the names of alternaparole's steps that this CPU has, in the order
// the program prefers them, one a line: bench/run measures each of them.
#pragma GCC diagnostic ignored "-Wunused-function"
#define ALTERNAPAROLE_SENZA_MAIN
#include "../alternaparole/alternaparole.cpp"

#include <cstdio>

int main()
{
    for (const Passo &p : PASSI)
        if (p.disponibile())
            std::puts(p.nome);
}
