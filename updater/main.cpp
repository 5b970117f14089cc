#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s UAC_REGISTER_FLAG#<parameters>\n", argv[0]);
        return 2;
    }
    return std::strncmp(argv[1], "UAC_REGISTER_FLAG", 17) == 0 ? 0 : 2;
}
