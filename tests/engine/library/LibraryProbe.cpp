// A program that uses libVorandel.so as the panel does, told by its standard input what to do,
// one command a line: "modify" sends a Modify of a stop loss with no position selected (the
// engine refuses it), "shared" asks whether the engine is shared. It answers "done <n> <value>"
// once each is done, and ends at the end of its input.
#include "engine/LibraryFuncs.h"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    std::string line;
    int done = 0;
    while (std::getline(std::cin, line)) {
        int value = 0;
        if (line == "modify") {
            _ResetAction();
            _SetStopLoss(1.0);
            _SetModify(1);
        } else if (line == "shared") {
            value = _Shared();
        }
        std::printf("done %d %d\n", ++done, value);
        std::fflush(stdout);
    }
    return 0;
}
