// Starts the library's engine and ends: the engine's first lines go where its journal goes.
#include "engine/LibraryFuncs.h"

int main() {
    return _Shared() == 1 ? 0 : 1;
}
