// Script test runner (lists no cases yet).
#include <cstring>
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) return 0;
    return 1;
}
