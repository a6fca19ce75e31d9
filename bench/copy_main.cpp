// lj-copy: copies a file with C++ file streams and does nothing else. It is
// the floor against which the start-up and file handling of lossless-join on
// a small input is measured.
//
//   lj-copy INPUT OUTPUT
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::ofstream out(argv[2], std::ios::binary);
    out << in.rdbuf();
    out.close();
    return out ? 0 : 1;
}
