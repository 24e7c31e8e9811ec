// Makes the data of the whole-program benchmarks.
//   bench_data tree DIR FILES DIRECTORIES
//   bench_data catalog FILE VOLUMES DIRECTORIES ENTRIES COMMENT_EVERY

#include <cstdio>
#include <cstdlib>
#include <string>

#include "generators.hpp"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "tree" && argc == 5) {
    bench::MakeTree(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    return 0;
  }
  if (what == "catalog" && argc == 7) {
    bench::WriteCatalog(argv[2], bench::CatalogShape{std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]),
                                                     std::atol(argv[6])});
    return 0;
  }
  std::fprintf(stderr,
               "usage: bench_data tree DIR FILES DIRECTORIES\n"
               "       bench_data catalog FILE VOLUMES DIRECTORIES ENTRIES COMMENT_EVERY\n");
  return 2;
}
