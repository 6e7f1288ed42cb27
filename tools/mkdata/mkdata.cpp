// rutline-mkdata: writes the data folder the game reads.
//   rutline-mkdata OUTDIR
#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rutline-mkdata OUTDIR\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "rutline-mkdata: can't create '%s': %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    return 0;
}
