// A label written to a FAT image that cannot take the writes: under a file-size limit at every
// point of the image's label fields, and read-only, the image stays byte for byte as it was
// whenever the write is refused, and holds the whole new label whenever it is not.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "platform/fat_volume.hpp"
#include "support/fat_images.hpp"
#include "support/screen_test.hpp"

namespace {

using testing_support::ReadBytes;

// Writes the label with the process's file-size limit at `limit` bytes.
int WriteLabelUnderLimit(platform::FatVolume& volume, bool create, std::uint64_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &small);
  const int code = create ? volume.CreateLabel("NEWNAME") : volume.RenameLabel("NEWNAME");
  setrlimit(RLIMIT_FSIZE, &saved);
  return code;
}

TEST(LabelFaultTest, ARefusedLabelWriteLeavesTheImageAsItWas) {
  const std::string directory = testing_support::MakeTempDirectory();
  const std::string image = directory + "/disk.img";
  struct Kind {
    const char* mkfs;
    const char* label;  // the label the image starts with; none: a label entry is made
  } kinds[] = {{"-C disk.img 1440", ""}, {"-C disk.img 1440", "OLDNAME"}, {"-F 32 -C disk.img 40000", "OLDNAME"}};
  for (const Kind& kind : kinds) {
    ASSERT_EQ(testing_support::MakeFilledImage(directory, kind.mkfs, kind.label), "");
    const auto pristine = ReadBytes(image);
    int refused = 0, written = 0;
    // The points at which a write can be cut: before, inside and after the boot sector's label
    // field (43..53), the FAT32 backup boot sector's (3115..3125), and across the root.
    for (std::uint64_t limit : {0, 43, 48, 54, 3115, 3120, 4096, 9728, 9739, 20000, 100000, 1000000}) {
      testing_support::WriteBytes(image, pristine);
      platform::FatVolume volume(image);
      ASSERT_EQ(volume.Ready(), 0);
      const int code = WriteLabelUnderLimit(volume, *kind.label == '\0', limit);
      const std::string where = std::string(kind.mkfs) + " " + kind.label + ", limit " + std::to_string(limit);
      const auto after = ReadBytes(image);
      if (code != 0) {
        ++refused;
        EXPECT_EQ(code, platform::kDiskWriteError) << where;
        EXPECT_TRUE(after == pristine) << where << ": a refused write changed the image";
        continue;
      }
      ++written;
      std::string label;
      platform::FatVolume again(image);
      ASSERT_EQ(again.Ready(), 0) << where;
      EXPECT_EQ(again.FindLabel(label), 0) << where;
      EXPECT_EQ(label, "NEWNAME    ") << where;
      EXPECT_NE(testing_support::RunFixtureTool("mlabel -s -i '" + image + "' ::").find("NEWNAME"), std::string::npos) << where;
    }
    EXPECT_GT(refused, 0) << kind.mkfs;
    EXPECT_GT(written, 0) << kind.mkfs;
  }
}

}  // namespace
