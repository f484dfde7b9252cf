// Program entry: everything happens in run_main (src/entry.cpp).
#include "entry.hpp"

int main(int argc, char** argv) { tarnwick::run_main(argc, argv); }
