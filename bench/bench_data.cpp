// Makes the data of the whole-program benchmarks.
//   bench_data tree DIR FILES DIRECTORIES
//   bench_data catalog FILE VOLUMES DIRECTORIES ENTRIES COMMENT_EVERY
//   bench_data zip FILE MEMBERS
//   bench_data lzh FILE MEMBERS
//   bench_data fat IMAGE DIRECTORIES FILES_PER_DIRECTORY LABEL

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
  if (what == "zip" && argc == 4) {
    bench::WriteZip(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (what == "lzh" && argc == 4) {
    bench::WriteLzh(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (what == "fat" && argc == 6) return bench::MakeFatImage(argv[2], std::atol(argv[3]), std::atol(argv[4]), argv[5]) ? 0 : 1;
  std::fprintf(stderr,
               "usage: bench_data tree DIR FILES DIRECTORIES\n"
               "       bench_data catalog FILE VOLUMES DIRECTORIES ENTRIES COMMENT_EVERY\n"
               "       bench_data zip FILE MEMBERS\n"
               "       bench_data lzh FILE MEMBERS\n"
               "       bench_data fat IMAGE DIRECTORIES FILES_PER_DIRECTORY LABEL\n");
  return 2;
}
