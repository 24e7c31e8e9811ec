// Reads a catalog-like text file of 1,000,000 lines character by character through TextFile
// and writes it again line by line, and times `wc -l` and `cp` on the same file in the same run.
//   text_file_bench [DIRECTORY]   (default: the system's temporary directory)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "best_of_three.hpp"
#include "platform/files.hpp"

namespace {

constexpr int kLines = 1000000;

std::string Line(int i) {
  // Each line comes out 34 characters long, well inside the buffer: for i = 1 it reads "32
  // 7  5228 FFFFILE00001.TXT". The remainder keeps the file number at five digits, so the names
  // repeat after 100,000 lines.
  char line[64];
  std::snprintf(line, sizeof line, "%-2d %8d %5d FFFFILE%05d.TXT", 32, i * 7, 5228, i % 100000);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string source = directory + "/text_source.cat";
  const std::string copy = directory + "/text_copy.cat";
  std::vector<std::string> lines;
  lines.reserve(kLines);
  // The lines are formatted before any timed run, so the WriteLine figure holds no snprintf work.
  for (int i = 0; i < kLines; ++i) lines.push_back(Line(i));
  {
    platform::TextFile file;
    file.Create(source);
    for (const std::string& line : lines) file.WriteLine(line);
    file.Close();
  }
  long newlines = 0;
  const double read = BestOfThree([&] {
    platform::TextFile file;
    file.OpenRead(source);
    long count = 0;
    // A negative value from Get ends the loop; the comparison adds 1 for a newline and 0 for other
    // characters.
    for (int c = file.Get(); c >= 0; c = file.Get()) count += c == '\n';
    // Assigned, not added, so repeated runs leave the count of a single pass.
    newlines = count;
    file.Close();
  });
  const double wc = BestOfThree([&] {
    // A failing command ends the program, so a time for work that was not done is never compared.
    if (std::system(("wc -l '" + source + "' >/dev/null").c_str()) != 0) std::exit(1);
  });
  const double write = BestOfThree([&] {
    platform::TextFile file;
    file.Create(copy);
    for (const std::string& line : lines) file.WriteLine(line);
    file.Close();
  });
  const double cp = BestOfThree([&] {
    if (std::system(("cp '" + source + "' '" + copy + "'").c_str()) != 0) std::exit(1);
  });
  // The line count of the last read pass must equal the number written before a ratio is printed.
  if (platform::TakeIOResult() != 0 || newlines != kLines) {
    std::fprintf(stderr, "the file did not read back whole\n");
    return 1;
  }
  std::printf("text file of %d lines (%ju bytes)\n", kLines, static_cast<std::uintmax_t>(std::filesystem::file_size(source)));
  std::printf("  read by Get:   %8.1f ms   wc -l: %8.1f ms   ratio %6.2f x (target 8)\n", read, wc, read / wc);
  std::printf("  WriteLine:     %8.1f ms   cp:    %8.1f ms   ratio %6.2f x (target 8)\n", write, cp, write / cp);
  std::filesystem::remove(source);
  std::filesystem::remove(copy);
  return 0;
}
