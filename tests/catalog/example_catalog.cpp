/*
 * Builds a small catalog tree by appending nodes under their parents, and holds the same catalog
 * as file text, so that reader and writer can be checked against each other. Trees are compared as
 * the text that Dump makes, which also checks the parent links.
 */
#include "catalog/example_catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using catalog::CatalogNode;
using catalog::NewNode;

namespace catalog_testing {

// The three letters before a name flag a comment line, a next sibling and children; TFT on WORK1:
// means comment, no sibling, children. Children precede the sibling.
const std::string kExample =
    "24   123904 0 TFTWORK1:\r\n"
    "Backup of work files\r\n"
    "0        0 0 TTT\r\n"
    "WORK1:\\UTIL\r\n"
    "32     5000 5228 FFFA.EXE\r\n"
    "0        0 0 TTT\r\n"
    "WORK1:\\TOOLS.ZIP\r\n"
    "32      300 5228 FFFX.COM\r\n"
    "0        0 0 TFT\r\n"
    "WORK1:\r\n"
    "32     1234 5228 FTFREADME.TXT\r\n"
    "32    20480 5228 FTFTOOLS.ZIP\r\n"
    "16       -1 5228 FFFUTIL\r\n";

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps CR LF as given; the temporary stream closes the file before the return.
  std::ofstream(path, std::ios::binary) << bytes;
}

CatalogNode* Append(CatalogNode* parent, std::string_view name, std::uint8_t attributes, double size,
                    std::uint16_t date, const char* comment) {
  CatalogNode* node = NewNode();
  node->name = name;
  node->attributes = attributes;
  node->size = size;
  node->date = date;
  if (comment != nullptr) node->comment.assign(comment);
  node->parent = parent;
  // Following the link itself lets an empty chain and a filled one end alike.
  catalog::NodeLink* link = &parent->firstChild;
  while (*link != nullptr) link = &(*link)->nextSibling;
  *link = node;
  return node;
}

std::string Dump(const CatalogNode* parent, int level) {
  std::string out;
  for (const CatalogNode* n = parent->firstChild; n != nullptr; n = n->nextSibling) {
    std::ostringstream line;
    // Sizes show six significant digits: 1234567 gives 1.23457e+06.
    line << std::string(level * 2, ' ') << int{n->attributes} << ' ' << n->size << ' ' << n->date << " ["
         << n->name.view() << "]";
    if (n->comment) line << " {" << n->comment.view() << "}";
    EXPECT_EQ(n->parent, parent);
    out += line.str() + "\n" + Dump(n, level + 1);
  }
  return out;
}

void BuildExample(CatalogNode* root) {
  CatalogNode* volume = Append(root, "WORK1:", 0x18, 123904, 0, "Backup of work files");
  // Directories have an empty name and carry their path as the comment.
  CatalogNode* util = Append(volume, "", 0, 0, 0, "WORK1:\\UTIL");
  Append(util, "A.EXE", 32, 5000, 5228);
  CatalogNode* tools = Append(volume, "", 0, 0, 0, "WORK1:\\TOOLS.ZIP");
  Append(tools, "X.COM", 32, 300, 5228);
  CatalogNode* files = Append(volume, "", 0, 0, 0, "WORK1:");
  Append(files, "README.TXT", 32, 1234, 5228);
  Append(files, "TOOLS.ZIP", 32, 20480, 5228);
  Append(files, "UTIL", 16, -1, 5228);
}

}  // namespace catalog_testing
