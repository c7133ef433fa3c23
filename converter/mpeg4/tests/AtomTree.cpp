#include "AtomTree.h"

#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {
bool IsContainer(const std::string& type, const std::string& parent) {
  static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "meta", "ilst", "edts", "dinf"};
  if (parent == "ilst") return true;  // items hold 'data' atoms
  for (const char* c : kContainers)
    if (type == c) return true;
  return false;
}
}  // namespace

const Atom* Atom::Child(const std::string& t, int nth) const {
  for (const Atom& c : children)
    if (c.type == t && nth-- == 0) return &c;
  return nullptr;
}

std::vector<const Atom*> Atom::All(const std::string& t) const {
  std::vector<const Atom*> out;
  for (const Atom& c : children)
    if (c.type == t) out.push_back(&c);
  return out;
}

std::vector<std::string> Atom::ChildTypes() const {
  std::vector<std::string> out;
  for (const Atom& c : children) out.push_back(c.type);
  return out;
}

std::uint32_t AtomTree::U32(std::uint64_t o) const {
  if (o + 4 > bytes.size()) return 0;
  return (std::uint32_t(bytes[o]) << 24) | (std::uint32_t(bytes[o + 1]) << 16) | (std::uint32_t(bytes[o + 2]) << 8) |
         bytes[o + 3];
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

AtomTree AtomTree::Load(const std::string& path) {
  AtomTree t;
  const std::string s = ReadFileBytes(path);
  t.bytes.assign(s.begin(), s.end());
  std::function<void(Atom&, std::uint64_t, std::uint64_t, const std::string&)> parse;
  parse = [&](Atom& parent, std::uint64_t begin, std::uint64_t end, const std::string& parentType) {
    std::uint64_t at = begin;
    while (at < end && t.error.empty()) {
      if (end - at < 8) {
        t.error = "trailing bytes in " + parentType;
        return;
      }
      Atom a;
      a.offset = at;
      a.size = t.U32(at);
      a.type.assign(reinterpret_cast<const char*>(&t.bytes[at + 4]), 4);
      if (a.size == 1) a.size = (std::uint64_t(t.U32(at + 8)) << 32) | t.U32(at + 12);
      if (a.size == 0 && parentType.empty()) a.size = end - at;
      if (a.size < 8 || at + a.size > end) {
        t.error = "bad size of " + a.type + " in " + parentType;
        return;
      }
      if (IsContainer(a.type, parentType) && a.type != "data") {
        const std::uint64_t header = a.type == "meta" ? 12 : 8;
        parse(a, at + header, at + a.size, a.type);
      }
      parent.children.push_back(std::move(a));
      at += parent.children.back().size;
    }
  };
  t.root.size = t.bytes.size();
  parse(t.root, 0, t.bytes.size(), "");
  return t;
}

const Atom* AtomTree::Find(const std::string& path) const {
  const Atom* at = &root;
  std::stringstream ss(path);
  std::string part;
  while (at && std::getline(ss, part, '/')) at = at->Child(part);
  return at;
}

std::vector<std::vector<std::uint32_t>> AtomTree::ChunkOffsets() const {
  std::vector<std::vector<std::uint32_t>> out;
  const Atom* moov = Find("moov");
  if (!moov) return out;
  for (const Atom* trak : moov->All("trak")) {
    std::vector<std::uint32_t> offsets;
    const Atom* mdia = trak->Child("mdia");
    const Atom* minf = mdia ? mdia->Child("minf") : nullptr;
    const Atom* stbl = minf ? minf->Child("stbl") : nullptr;
    const Atom* stco = stbl ? stbl->Child("stco") : nullptr;
    if (stco) {
      const std::uint32_t count = U32(stco->offset + 12);
      for (std::uint32_t i = 0; i < count; ++i) offsets.push_back(U32(stco->offset + 16 + 4ull * i));
    }
    out.push_back(offsets);
  }
  return out;
}

std::string AtomTree::ItemData(const std::string& type) const {
  const Atom* ilst = Find("moov/udta/meta/ilst");
  const Atom* item = ilst ? ilst->Child(type) : nullptr;
  const Atom* data = item ? item->Child("data") : nullptr;
  if (!data) return "<none>";
  return std::string(reinterpret_cast<const char*>(&bytes[data->offset + 16]), data->size - 16);
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}
