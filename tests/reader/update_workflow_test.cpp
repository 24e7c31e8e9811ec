// Update on the built program: a tree read in path mode, every entry given a comment in the
// catalog file, the tree read again with U. Names and paths that repeat once cut (archive
// members cut to 12 characters, directories deeper than 80 characters) keep their comments.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "reader/disk_fixture.hpp"
#include "support/screen_test.hpp"

namespace {

// One node of a catalog file: its node line without the line end, its comment, and its depth
// (1 for volumes, 2 for directory nodes, 3 for entries and members).
struct Node {
  std::string line;
  bool hasComment = false;
  std::string comment;
  int depth = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// Where the flags of a node line stand (comment, next sibling, first child), after its
// attributes, size and date; the name follows them.
std::size_t FlagsAt(const std::string& line) {
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) at = line.find(' ', line.find_first_not_of(' ', at));
  return at + 1;
}

std::vector<Node> Parse(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<Node> nodes;
  std::vector<bool> siblingsFollow;  // for each open level
  std::size_t at = 0;
  int depth = 1;
  while (at < lines.size()) {
    Node node;
    node.line = lines[at++];
    const std::string flags = node.line.substr(FlagsAt(node.line), 3);
    node.hasComment = flags[0] == 'T';
    if (node.hasComment) node.comment = lines.at(at++);
    node.depth = depth;
    nodes.push_back(node);
    if (flags[2] == 'T') {
      siblingsFollow.push_back(flags[1] == 'T');
      ++depth;
      continue;
    }
    if (flags[1] == 'T') continue;
    while (!siblingsFollow.empty() && !siblingsFollow.back()) {
      siblingsFollow.pop_back();
      --depth;
    }
    if (siblingsFollow.empty()) break;
    siblingsFollow.pop_back();
    --depth;
  }
  return nodes;
}

std::string Format(const std::vector<Node>& nodes) {
  std::string text;
  for (const Node& node : nodes) {
    std::string line = node.line;
    line[FlagsAt(line)] = node.hasComment ? 'T' : 'F';
    text += line + "\r\n";
    if (node.hasComment) text += node.comment + "\r\n";
  }
  return text;
}

// The key of every entry: its directory's path with the place of that directory among those of
// the same path, and its name with its place among those of the same name there. An update
// keeps the comment of every entry whose key the new read still has.
std::vector<std::string> Keys(const std::vector<Node>& nodes) {
  std::vector<std::string> keys(nodes.size());
  std::map<std::string, int> directories, names;
  std::string directory;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].depth == 2) {
      directory = nodes[i].comment + "#" + std::to_string(directories[nodes[i].comment]++);
      names.clear();
    } else if (nodes[i].depth == 3) {
      const std::string name = nodes[i].line.substr(FlagsAt(nodes[i].line) + 3);
      keys[i] = directory + "|" + name + "#" + std::to_string(names[name]++);
    }
  }
  return keys;
}

// A change made to the tree between the two reads, as a shell command in the disk's directory.
struct Change {
  const char* what;
  const char* command;
};
void PrintTo(const Change& change, std::ostream* out) { *out << change.what; }

class UpdateWorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_test::UseUtc();
    char pattern[] = "/tmp/VUXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    disk_ = testing_support::MakeTempDirectory();
    tree_ = disk_ + "/TREE";
    for (const char* file : {"A.TXT", "B.TXT", "SUB/C.TXT", "SUB/D.TXT"}) reader_test::MakeFile(tree_ + "/" + file, 3);
    // Members whose names are one once cut to 12 characters, as in a Java archive.
    const std::string stage = disk_ + "/STAGE";
    for (const char* member : {"org/apache/x1.class", "org/apache/x2.class", "org/apache/x3.class", "META-INF/A"})
      reader_test::MakeFile(stage + "/" + member, 5);
    ASSERT_EQ(std::system(("cd " + stage + " && TZ=UTC zip -qr " + tree_ + "/JAR.ZIP org META-INF").c_str()), 0);
    // A damaged archive: its end record names a directory beyond the file.
    std::string end("PK\x05\x06", 4);
    end += std::string(8, '\0') + std::string("\xE8\x03\0\0", 4) + std::string(6, '\0');
    std::ofstream(tree_ + "/BAD.ZIP", std::ios::binary) << end;
    // Eight levels fill the 80 characters of a path: the two leaves get their parent's path.
    std::string deep = tree_;
    for (int level = 1; level <= 8; ++level) deep += "/DEEPDIR" + std::to_string(level);
    reader_test::MakeFile(deep + "/LEAF1/F.TXT", 1);
    reader_test::MakeFile(deep + "/LEAF2/F.TXT", 1);
    reader_test::MakeFile(deep + "/LEAF2/G.TXT", 1);
  }

  void TearDown() override { std::filesystem::remove_all(work_); }

  int Volix(const std::string& keys) {
    std::string output;
    return testing_support::RunVolix({"--keys", keys, "--drive", "D=" + disk_}, output, work_);
  }
  std::string Catalog() const { return testing_support::ReadFileBytes(work_ + "/CATALOG.CAT"); }
  // A catalog of the tree as it is now, without comments of the user.
  std::string FreshRead() {
    std::filesystem::remove(work_ + "/CATALOG.CAT");
    EXPECT_EQ(Volix(" <Enter>Yu*<Enter>d:\\tree<Enter><Esc>w<Enter><Esc>y"), 0);
    return Catalog();
  }
  std::string Updated() {
    EXPECT_EQ(Volix(" <Enter>u*<Enter>d:\\tree<Enter>U<Esc>w<Enter><Esc>y"), 0);
    return Catalog();
  }

  // Gives the volume and every entry without a comment one of its own, and writes the catalog.
  std::vector<Node> Commented(const std::string& catalog) {
    std::vector<Node> nodes = Parse(catalog);
    int number = 0;
    for (Node& node : nodes)
      if (node.depth != 2 && !node.hasComment) {
        node.hasComment = true;
        node.comment = "comment " + std::to_string(++number);
      }
    std::ofstream(work_ + "/CATALOG.CAT", std::ios::binary) << Format(nodes);
    return nodes;
  }

  std::string work_, disk_, tree_;
};

}  // namespace

TEST_F(UpdateWorkflowTest, AnUnchangedTreeKeepsEveryComment) {
  const std::vector<Node> old = Commented(FreshRead());
  const std::string before = Catalog();
  ASSERT_NE(before.find("*** CORRUPTED ARCHIVE ***"), std::string::npos);
  ASSERT_NE(before.find("org/apache/x"), std::string::npos);
  EXPECT_EQ(Updated(), before);
}

class ChangedTreeTest : public UpdateWorkflowTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedTreeTest, AChangedTreeKeepsTheCommentOfEveryEntryStillThere) {
  const std::vector<Node> old = Commented(FreshRead());
  const std::string oldCatalog = Catalog();
  std::map<std::string, std::string> oldComments;
  const std::vector<std::string> oldKeys = Keys(old);
  for (std::size_t i = 0; i < old.size(); ++i)
    if (!oldKeys[i].empty()) oldComments[oldKeys[i]] = old[i].comment;
  ASSERT_EQ(std::system(("cd " + disk_ + " && " + GetParam().command).c_str()), 0);

  // What a fresh read of the changed tree gives, with the old comment of every key it still has.
  std::vector<Node> expected = Parse(FreshRead());
  const std::vector<std::string> keys = Keys(expected);
  int kept = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].depth == 1) {
      expected[i].hasComment = true;
      expected[i].comment = old[0].comment;
    }
    const auto found = oldComments.find(keys[i]);
    if (keys[i].empty() || found == oldComments.end()) continue;
    kept += found->second.starts_with("comment ");
    expected[i].hasComment = true;
    expected[i].comment = found->second;
  }
  EXPECT_GT(kept, 10);
  std::ofstream(work_ + "/CATALOG.CAT", std::ios::binary) << oldCatalog;
  EXPECT_EQ(Updated(), Format(expected));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedTreeTest,
                         ::testing::Values(Change{"DirectoryRenamed", "mv TREE/SUB TREE/SUBX"},
                                           Change{"FileMoved", "mv TREE/A.TXT TREE/SUB/A.TXT"},
                                           Change{"MemberRemoved", "cd TREE && zip -qd JAR.ZIP org/apache/x2.class"},
                                           Change{"DeepFileRemoved", "rm TREE/DEEPDIR1/*/*/*/*/*/*/*/LEAF2/F.TXT"}),
                         [](const ::testing::TestParamInfo<Change>& info) { return info.param.what; });
