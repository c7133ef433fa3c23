#pragma once
// An independent byte-level reader of MPEG-4 atom trees for the tests: it parses the containers
// the tag writer touches, checks that children tile their parents exactly, and reads chunk offsets.
#include <cstdint>
#include <string>
#include <vector>

struct Atom {
  std::string type;  // four bytes as they are ('\xA9nam' included)
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::vector<Atom> children;
  const Atom* Child(const std::string& t, int nth = 0) const;
  std::vector<const Atom*> All(const std::string& t) const;
  std::vector<std::string> ChildTypes() const;
};

struct AtomTree {
  std::vector<std::uint8_t> bytes;
  Atom root;           // the file: top-level atoms as children
  std::string error;   // empty when the tree is consistent
  static AtomTree Load(const std::string& path);
  // The atom at a slash-separated path ("moov/udta/meta/ilst"), or null.
  const Atom* Find(const std::string& path) const;
  std::uint32_t U32(std::uint64_t offset) const;
  // Chunk offsets of every track's 'stco', track by track.
  std::vector<std::vector<std::uint32_t>> ChunkOffsets() const;
  // The text of an item ('data' payload) under moov/udta/meta/ilst.
  std::string ItemData(const std::string& type) const;
};

std::string ReadFileBytes(const std::string& path);
// Runs a shell command; returns its standard output (and the exit status through status).
std::string RunCommand(const std::string& command, int* status = nullptr);
