// The tag writer on small MPEG-4 files that FFmpeg writes here: the result is read back by an
// independent atom walker and by ffprobe, and its audio is decoded and compared with the audio
// before the insertion, track by track.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>

#include "AtomTree.h"
#include "CMPEG4File.h"

namespace {

const std::string kNam = "\xA9nam", kArt = "\xA9""ART", kEnc = "\xA9""enc", kToo = "\xA9too", kAlb = "\xA9""alb";

class TagWriter : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string Path(const std::string& name) { return dir.path().toStdString() + "/" + name; }

  // An AAC file of two short tones. faststart: 'moov' before the media data.
  std::string Make(const std::string& name, const std::string& extra, bool faststart, bool twoTracks = false) {
    const std::string out = Path(name);
    std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1.5:sample_rate=44100";
    if (twoTracks) cmd += " -f lavfi -i sine=frequency=880:duration=1:sample_rate=22050 -map 0 -map 1";
    cmd += " -c:a aac -b:a 48k " + extra + (faststart ? " -movflags +faststart" : "") + " '" + out + "'";
    int status = 0;
    RunCommand(cmd, &status);
    EXPECT_EQ(status, 0) << cmd;
    return out;
  }
  // MD5 of each audio track's decoded samples.
  std::vector<std::string> DecodedAudio(const std::string& file, int tracks = 1) {
    std::vector<std::string> sums;
    for (int i = 0; i < tracks; ++i)
      sums.push_back(RunCommand("ffmpeg -v error -i '" + file + "' -map 0:a:" + std::to_string(i) + " -f md5 -"));
    return sums;
  }
  // Renames an atom (to 'free'), which removes it from the tree without moving anything.
  void Retype(const std::string& file, const std::string& path, const char* type = "free") {
    const AtomTree t = AtomTree::Load(file);
    const Atom* a = t.Find(path);
    ASSERT_NE(a, nullptr) << path;
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(a->offset + 4));
    f.write(type, 4);
  }
  // FFmpeg always writes a 'udta' (with an empty 'ilst' when there are no tags): retyped here.
  std::string MakeWithoutUserData(const std::string& name, bool faststart, bool twoTracks = false) {
    const std::string file = Make(name, "-fflags +bitexact -map_metadata -1", faststart, twoTracks);
    Retype(file, "moov/udta");
    return file;
  }
  std::string Probe(const std::string& file, const std::string& tag) {
    std::string v = RunCommand("ffprobe -v error -show_entries format_tags=" + tag + " -of default=nw=1:nk=1 '" + file + "'");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  OSStatus Insert(const std::string& file, const UserDataRecord* record) {
    CMPEG4File f(file);
    EXPECT_EQ(f.Error(), noErr);
    return f.InsertUserData(record);
  }
  // The bytes at every chunk offset, so that a moved chunk is caught even when decoding agrees.
  std::vector<std::string> ChunkHeads(const AtomTree& t) {
    std::vector<std::string> heads;
    for (const auto& track : t.ChunkOffsets())
      for (std::uint32_t o : track)
        heads.emplace_back(reinterpret_cast<const char*>(&t.bytes[o]), std::min<std::size_t>(32, t.bytes.size() - o));
    return heads;
  }
};

UserDataRecord TypicalTags() {
  UserDataRecord r;
  r.Add(FourCCA9("nam"), "Caf\xC3\xA9 Song");
  r.Add(FourCCA9("ART"), "The Artist");
  r.Add(FourCCA9("enc"), "Some Encoder 2.0");
  r.Add(FourCCA9("too"), "ignored tool");
  r.Add(FourCC("aART"), "Album Artist");
  r.Add(FourCC("trkn"), std::string("\0\0\0\3\0\x0C\0\0", 8));
  r.Add(FourCC("xyzw"), "not carried");
  r.Add(FourCCA9("nam"), "second title item, not used");
  return r;
}

}  // namespace

TEST_F(TagWriter, NewUserDataWhereThereWasNoneBothAtomOrders) {
  for (bool faststart : {false, true}) {
    SCOPED_TRACE(faststart ? "moov first" : "moov last");
    const std::string file = MakeWithoutUserData(faststart ? "a.m4a" : "b.m4a", faststart);
    const AtomTree before = AtomTree::Load(file);
    ASSERT_TRUE(before.error.empty()) << before.error;
    ASSERT_EQ(before.Find("moov/udta"), nullptr);
    const auto audio = DecodedAudio(file);

    const UserDataRecord tags = TypicalTags();
    ASSERT_EQ(Insert(file, &tags), noErr);

    const AtomTree after = AtomTree::Load(file);
    ASSERT_TRUE(after.error.empty()) << after.error;
    const Atom* meta = after.Find("moov/udta/meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->ChildTypes(), (std::vector<std::string>{"hdlr", "ilst"}));
    EXPECT_EQ(after.Find("moov/udta/meta/ilst")->ChildTypes(),
              (std::vector<std::string>{kNam, kArt, kEnc, "aART", "trkn", kToo}));
    EXPECT_EQ(after.ItemData(kNam), "Caf\xC3\xA9 Song");
    EXPECT_EQ(after.ItemData(kEnc), "Some Encoder 2.0");   // the source's "encoded by" stays
    EXPECT_EQ(after.ItemData(kToo), CMPEG4File::EncodingToolText());
    EXPECT_EQ(CMPEG4File::EncodingToolText().rfind("Mavlet v1.0, libavcodec ", 0), 0u);
    EXPECT_EQ(after.ItemData("trkn"), std::string("\0\0\0\3\0\x0C\0\0", 8));
    EXPECT_EQ(Probe(file, "title"), "Caf\xC3\xA9 Song");
    EXPECT_EQ(Probe(file, "artist"), "The Artist");
    EXPECT_EQ(Probe(file, "album_artist"), "Album Artist");
    EXPECT_EQ(Probe(file, "track"), "3/12");

    const std::uint64_t delta = after.bytes.size() - before.bytes.size();
    EXPECT_EQ(after.Find("moov")->size, before.Find("moov")->size + delta);
    const auto oldOffsets = before.ChunkOffsets()[0];
    const auto newOffsets = after.ChunkOffsets()[0];
    ASSERT_EQ(oldOffsets.size(), newOffsets.size());
    for (std::size_t i = 0; i < oldOffsets.size(); ++i)
      EXPECT_EQ(newOffsets[i], oldOffsets[i] + (faststart ? delta : 0)) << i;
    EXPECT_EQ(ChunkHeads(after), ChunkHeads(before));
    EXPECT_EQ(DecodedAudio(file), audio);
  }
}

TEST_F(TagWriter, ExistingItemsAreReplacedInPlaceAndNewOnesAppended) {
  // FFmpeg writes 'udta' > 'meta' > 'hdlr' + 'ilst' with its tool and our title.
  const std::string file = Make("c.m4a", "-metadata title='Old title' -metadata album=Album", true);
  const AtomTree before = AtomTree::Load(file);
  const Atom* oldIlst = before.Find("moov/udta/meta/ilst");
  ASSERT_NE(oldIlst, nullptr);
  std::vector<std::string> oldOrder = oldIlst->ChildTypes();
  ASSERT_NE(std::find(oldOrder.begin(), oldOrder.end(), kNam), oldOrder.end());
  ASSERT_NE(std::find(oldOrder.begin(), oldOrder.end(), kToo), oldOrder.end());
  const auto audio = DecodedAudio(file);

  UserDataRecord tags;
  tags.Add(FourCCA9("ART"), "New artist");
  tags.Add(FourCCA9("nam"), "A much longer new title than before");
  ASSERT_EQ(Insert(file, &tags), noErr);

  const AtomTree after = AtomTree::Load(file);
  ASSERT_TRUE(after.error.empty()) << after.error;
  std::vector<std::string> expected = oldOrder;
  expected.push_back(kArt);
  EXPECT_EQ(after.Find("moov/udta/meta/ilst")->ChildTypes(), expected);
  EXPECT_EQ(after.ItemData(kNam), "A much longer new title than before");
  EXPECT_EQ(after.ItemData(kAlb), "Album");
  EXPECT_EQ(after.ItemData(kToo), CMPEG4File::EncodingToolText());
  EXPECT_EQ(after.Find("moov/udta/meta")->ChildTypes(), (std::vector<std::string>{"hdlr", "ilst"}));

  const std::int64_t delta = std::int64_t(after.bytes.size()) - std::int64_t(before.bytes.size());
  EXPECT_GT(delta, 0);
  for (const char* path : {"moov", "moov/udta", "moov/udta/meta", "moov/udta/meta/ilst"})
    EXPECT_EQ(std::int64_t(after.Find(path)->size), std::int64_t(before.Find(path)->size) + delta) << path;
  for (std::size_t i = 0; i < before.ChunkOffsets()[0].size(); ++i)
    EXPECT_EQ(after.ChunkOffsets()[0][i], before.ChunkOffsets()[0][i] + delta);
  EXPECT_EQ(ChunkHeads(after), ChunkHeads(before));
  EXPECT_EQ(DecodedAudio(file), audio);
}

TEST_F(TagWriter, ShorterReplacementShrinksTheFileAndMovesChunksDown) {
  const std::string longTitle(400, 'L');
  const std::string file = Make("d.m4a", "-metadata title=" + longTitle, true);
  const AtomTree before = AtomTree::Load(file);
  const auto audio = DecodedAudio(file);
  UserDataRecord tags;
  tags.Add(FourCCA9("nam"), "Short");
  ASSERT_EQ(Insert(file, &tags), noErr);
  const AtomTree after = AtomTree::Load(file);
  ASSERT_TRUE(after.error.empty()) << after.error;
  const std::int64_t delta = std::int64_t(after.bytes.size()) - std::int64_t(before.bytes.size());
  EXPECT_LT(delta, -300);
  EXPECT_EQ(after.ItemData(kNam), "Short");
  for (std::size_t i = 0; i < before.ChunkOffsets()[0].size(); ++i)
    EXPECT_EQ(std::int64_t(after.ChunkOffsets()[0][i]), std::int64_t(before.ChunkOffsets()[0][i]) + delta);
  EXPECT_EQ(ChunkHeads(after), ChunkHeads(before));
  EXPECT_EQ(DecodedAudio(file), audio);
}

TEST_F(TagWriter, MetaWithoutItemListGetsASecondHandlerAndTheList) {
  // Turn FFmpeg's 'ilst' into a 'free' atom: 'meta' then holds 'hdlr' and no list.
  const std::string file = Make("e.m4a", "-metadata title=X", true);
  Retype(file, "moov/udta/meta/ilst");
  const AtomTree before = AtomTree::Load(file);
  const auto audio = DecodedAudio(file);
  UserDataRecord tags;
  tags.Add(FourCCA9("nam"), "Title");
  ASSERT_EQ(Insert(file, &tags), noErr);
  const AtomTree after = AtomTree::Load(file);
  ASSERT_TRUE(after.error.empty()) << after.error;
  EXPECT_EQ(after.Find("moov/udta/meta")->ChildTypes(), (std::vector<std::string>{"hdlr", "free", "hdlr", "ilst"}));
  EXPECT_EQ(after.ItemData(kNam), "Title");
  EXPECT_EQ(Probe(file, "title"), "Title");
  EXPECT_EQ(ChunkHeads(after), ChunkHeads(before));
  EXPECT_EQ(DecodedAudio(file), audio);
}

TEST_F(TagWriter, EveryTrackOfATwoTrackFileIsFixed) {
  const std::string file = MakeWithoutUserData("f.m4a", true, true);
  const AtomTree before = AtomTree::Load(file);
  ASSERT_EQ(before.ChunkOffsets().size(), 2u);
  const auto audio = DecodedAudio(file, 2);
  ASSERT_EQ(Insert(file, nullptr), noErr);  // no user data: the tool stamp alone
  const AtomTree after = AtomTree::Load(file);
  ASSERT_TRUE(after.error.empty()) << after.error;
  EXPECT_EQ(after.Find("moov/udta/meta/ilst")->ChildTypes(), (std::vector<std::string>{kToo}));
  const std::uint32_t delta = std::uint32_t(after.bytes.size() - before.bytes.size());
  for (int track = 0; track < 2; ++track) {
    ASSERT_FALSE(before.ChunkOffsets()[track].empty());
    for (std::size_t i = 0; i < before.ChunkOffsets()[track].size(); ++i)
      EXPECT_EQ(after.ChunkOffsets()[track][i], before.ChunkOffsets()[track][i] + delta);
  }
  EXPECT_EQ(ChunkHeads(after), ChunkHeads(before));
  EXPECT_EQ(DecodedAudio(file, 2), audio);
}

TEST_F(TagWriter, FilesItCannotEditSafelyAreRefusedUnchanged) {
  const std::string good = MakeWithoutUserData("g.m4a", true);
  const AtomTree t = AtomTree::Load(good);
  const Atom* moov = t.Find("moov");
  const Atom* stco = t.Find("moov/trak/mdia/minf/stbl/stco");
  const Atom* mvhd = t.Find("moov")->Child("mvhd");
  ASSERT_TRUE(moov && stco && mvhd);
  struct Case {
    const char* name;
    std::uint64_t offset;  // where a 32-bit value is patched
    std::uint32_t value;
    OSStatus expected;
  };
  const Case cases[] = {
      {"top-level size below 8", 0, 4, kMPEG4FormatErr},
      {"top-level size past the end", 0, 0x7FFFFFF0, kMPEG4FormatErr},
      {"moov child size 0", mvhd->offset, 0, kMPEG4FormatErr},
      {"moov child past moov", mvhd->offset, std::uint32_t(moov->size), kMPEG4FormatErr},
      {"moov with 64-bit size", moov->offset, 1, kMPEG4FormatErr},
      {"chunk table longer than its atom", stco->offset + 12, 0x10000000, kMPEG4FormatErr},
      {"chunk offset pushed past 4 GiB", stco->offset + 16, 0xFFFFFFF0, kMPEG4FormatErr},
      {"no moov", moov->offset + 4, FourCC("moox"), userCanceledErr},
  };
  for (const Case& c : cases) {
    const std::string file = Path(std::string("bad-") + std::to_string(&c - cases) + ".m4a");
    std::string bytes = ReadFileBytes(good);
    for (int i = 0; i < 4; ++i) bytes[c.offset + i] = char(c.value >> (24 - 8 * i));
    std::ofstream(file, std::ios::binary) << bytes;
    const UserDataRecord tags = TypicalTags();
    EXPECT_EQ(Insert(file, &tags), c.expected) << c.name;
    EXPECT_EQ(ReadFileBytes(file), bytes) << c.name;
  }
}

TEST_F(TagWriter, SixtyFourBitChunkOffsetsAreShiftedToo) {
  // FFmpeg writes 'co64' only past 4 GiB: turn the 'stco' of a small file into a 'co64' here,
  // growing every enclosing atom and moving the media data (which follow 'moov') accordingly.
  const std::string file = MakeWithoutUserData("co64.m4a", true);
  const AtomTree t = AtomTree::Load(file);
  const Atom* stco = t.Find("moov/trak/mdia/minf/stbl/stco");
  ASSERT_NE(stco, nullptr);
  const std::uint32_t count = t.U32(stco->offset + 12);
  const std::uint32_t grow = 4 * count;
  auto put32 = [](std::string& b, std::uint64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
  };
  std::string table(16 + 8 * count, '\0');
  put32(table, 0, std::uint32_t(table.size()));
  table.replace(4, 4, "co64");
  put32(table, 12, count);
  for (std::uint32_t i = 0; i < count; ++i) put32(table, 16 + 8 * i + 4, t.ChunkOffsets()[0][i] + grow);
  std::string bytes = ReadFileBytes(file);
  bytes = bytes.substr(0, stco->offset) + table + bytes.substr(stco->offset + stco->size);
  for (const char* path : {"moov", "moov/trak", "moov/trak/mdia", "moov/trak/mdia/minf", "moov/trak/mdia/minf/stbl"})
    put32(bytes, t.Find(path)->offset, std::uint32_t(t.Find(path)->size + grow));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const auto audio = DecodedAudio(file);
  ASSERT_NE(audio[0].find("MD5="), std::string::npos);
  ASSERT_EQ(audio[0].find("d41d8cd98f00b204e9800998ecf8427e"), std::string::npos);  // not the hash of nothing

  UserDataRecord tags;
  tags.Add(FourCCA9("nam"), "Wide");
  ASSERT_EQ(Insert(file, &tags), noErr);
  const AtomTree after = AtomTree::Load(file);
  ASSERT_TRUE(after.error.empty()) << after.error;
  const std::uint64_t delta = after.bytes.size() - bytes.size();
  const Atom* co64 = after.Find("moov/trak/mdia/minf/stbl/co64");
  ASSERT_NE(co64, nullptr);
  for (std::uint32_t i = 0; i < count; ++i)
    EXPECT_EQ(after.U32(co64->offset + 16 + 8 * i + 4), t.ChunkOffsets()[0][i] + grow + delta);
  EXPECT_EQ(after.ItemData(kNam), "Wide");
  EXPECT_EQ(DecodedAudio(file), audio);
}

TEST(TagWriterBlocks, AtomBlockOperations) {
  auto atom = [](const char* type, std::uint32_t size) {
    std::vector<std::uint8_t> a(size, 0xEE);
    a[0] = std::uint8_t(size >> 24), a[1] = std::uint8_t(size >> 16), a[2] = std::uint8_t(size >> 8), a[3] = std::uint8_t(size);
    std::memcpy(&a[4], type, 4);
    return a;
  };
  std::vector<std::uint8_t> block = atom("aaaa", 12);
  auto b = atom("bbbb", 9);
  block.insert(block.end(), b.begin(), b.end());
  std::uint32_t at = 0;
  EXPECT_TRUE(CMPEG4File::SkipToAtom(block, FourCC("bbbb"), at));
  EXPECT_EQ(at, 12u);
  EXPECT_FALSE(CMPEG4File::SkipToAtom(block, FourCC("cccc"), at));
  EXPECT_EQ(at, 21u);
  EXPECT_EQ(CMPEG4File::ReplaceAtom(block, 0, atom("cccc", 8)), noErr);
  EXPECT_EQ(block.size(), 17u);
  EXPECT_TRUE(CMPEG4File::SkipToAtom(block, FourCC("bbbb"), at));
  EXPECT_EQ(at, 8u);
  EXPECT_EQ(CMPEG4File::AddAtom(block, 8, atom("dddd", 10)), noErr);
  EXPECT_TRUE(CMPEG4File::SkipToAtom(block, FourCC("bbbb"), at));
  EXPECT_EQ(at, 18u);
  EXPECT_EQ(CMPEG4File::AddAtom(block, 100, atom("eeee", 8)), paramErr);
  EXPECT_EQ(CMPEG4File::ReplaceAtom(block, 20, atom("eeee", 8)), paramErr);

  // Sizes that cannot advance end the walk instead of looping.
  std::vector<std::uint8_t> stuck = atom("zero", 8);
  stuck[3] = 0;
  EXPECT_FALSE(CMPEG4File::SkipToAtom(stuck, FourCC("nope"), at));
  EXPECT_EQ(CMPEG4File::ReplaceAtom(stuck, 0, atom("aaaa", 8)), paramErr);
}

TEST_F(TagWriter, GrowAndShrinkMoveTheTailAcrossBlockBoundaries) {
  const std::string file = Path("blocks.bin");
  std::string original(3 * CMPEG4File::kMoveBlockSize + 1234, '\0');
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = char((i * 2654435761u) >> 13);
  std::ofstream(file, std::ios::binary) << original;
  {
    CMPEG4File f(file);
    EXPECT_EQ(f.GrowFile(original.size() + 1, 5), paramErr);
    EXPECT_EQ(f.GrowFile(100, 777), noErr);
  }
  std::string grown = ReadFileBytes(file);
  ASSERT_EQ(grown.size(), original.size() + 777);
  EXPECT_EQ(grown.substr(0, 100), original.substr(0, 100));
  EXPECT_EQ(grown.substr(877), original.substr(100));
  {
    CMPEG4File f(file);
    EXPECT_EQ(f.ShrinkFile(10, 11), paramErr);
    EXPECT_EQ(f.ShrinkFile(877, 777), noErr);
  }
  EXPECT_EQ(ReadFileBytes(file), original.substr(0, 100) + original.substr(100));
}

TEST(TagDump, WritesTheDebugTexts) {
  UserDataRecord r;
  r.Add(FourCCA9("nam"), "Title");
  r.Add(FourCC("trkn"), std::string(8, '\0'));
  r.Add(FourCCA9("nam"), "Again");
  std::FILE* out = std::tmpfile();
  JorvqDumpUserData(&r, out);
  JorvqDumpUserData(nullptr, out);
  std::rewind(out);
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n),
            "Found 2 items of type \xA9nam.\n"
            "'\xA9nam' #1: \"Title\"\n"
            "'\xA9nam' #2: \"Again\"\n"
            "Found 1 items of type trkn.\n"
            "'trkn' #1: 8 bytes\n"
            "End of data types.\n"
            "No movie user data.\n");
}

// A second insertion into a tagged file: a '----' item of the same name is replaced in place, one
// of another name is appended; the pictures stay in one 'covr' with one 'data' atom each, in order,
// with their classes; the sizes of the enclosing atoms stay consistent.
TEST_F(TagWriter, FreeformItemsByNameAndPicturesInOneAtom) {
  const std::string file = MakeWithoutUserData("f.m4a", true);
  const auto audio = DecodedAudio(file);
  UserDataRecord first;
  first.Add(FourCC("----"), "-1.00 dB", 1, "REPLAYGAIN_TRACK_GAIN");
  first.Add(FourCC("----"), "album", 1, "MusicBrainz Album Id");
  first.Add(FourCC("covr"), std::string("\x89PNG\r\n\x1A\n-front", 14), 14);
  first.Add(FourCC("covr"), std::string("\xFF\xD8\xFF-back", 8), 13);
  first.Add(FourCC("tmpo"), std::string("\0\x78", 2), 21);
  ASSERT_EQ(Insert(file, &first), noErr);
  UserDataRecord second;
  second.Add(FourCC("----"), "-2.50 dB (longer)", 1, "REPLAYGAIN_TRACK_GAIN");
  second.Add(FourCC("----"), "0.99", 1, "REPLAYGAIN_TRACK_PEAK");
  ASSERT_EQ(Insert(file, &second), noErr);

  const AtomTree t = AtomTree::Load(file);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_EQ(t.Find("moov/udta/meta/ilst")->ChildTypes(),
            (std::vector<std::string>{"----", "----", "covr", "tmpo", kToo, "----"}));
  // mutagen, an independent reader, sees the items under their names.
  const std::string script = Path("read.py");
  {
    std::ofstream(script) << "import sys\nfrom mutagen.mp4 import MP4\nm = MP4(sys.argv[1])\n"
                             "for k in sorted(m.tags.keys()):\n"
                             "    v = m.tags[k]\n"
                             "    print(k, [(int(x.imageformat), bytes(x)) for x in v] if k == 'covr' else "
                             "[bytes(x) for x in v] if k.startswith('----') else v)\n";
  }
  int status = 0;
  const std::string items = RunCommand("/usr/bin/python3 '" + script + "' '" + file + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(items,
            "----:com.apple.iTunes:MusicBrainz Album Id [b'album']\n"
            "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN [b'-2.50 dB (longer)']\n"
            "----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK [b'0.99']\n"
            "covr [(14, b'\\x89PNG\\r\\n\\x1a\\n-front'), (13, b'\\xff\\xd8\\xff-back')]\n"
            "tmpo [120]\n"
            "\xC2\xA9too ['" + CMPEG4File::EncodingToolText() + "']\n");
  EXPECT_EQ(DecodedAudio(file), audio);
}
