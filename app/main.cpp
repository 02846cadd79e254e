/*
 * Hands the command line to runProgram and returns its exit code.
 */
#include "Program.h"

int main(int argc, char** argv) {
    return rozpakuj::runProgram(argc, argv);
}
