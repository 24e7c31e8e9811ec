// The Debian package that `cpack -G DEB` makes: its files (the manual page compressed and the
// licence as the copyright file, as Debian keeps them), its library dependencies and a
// program that runs from it. It is unpacked into a temporary folder and only simulated as
// installed: nothing is installed into the machine that runs the tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fat_images.hpp"
#include "support/test_files.hpp"

namespace {

using testing_support::RunFixtureTool;

// One package for every test of the suite.
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = testing_support::MakeTempDirectory();
    int status = -1;
    made_ = RunFixtureTool("cpack -G DEB --config '" VOLIX_BUILD_DIR "/CPackConfig.cmake' -B '" + folder_ + "'", &status);
    const std::string architecture = RunFixtureTool("dpkg --print-architecture");
    package_ = folder_ + "/volix_1.0.0_" + architecture.substr(0, architecture.find('\n')) + ".deb";
  }
  void SetUp() override { ASSERT_TRUE(std::filesystem::is_regular_file(package_)) << made_; }
  static inline std::string folder_, package_, made_;
};

TEST_F(PackageTest, HoldsTheProgramItsPageAndDocumentsWithTheirLibraries) {
  EXPECT_EQ(RunFixtureTool("dpkg-deb -f '" + package_ + "' Package Version Section"),
            "Package: volix\nVersion: 1.0.0\nSection: utils\n");
  // dpkg-shlibdeps names the C library and the terminal library that the program links.
  const std::string depends = RunFixtureTool("dpkg-deb -f '" + package_ + "' Depends");
  EXPECT_NE(depends.find("libc6 (>="), std::string::npos) << depends;
  EXPECT_NE(depends.find("libncursesw6"), std::string::npos) << depends;
  const std::string files = RunFixtureTool("dpkg-deb -c '" + package_ + "' | awk '{ print $NF }' | grep -v '/$' | sort");
  EXPECT_EQ(files,
            "./usr/bin/volix\n"
            "./usr/share/bash-completion/completions/volix\n"
            "./usr/share/doc/volix/README.md\n"
            "./usr/share/doc/volix/copyright\n"
            "./usr/share/man/man1/volix.1.gz\n");
}

TEST_F(PackageTest, UnpackedItRunsAndAptResolvesItsInstallation) {
  const std::string root = folder_ + "/root";
  int status = -1;
  RunFixtureTool("dpkg -x '" + package_ + "' '" + root + "'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(RunFixtureTool("'" + root + "/usr/bin/volix' --version", &status), "Volix 1.0.0\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunFixtureTool("zcat '" + root + "/usr/share/man/man1/volix.1.gz' | groff -ww -z -man"), "");
  EXPECT_NE(RunFixtureTool("cat '" + root + "/usr/share/doc/volix/copyright'").find("MIT License"), std::string::npos);
  // -s only simulates: apt works out what it would do and changes nothing.
  const std::string plan = RunFixtureTool("apt-get install -s '" + package_ + "'", &status);
  EXPECT_EQ(status, 0) << plan;
  EXPECT_NE(plan.find("Inst volix (1.0.0"), std::string::npos) << plan;
}

}  // namespace
