// lj-generate: writes a seeded benchmark input file on standard output.
//
//   lj-generate FAMILY SCHEMAS ATTRIBUTES DEPENDENCIES [SEED]
//
// The families are described in generate_input.h. Exit status 0 on success,
// 2 on bad arguments, 1 when the output cannot be written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/generate_input.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: lj-generate FAMILY SCHEMAS ATTRIBUTES DEPENDENCIES [SEED]\n"
                     "families: %s\n",
                     generate_families);
        return 2;
    }
    input_request q;
    q.family = argv[1];
    q.schemas = std::atoi(argv[2]);
    q.attributes = std::atoi(argv[3]);
    q.dependencies = std::atoi(argv[4]);
    if (argc == 6) q.seed = std::strtoull(argv[5], nullptr, 10);
    std::string problem;
    std::string text = generate_input(q, &problem);
    if (text.empty()) {
        std::fprintf(stderr, "lj-generate: %s\n", problem.c_str());
        return 2;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
