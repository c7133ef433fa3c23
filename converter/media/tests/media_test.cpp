// Import and export through FFmpeg on small files that the ffmpeg program writes here; results
// are checked with ffprobe.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

#include "CAACExporter.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "ShellCommand.h"

namespace {

class Media : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string Path(const std::string& name) { return dir.path().toStdString() + "/" + name; }
  std::string Make(const std::string& name, const std::string& input, const std::string& args) {
    const std::string out = Path(name);
    int status = 0;
    Shell("ffmpeg -v error -y " + input + " " + args + " '" + out + "'", &status);
    EXPECT_EQ(status, 0) << name;
    return out;
  }
  std::string Tone(double seconds = 1.0, int rate = 44100, int channels = 1) {
    return "-f lavfi -i sine=frequency=330:duration=" + std::to_string(seconds) +
           ":sample_rate=" + std::to_string(rate) + (channels > 1 ? " -ac " + std::to_string(channels) : "");
  }
  std::string Stream(const std::string& file, const std::string& entry) {
    return Shell("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                 " -of default=nw=1:nk=1 '" + file + "'");
  }
};

std::map<OSType, std::string> FirstItems(const UserDataRecord& r) {
  std::map<OSType, std::string> m;
  for (OSType t : r.Types()) r.GetText(t, 1, m[t]);
  return m;
}

const std::string kTags =
    "-metadata title='A Title' -metadata artist=Someone -metadata album=Record -metadata genre=Jazz "
    "-metadata date=1999 -metadata composer=Writer -metadata comment=Hello -metadata copyright=Owner "
    "-metadata album_artist=Band -metadata track=3/12 -metadata disc=1/2 -metadata custom_key=dropped";

}  // namespace

TEST_F(Media, ImportsAudioOfManyFormatsWithTheirTagsMapped) {
  struct Case {
    const char* file;
    const char* args;
    std::vector<OSType> expected;  // item types that must be there
  };
  const std::vector<OSType> common = {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb")};
  const Case cases[] = {
      {"t.flac", "", {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb"), FourCCA9("gen"), FourCCA9("day"),
                      FourCCA9("wrt"), FourCCA9("cmt"), FourCC("cprt"), FourCC("aART"), FourCC("trkn"), FourCC("disk")}},
      {"t.mp3", "-c:a libmp3lame", {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb"), FourCCA9("gen"), FourCC("aART"),
                                    FourCC("trkn"), FourCC("disk")}},
      {"t.ogg", "-c:a libvorbis", {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb"), FourCC("trkn")}},
      {"t.opus", "-c:a libopus", {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb")}},
      {"t.m4a", "-c:a aac", {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb"), FourCCA9("gen"), FourCC("aART"),
                             FourCC("trkn"), FourCC("disk")}},
      {"t.aiff", "-write_id3v2 1", common},
      {"t.wav", "", {FourCCA9("nam"), FourCCA9("ART"), FourCCA9("alb"), FourCCA9("gen")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = Make(c.file, Tone(0.5), std::string(c.args) + " " + kTags);
    std::unique_ptr<CMediaSource> source;
    ASSERT_EQ(CMediaSource::Open(file, source), noErr);
    EXPECT_TRUE(source->HasAudio());
    EXPECT_NEAR(source->Duration(), 0.5, 0.1);
    const auto items = FirstItems(source->UserData());
    for (OSType t : c.expected) EXPECT_EQ(items.count(t), 1u) << FourCCString(t);
    EXPECT_EQ(items.at(FourCCA9("nam")), "A Title");
    if (items.count(FourCC("trkn"))) {
      EXPECT_EQ(items.at(FourCC("trkn")), std::string("\0\0\0\3\0\x0C\0\0", 8));
    }
    if (items.count(FourCC("disk"))) {
      EXPECT_EQ(items.at(FourCC("disk")), std::string("\0\0\0\1\0\2", 6));
    }
    for (const auto& [type, text] : items) EXPECT_NE(text, "dropped") << "unmapped keys are not carried";
  }
}

TEST_F(Media, RefusesWhatIsNotAnImportableRegularFile) {
  std::unique_ptr<CMediaSource> source;
  EXPECT_EQ(CMediaSource::Open(Path("missing.wav"), source), fnfErr);
  std::ofstream(Path("notes.txt")) << "just some text, not audio at all\n";
  EXPECT_EQ(CMediaSource::Open(Path("notes.txt"), source), kMediaNotImportableErr);
  EXPECT_EQ(CMediaSource::Open(dir.path().toStdString(), source), kMediaNotImportableErr);
  // A FIFO with no writer: opening it would block for ever.
  const std::string fifo = Path("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CMediaSource::Open(fifo, source), kMediaNotImportableErr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(source, nullptr);
  // A picture opens, but has no sound track.
  const std::string png = Make("p.png", "-f lavfi -i color=red:size=8x8", "-frames:v 1");
  ASSERT_EQ(CMediaSource::Open(png, source), noErr);
  EXPECT_FALSE(source->HasAudio());
  CAACExporter exporter;
  bool valid = true;
  EXPECT_EQ(exporter.Validate(*source, valid), noErr);
  EXPECT_FALSE(valid);
}

TEST_F(Media, ExportTakesTheSettingsAtomsOrTheEncodersChoice) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::pair<OSType, std::uint32_t>> atoms;
    const char* channels;
    const char* rate;
    int kbps;  // expected bit rate, 0: not checked
  };
  const Case cases[] = {
      {"all given", Tone(2.0, 44100, 2),
       {{CExportSettings::kBitRate, 64}, {CExportSettings::kSampleRate, 22050u << 16},
        {CExportSettings::kChannels, 1}, {CExportSettings::kQuality, 0x20}},
       "1", "22050", 64},
      {"none: source channels and rate", Tone(2.0, 48000, 2), {}, "2", "48000", 0},
      {"six channels mixed to stereo, 192 kHz becomes 96 kHz", Tone(1.0, 192000, 6),
       {{CExportSettings::kBitRate, 128}, {CExportSettings::kQuality, 0x60}}, "2", "96000", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = Make("src.wav", c.input, "");
    std::unique_ptr<CMediaSource> source;
    ASSERT_EQ(CMediaSource::Open(src, source), noErr);
    CExportSettings settings;
    for (const auto& [type, value] : c.atoms) settings.Insert(type, value);
    CAACExporter exporter;
    exporter.SetSettings(settings);
    std::vector<std::pair<int, std::int32_t>> calls;
    exporter.SetProgressProc([&](CAACExporter::ProgressMessage m, std::int32_t f) {
      calls.emplace_back(m, f);
      return noErr;
    });
    const std::string out = Path("out.m4a");
    ASSERT_EQ(exporter.ConvertToFile(*source, out), noErr);
    EXPECT_EQ(Stream(out, "codec_name"), "aac");
    EXPECT_EQ(Stream(out, "channels"), c.channels);
    EXPECT_EQ(Stream(out, "sample_rate"), c.rate);
    if (c.kbps) {
      EXPECT_NEAR(std::stod(Stream(out, "bit_rate")) / 1000.0, c.kbps, c.kbps * 0.25);
    }
    EXPECT_NEAR(std::stod(Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + out + "'")),
                source->Duration(), 0.1);
    // No tags of the muxer's own (the brands are the file type, not tags), and 32-bit chunk offsets.
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + out +
                    "' | grep -v -e major_brand -e minor_version -e compatible_brands"), "");
    const std::string bytes = Shell("cat '" + out + "' | od -An -c | tr -d ' \\n'");
    EXPECT_NE(bytes.find("stco"), std::string::npos);
    EXPECT_EQ(bytes.find("co64"), std::string::npos);

    // Progress: open, rising updates ending at 1.0, close.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().first, CAACExporter::kProgressOpen);
    EXPECT_EQ(calls.back().first, CAACExporter::kProgressClose);
    EXPECT_EQ(calls[calls.size() - 2], std::make_pair(int(CAACExporter::kProgressUpdate), std::int32_t(0x10000)));
    for (std::size_t i = 2; i + 1 < calls.size(); ++i) EXPECT_GE(calls[i].second, calls[i - 1].second);
    EXPECT_GT(calls.size(), 6u) << "updates come during the encoding, not only at its end";
  }
}

TEST_F(Media, EachQualityGivesADifferentResult) {
  // Pink noise has content across the whole band, where the qualities' coders and bands differ.
  const std::string src = Make("noise.wav", "-f lavfi -i anoisesrc=d=3:c=pink:r=44100:a=0.3 -ac 2", "");
  std::unique_ptr<CMediaSource> source;
  ASSERT_EQ(CMediaSource::Open(src, source), noErr);
  std::map<std::uint32_t, std::string> results;
  for (std::uint32_t quality : {0x20u, 0x40u, 0x60u}) {
    CExportSettings settings;
    settings.Insert(CExportSettings::kBitRate, 128);
    settings.Insert(CExportSettings::kQuality, quality);
    CAACExporter exporter;
    exporter.SetSettings(settings);
    const std::string out = Path("q" + std::to_string(quality) + ".m4a");
    ASSERT_EQ(exporter.ConvertToFile(*source, out), noErr);
    std::ifstream f(out, std::ios::binary);
    results[quality] = std::string(std::istreambuf_iterator<char>(f), {});
    ASSERT_FALSE(results[quality].empty());
    EXPECT_NEAR(exporter.ConvertedSeconds(), 3.0, 0.01);
  }
  EXPECT_NE(results[0x20], results[0x40]);
  EXPECT_NE(results[0x40], results[0x60]);
  EXPECT_NE(results[0x20], results[0x60]);
}

TEST_F(Media, InvalidSettingsAndCancellingLeaveNoFile) {
  const std::string src = Make("src.flac", Tone(3.0), "");
  std::unique_ptr<CMediaSource> source;
  ASSERT_EQ(CMediaSource::Open(src, source), noErr);
  const std::string out = Path("out.m4a");
  for (auto atom : {std::make_pair(CExportSettings::kChannels, 7u), std::make_pair(CExportSettings::kSampleRate, 12345u << 16)}) {
    CAACExporter exporter;
    CExportSettings settings;
    settings.Insert(atom.first, atom.second);
    exporter.SetSettings(settings);
    bool valid = true;
    EXPECT_EQ(exporter.Validate(*source, valid), noErr);
    EXPECT_FALSE(valid);
    EXPECT_EQ(exporter.ConvertToFile(*source, out), kMediaInvalidErr);
    EXPECT_FALSE(std::ifstream(out).good());
  }
  CAACExporter exporter;
  int updates = 0;
  bool closed = false;
  exporter.SetProgressProc([&](CAACExporter::ProgressMessage m, std::int32_t) -> OSStatus {
    if (m == CAACExporter::kProgressClose) closed = true;
    return m == CAACExporter::kProgressUpdate && ++updates == 3 ? userCanceledErr : noErr;
  });
  EXPECT_EQ(exporter.ConvertToFile(*source, out), userCanceledErr);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(std::ifstream(out).good());
  CAACExporter early;
  early.Cancel();  // before the export starts
  EXPECT_EQ(early.ConvertToFile(*source, out), userCanceledErr);
  EXPECT_FALSE(std::ifstream(out).good());
  EXPECT_EQ(early.ConvertToFile(*source, out), noErr);  // the next export is not cancelled
  // A folder that cannot be written.
  EXPECT_NE(CAACExporter().ConvertToFile(*source, "/proc/no-such-place/out.m4a"), noErr);
}

TEST_F(Media, ExportedFileTakesTheSourcesTags) {
  // The whole path of one conversion: import, export, tag insertion; read back with ffprobe.
  const std::string src = Make("song.flac", Tone(1.0, 44100, 2), kTags + " -metadata encoder=SomeTool");
  std::unique_ptr<CMediaSource> source;
  ASSERT_EQ(CMediaSource::Open(src, source), noErr);
  const std::string out = Path("song.m4a");
  ASSERT_EQ(CAACExporter().ConvertToFile(*source, out), noErr);
  const std::string before = Shell("ffmpeg -v error -i '" + out + "' -map 0:a -f md5 -");
  {
    CMPEG4File file(out);
    ASSERT_EQ(file.InsertUserData(&source->UserData()), noErr);
  }
  auto tag = [&](const char* name) {
    return Shell(std::string("ffprobe -v error -show_entries format_tags=") + name + " -of default=nw=1:nk=1 '" + out + "'");
  };
  EXPECT_EQ(tag("title"), "A Title");
  EXPECT_EQ(tag("artist"), "Someone");
  EXPECT_EQ(tag("album"), "Record");
  EXPECT_EQ(tag("album_artist"), "Band");
  EXPECT_EQ(tag("track"), "3/12");
  EXPECT_EQ(tag("disc"), "1/2");
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + out + "' -map 0:a -f md5 -"), before);
}
