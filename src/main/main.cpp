// The program's entry point; everything else lives in tav_main so that tests can use it.
#include "main/run.hpp"

int main() {
    return tav::run_program();
}
