// Entry point of the Kite program.
#include <cstdio>

int main(int, char**)
{
    std::printf("Kite: the engine is built; the game and its window are not part of this build yet.\n");
    return 0;
}
