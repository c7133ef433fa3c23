// The whole tag path of a conversion (import, export, item insertion) on sources written by
// ffmpeg, mutagen and TagLib, read back by mutagen and TagLib: independent readers of MPEG-4
// items.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "CAACExporter.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "ShellCommand.h"
#include "TagTable.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <algorithm>

// Readable failure messages.
void PrintTo(const QJsonValue& v, std::ostream* os) {
  *os << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}
void PrintTo(const QJsonArray& v, std::ostream* os) { *os << QJsonDocument(v).toJson(QJsonDocument::Compact).toStdString(); }

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Debian's interpreter, which has python3-mutagen (a user's own python may not).
const char* kPython = "/usr/bin/python3";

// Prints the MPEG-4 items of a file as JSON: text and numbers as they are, '----' values as
// text, pictures as [format, hex bytes].
const char* kReadBack = R"PY(
import json, sys
from mutagen.mp4 import MP4
m = MP4(sys.argv[1])
out = {}
for key, value in (m.tags or {}).items():
    if key == 'covr':
        out[key] = [[int(v.imageformat), bytes(v).hex()] for v in value]
    elif key.startswith('----'):
        out[key] = [bytes(v).decode('utf-8') for v in value]
    elif key in ('trkn', 'disk'):
        out[key] = [list(v) for v in value]
    elif isinstance(value, bool):
        out[key] = value
    else:
        out[key] = list(value)
print(json.dumps(out))
)PY";

class TagTable : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string lastResult;  // the file the last Convert made
  std::string Path(const std::string& name) { return dir.path().toStdString() + "/" + name; }
  void Run(const std::string& command) {
    int status = 0;
    const std::string out = Shell(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << out;
  }
  std::string Tone(const std::string& name, const std::string& args, double seconds = 0.3) {
    const std::string out = Path(name);
    Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " " + args + " " +
        Quote(out));
    return out;
  }
  std::string Picture(const std::string& name, const std::string& args = "") {
    const std::string out = Path(name);
    Run("ffmpeg -v error -y -f lavfi -i testsrc=size=24x16 -frames:v 1 " + args + " " + Quote(out));
    return out;
  }
  void Mutagen(const std::string& script) {
    std::ofstream(Path("tag.py")) << "import sys\nfrom mutagen.id3 import ID3, APIC, TBPM, TCMP, TIT1, TIT2, TPE1, TPOS, TRCK, TSO2, TSOA, "
                                     "TSOC, TSOP, TSOT, TXXX, UFID, USLT\nfrom mutagen.flac import FLAC, Picture\n"
                                     "from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm\n"
                                  << script;
    Run(std::string(kPython) + " " + Quote(Path("tag.py")) + " " + Quote(dir.path().toStdString()));
  }
  // Converts a source as the conversion task does and reads the result's items back.
  QJsonObject Convert(const std::string& source) {
    std::unique_ptr<CMediaSource> movie;
    EXPECT_EQ(CMediaSource::Open(source, movie), noErr) << source;
    if (!movie) return {};
    const std::string out = source + ".m4a";
    lastResult = out;
    EXPECT_EQ(CAACExporter().ConvertToFile(*movie, out), noErr) << source;
    CMPEG4File file(out);
    EXPECT_EQ(file.InsertUserData(&movie->UserData()), noErr) << source;
    std::ofstream(Path("read.py")) << kReadBack;
    int status = 0;
    const std::string json = Shell(std::string(kPython) + " " + Quote(Path("read.py")) + " " + Quote(out), &status);
    EXPECT_EQ(status, 0) << json;
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  }
  static std::string Hex(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return hex;
  }
};

// mutagen's name of an item type: the four bytes as Latin-1.
QString ItemKey(OSType type) {
  QString key;
  for (int shift = 24; shift >= 0; shift -= 8) key += QChar(char16_t((type >> shift) & 0xFF));
  return key;
}

std::vector<std::string> Names(const MavTagRule& rule) {
  std::vector<std::string> names;
  std::stringstream in(rule.names);
  for (std::string name; std::getline(in, name, '|');)
    // Prefixes are no field of their own; ffmpeg writes its own "encoder" field in place of ours.
    if (name.back() != '-' && name.back() != ':' && name != "ENCODER") names.push_back(name);
  return names;
}

}  // namespace

// Walks the table: every field name of every row, written by ffmpeg into FLAC files (one file
// per alternative name), arrives where the row says, as mutagen reads it.
TEST_F(TagTable, EveryNameOfEveryRowReachesItsItem) {
  const auto table = MavTagTable();
  std::size_t most = 0;
  for (const MavTagRule& rule : table) most = std::max(most, Names(rule).size());
  ASSERT_GT(most, 1u);
  for (std::size_t alternative = 0; alternative < most; ++alternative) {
    SCOPED_TRACE("names number " + std::to_string(alternative + 1));
    std::string args = "-fflags +bitexact";
    std::map<std::size_t, std::string> written;  // row -> value
    bool trackNumber = false, trackTotal = false, discNumber = false, discTotal = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const auto names = Names(table[i]);
      if (alternative >= names.size()) continue;
      std::string value = "value " + std::to_string(i) + "." + std::to_string(alternative) + " \xC3\xA9";
      switch (table[i].kind) {
        case MavTagKind::kTrackNumber: value = "3"; trackNumber = true; break;
        case MavTagKind::kTrackTotal: value = "12"; trackTotal = true; break;
        case MavTagKind::kDiscNumber: value = "1"; discNumber = true; break;
        case MavTagKind::kDiscTotal: value = "2"; discTotal = true; break;
        case MavTagKind::kTempo: value = "119.6"; break;
        case MavTagKind::kFlag: value = "1"; break;
        default: break;
      }
      written[i] = value;
      args += " -metadata " + Quote(names[alternative] + "=" + value);
    }
    const QJsonObject items = Convert(Tone("walk" + std::to_string(alternative) + ".flac", args));
    std::set<QString> expectedKeys = {ItemKey(FourCCA9("too"))};
    for (const auto& [i, value] : written) {
      const MavTagRule& rule = table[i];
      SCOPED_TRACE(rule.names);
      const QString key = rule.kind == MavTagKind::kFreeform
                              ? QString("----:com.apple.iTunes:") + rule.freeform
                              : ItemKey(rule.type);
      expectedKeys.insert(key);
      ASSERT_TRUE(items.contains(key)) << key.toStdString() << " in " << QJsonDocument(items).toJson().toStdString();
      const QJsonValue got = items[key];
      switch (rule.kind) {
        case MavTagKind::kText:
        case MavTagKind::kFreeform:
          // The source's own value, "encoded by" included (the tool's stamp is '\xA9too').
          EXPECT_EQ(got, QJsonArray{QString::fromStdString(value)});
          break;
        case MavTagKind::kTrackNumber:
        case MavTagKind::kTrackTotal:
          EXPECT_EQ(got, (QJsonArray{QJsonArray{trackNumber ? 3 : 0, trackTotal ? 12 : 0}}));
          break;
        case MavTagKind::kDiscNumber:
        case MavTagKind::kDiscTotal:
          EXPECT_EQ(got, (QJsonArray{QJsonArray{discNumber ? 1 : 0, discTotal ? 2 : 0}}));
          break;
        case MavTagKind::kTempo: EXPECT_EQ(got, QJsonArray{120}); break;
        case MavTagKind::kFlag: EXPECT_EQ(got, QJsonValue(true)); break;
      }
    }
    // Nothing else: no item the source did not have.
    for (const QString& key : items.keys()) EXPECT_TRUE(expectedKeys.count(key)) << key.toStdString();
    // TagLib, the other reader players and taggers use, finds every text under the row's first
    // name (the name TagLib gives the field). It gives '\xA9too' (the tool) the name ENCODEDBY and
    // has no name for a few items taggers write; mutagen found those above.
    const std::set<std::string> notNamedByTagLib = {"ENCODEDBY", "MUSICBRAINZ_DISCID", "ACOUSTID_ID",
                                                    "ENCODERSETTINGS", "ORIGINALDATE", "REPLAYGAIN_TRACK_GAIN",
                                                    "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                                                    "REPLAYGAIN_ALBUM_PEAK"};
    const TagLib::FileRef result((lastResult).c_str(), false);
    ASSERT_FALSE(result.isNull());
    const TagLib::PropertyMap properties = result.file()->properties();
    for (const auto& [i, value] : written) {
      const MavTagRule& rule = table[i];
      if (rule.kind != MavTagKind::kText && rule.kind != MavTagKind::kFreeform) continue;
      const std::string name = Names(rule).front();
      const auto found = properties.find(TagLib::String(name, TagLib::String::UTF8));
      if (notNamedByTagLib.count(name)) continue;
      EXPECT_NE(found, properties.end()) << name << " not read by TagLib";
      if (found != properties.end()) {
        EXPECT_EQ(found->second.toString().to8Bit(true), value) << name;
      }
    }
  }
}

// ID3v2.4 frames as taggers write them (mutagen), lists joined, pictures front first and byte
// for byte; repeated Vorbis fields joined; a picture in another format becomes PNG; an MPEG-4
// source keeps its '----' items and pictures.
TEST_F(TagTable, TaggerWrittenSourcesKeepTheirTagsAndPictures) {
  const std::string png = Picture("front.png"), jpeg = Picture("back.jpg"), bmp = Picture("odd.bmp");
  const std::string mp3 = Tone("id3.mp3", "-c:a libmp3lame"), flac = Tone("vorbis.flac", ""),
                    m4a = Tone("own.m4a", "-c:a aac");
  Mutagen(R"PY(
d = sys.argv[1]
t = ID3()
t.add(TIT2(encoding=3, text=['Song']))
t.add(TPE1(encoding=3, text=['One', 'Two']))
t.add(TRCK(encoding=3, text=['4/9'])); t.add(TPOS(encoding=3, text=['2/3']))
t.add(TBPM(encoding=3, text=['98'])); t.add(TCMP(encoding=3, text=['1']))
for frame, text in [(TSOP, 'sop'), (TSOA, 'soa'), (TSOT, 'sot'), (TSO2, 'so2'), (TSOC, 'soc'), (TIT1, 'group')]:
    t.add(frame(encoding=3, text=[text]))
t.add(USLT(encoding=3, lang='eng', desc='', text='la la\nla'))
t.add(TXXX(encoding=3, desc='MusicBrainz Album Id', text=['album-id']))
t.add(TXXX(encoding=3, desc='MusicBrainz Artist Id', text=['a-1', 'a-2']))
t.add(TXXX(encoding=3, desc='REPLAYGAIN_TRACK_GAIN', text=['-3.20 dB']))
t.add(UFID(owner='http://musicbrainz.org', data=b'recording-id'))
t.add(APIC(encoding=3, mime='image/jpeg', type=4, desc='back', data=open(d + '/back.jpg', 'rb').read()))
t.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=open(d + '/front.png', 'rb').read()))
t.save(d + '/id3.mp3', v2_version=4)
f = FLAC(d + '/vorbis.flac')
f['ARTIST'] = ['One', 'Two']; f['TRACKNUMBER'] = ['5']; f['TOTALTRACKS'] = ['10']; f['DISCNUMBER'] = ['1']
f['DISCTOTAL'] = ['2']; f['COMPILATION'] = ['0']; f['UNSYNCEDLYRICS'] = ['words']
p = Picture(); p.type = 3; p.mime = 'image/bmp'; p.width = 24; p.height = 16; p.data = open(d + '/odd.bmp', 'rb').read()
f.add_picture(p); f.save()
m = MP4(d + '/own.m4a')
m['\xa9nam'] = ['Own']; m['soaa'] = ['sorted']; m['tmpo'] = [77]
m['----:com.apple.iTunes:MusicBrainz Track Id'] = [MP4FreeForm(b'track-id')]
m['----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK'] = [MP4FreeForm(b'0.98')]
m['covr'] = [MP4Cover(open(d + '/back.jpg', 'rb').read(), MP4Cover.FORMAT_JPEG)]
m.save()
)PY");
  // An MP3 whose cover ffmpeg attached.
  const std::string ffmp3 = Path("ffmpeg.mp3");
  Run("ffmpeg -v error -y -i " + Quote(Tone("plain.mp3", "-c:a libmp3lame")) + " -i " + Quote(jpeg) +
      " -map 0 -map 1 -c copy -id3v2_version 3 -disposition:v attached_pic -metadata:s:v comment='Cover (front)' "
      "-metadata artist=Solo " + Quote(ffmp3));

  {
    SCOPED_TRACE("ID3v2.4 by mutagen");
    const QJsonObject items = Convert(mp3);
    EXPECT_EQ(items["\u00A9nam"], QJsonArray{"Song"});
    EXPECT_EQ(items["\u00A9ART"], QJsonArray{"One; Two"});
    EXPECT_EQ(items["trkn"], (QJsonArray{QJsonArray{4, 9}}));
    EXPECT_EQ(items["disk"], (QJsonArray{QJsonArray{2, 3}}));
    EXPECT_EQ(items["tmpo"], QJsonArray{98});
    EXPECT_EQ(items["cpil"], QJsonValue(true));
    EXPECT_EQ(items["soar"], QJsonArray{"sop"});
    EXPECT_EQ(items["soal"], QJsonArray{"soa"});
    EXPECT_EQ(items["sonm"], QJsonArray{"sot"});
    EXPECT_EQ(items["soaa"], QJsonArray{"so2"});
    EXPECT_EQ(items["soco"], QJsonArray{"soc"});
    EXPECT_EQ(items["\u00A9grp"], QJsonArray{"group"});
    EXPECT_EQ(items["\u00A9lyr"], QJsonArray{"la la\nla"});
    EXPECT_EQ(items["----:com.apple.iTunes:MusicBrainz Album Id"], QJsonArray{"album-id"});
    EXPECT_EQ(items["----:com.apple.iTunes:MusicBrainz Artist Id"], QJsonArray{"a-1; a-2"});
    EXPECT_EQ(items["----:com.apple.iTunes:MusicBrainz Track Id"], QJsonArray{"recording-id"});
    EXPECT_EQ(items["----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN"], QJsonArray{"-3.20 dB"});
    // Front cover first although the file holds it second; both byte for byte with their class.
    EXPECT_EQ(items["covr"], (QJsonArray{QJsonArray{int(kMavDataPNG), QString::fromStdString(Hex(png))},
                                         QJsonArray{int(kMavDataJPEG), QString::fromStdString(Hex(jpeg))}}));
  }
  {
    SCOPED_TRACE("Vorbis comments by mutagen");
    const QJsonObject items = Convert(flac);
    EXPECT_EQ(items["\u00A9ART"], QJsonArray{"One; Two"});
    EXPECT_EQ(items["trkn"], (QJsonArray{QJsonArray{5, 10}}));
    EXPECT_EQ(items["disk"], (QJsonArray{QJsonArray{1, 2}}));
    EXPECT_EQ(items["cpil"], QJsonValue(false));
    EXPECT_EQ(items["\u00A9lyr"], QJsonArray{"words"});
    ASSERT_EQ(items["covr"].toArray().size(), 1);
    const QJsonArray cover = items["covr"].toArray()[0].toArray();
    EXPECT_EQ(cover[0], int(kMavDataPNG));
    // A PNG of the picture's size: signature, IHDR, width 24, height 16.
    EXPECT_EQ(cover[1].toString().left(48), "89504e470d0a1a0a0000000d49484452" "00000018" "00000010");
  }
  {
    SCOPED_TRACE("MPEG-4 by mutagen");
    const QJsonObject items = Convert(m4a);
    EXPECT_EQ(items["\u00A9nam"], QJsonArray{"Own"});
    EXPECT_EQ(items["soaa"], QJsonArray{"sorted"});
    EXPECT_EQ(items["tmpo"], QJsonArray{77});
    EXPECT_EQ(items["----:com.apple.iTunes:MusicBrainz Track Id"], QJsonArray{"track-id"});
    EXPECT_EQ(items["----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK"], QJsonArray{"0.98"});
    EXPECT_EQ(items["covr"], (QJsonArray{QJsonArray{int(kMavDataJPEG), QString::fromStdString(Hex(jpeg))}}));
  }
  {
    SCOPED_TRACE("ID3v2.3 and a cover attached by ffmpeg");
    const QJsonObject items = Convert(ffmp3);
    EXPECT_EQ(items["\u00A9ART"], QJsonArray{"Solo"});
    EXPECT_EQ(items["covr"], (QJsonArray{QJsonArray{int(kMavDataJPEG), QString::fromStdString(Hex(jpeg))}}));
  }
}

// An MP3 with three tags, as taggers leave them: ID3v2 with the title, an ID3v1 tag that alone has
// the album, an APE tag that alone has the ReplayGain. Each field arrives; where two tags have
// the same field, ID3v2's (the richer) wins over ID3v1's cut-off text.
TEST_F(TagTable, FieldsOfEveryTagOfAFileArrive) {
  const std::string mp3 = Tone("three.mp3", "-c:a libmp3lame");
  Mutagen(R"PY(
from mutagen.apev2 import APEv2
d = sys.argv[1]
p = d + '/three.mp3'
t = ID3()
t.add(TIT2(encoding=3, text=['A Title Longer Than Thirty Characters Here']))
t.add(TPE1(encoding=3, text=['Artist']))
t.save(p, v1=0, v2_version=4)
a = APEv2()
a['REPLAYGAIN_TRACK_GAIN'] = '-6.50 dB'
a.save(p)
# The ID3v1 tag comes last, after the APE tag.
def field(text, n): return text.encode('latin-1')[:n].ljust(n, b'\0')
with open(p, 'ab') as f:
    f.write(b'TAG' + field('A Title Longer Than Thirty Characters Here', 30) + field('Artist', 30) +
            field('Only In Version One', 30) + b'2001' + field('', 30) + bytes([255]))
)PY");
  const QJsonObject items = Convert(mp3);
  EXPECT_EQ(items["\u00A9nam"], QJsonArray{"A Title Longer Than Thirty Characters Here"});
  EXPECT_EQ(items["\u00A9ART"], QJsonArray{"Artist"});
  EXPECT_EQ(items["\u00A9alb"], QJsonArray{"Only In Version One"});
  EXPECT_EQ(items["----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN"], QJsonArray{"-6.50 dB"});
}

// Very short sources with a cover still convert, and keep it.
TEST_F(TagTable, ShortSourcesWithACoverConvert) {
  const std::string png = Picture("cover.png");
  for (double seconds : {0.01, 0.05}) {
    SCOPED_TRACE(seconds);
    const std::string name = "short" + std::to_string(int(seconds * 1000)) + ".mp3";
    const std::string mp3 = Tone(name, "-c:a libmp3lame", seconds);
    Mutagen("d = sys.argv[1]\nt = ID3()\nt.add(APIC(encoding=3, mime='image/png', type=3, desc='', data=open(d + "
            "'/cover.png', 'rb').read()))\nt.save(d + '/" + name + "', v2_version=3)\n");
    const QJsonObject items = Convert(mp3);
    EXPECT_EQ(items["covr"], (QJsonArray{QJsonArray{int(kMavDataPNG), QString::fromStdString(Hex(png))}}));
  }
}

namespace {
// The picture classes and sizes TagLib reads back from a result's 'covr' items.
std::vector<std::pair<int, std::string>> TagLibCovers(const std::string& file) {
  std::vector<std::pair<int, std::string>> covers;
  TagLib::MP4::File mp4(file.c_str(), false);
  if (!mp4.isValid() || !mp4.hasMP4Tag()) return covers;
  for (const TagLib::MP4::CoverArt& art : mp4.tag()->item("covr").toCoverArtList())
    covers.emplace_back(int(art.format()), std::string(art.data().data(), art.data().size()));
  return covers;
}

// Whether hex is a PNG of the test picture's size (24 x 16): signature, IHDR, width, height.
bool IsTestPNG(const QJsonValue& hex) {
  return hex.toString().left(48) == "89504e470d0a1a0a0000000d49484452" "00000018" "00000010";
}
}  // namespace

// Pictures are taken from TagLib, which reads them whatever their declared type: a WebP cover
// and a BMP declared as image/x-ms-bmp (types FFmpeg drops) arrive, converted to PNG (MPEG-4's
// 'covr' knows JPEG, PNG, BMP and GIF, and players show JPEG and PNG); sources written by
// mutagen and by TagLib, read back by mutagen and TagLib. A picture that cannot be read is
// told, not dropped unsaid.
TEST_F(TagTable, EveryPictureTagLibReadsArrives) {
  const std::string webp = Picture("c.webp"), bmp = Picture("c.bmp");
  Tone("webp.mp3", "-c:a libmp3lame");
  Tone("bmp.mp3", "-c:a libmp3lame");
  Tone("webp.flac", "");
  Tone("broken.mp3", "-c:a libmp3lame");
  const std::string wav = Tone("taglib.wav", "");
  Mutagen(R"PY(
d = sys.argv[1]
for name, mime, pic in [('webp.mp3', 'image/webp', 'c.webp'), ('bmp.mp3', 'image/x-ms-bmp', 'c.bmp')]:
    t = ID3(); t.add(TIT2(encoding=3, text=[name]))
    t.add(APIC(encoding=3, mime=mime, type=3, desc='', data=open(d + '/' + pic, 'rb').read()))
    t.save(d + '/' + name, v2_version=3)
f = FLAC(d + '/webp.flac')
p = Picture(); p.type = 3; p.mime = 'image/webp'; p.width = 24; p.height = 16; p.data = open(d + '/c.webp', 'rb').read()
f.add_picture(p); f.save()
t = ID3(); t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=b'\xff\x00 not a picture at all'))
t.save(d + '/broken.mp3', v2_version=4)
)PY");
  {
    // An ID3 chunk in a WAVE file, written by TagLib: a WebP back cover.
    TagLib::RIFF::WAV::File file(wav.c_str(), false);
    ASSERT_TRUE(file.isValid());
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/webp");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
    std::ifstream in(webp, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    frame->setPicture(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
    file.ID3v2Tag()->addFrame(frame);
    ASSERT_TRUE(file.save());
  }
  for (const std::string name : {"webp.mp3", "bmp.mp3", "webp.flac", "taglib.wav"}) {
    SCOPED_TRACE(name);
    const QJsonObject items = Convert(Path(name));
    ASSERT_EQ(items["covr"].toArray().size(), 1) << QJsonDocument(items).toJson().toStdString();
    const QJsonArray cover = items["covr"].toArray()[0].toArray();
    EXPECT_EQ(cover[0], int(kMavDataPNG));
    EXPECT_TRUE(IsTestPNG(cover[1])) << cover[1].toString().left(48).toStdString();
    const auto covers = TagLibCovers(lastResult);
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers[0].first, int(TagLib::MP4::CoverArt::PNG));
  }
  std::unique_ptr<CMediaSource> broken;
  ASSERT_EQ(CMediaSource::Open(Path("broken.mp3"), broken), noErr);
  const std::vector<OSType> types = broken->UserData().Types();
  EXPECT_EQ(std::find(types.begin(), types.end(), FourCC("covr")), types.end());
  const auto& told = broken->UncarriedTags();
  EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const auto& t) {
    return t.first == "PICTURE" && t.second.find("image/jpeg of 23 bytes") != std::string::npos;
  }));
}

// Fields a tagger split or kept where TagLib has no name for them: an ID3v2.2 year with its day
// and month in TDA (hand-made: no tagger here writes ID3v2.2) and ID3v2.3's TYER with TDAT
// (mutagen) give the whole date; a WMA file's second author and compilation flag (mutagen)
// arrive. Where an MP3's APE tag has a richer value than its ID3v2 tag, the richer wins; where
// they disagree otherwise, the ID3v2 value is kept and the other told in the dump, as is a
// frame no item takes. Read back by mutagen and TagLib.
TEST_F(TagTable, SplitAndUnnamedFieldsArriveOrAreTold) {
  const std::string mp3 = Tone("plain.mp3", "-c:a libmp3lame");
  Tone("v23.mp3", "-c:a libmp3lame");
  Tone("two.mp3", "-c:a libmp3lame");
  Tone("tags.wma", "-c:a wmav2");
  // ID3v2.2: header, then TT2, TYE and TDA frames (3-byte ids and sizes), then the audio.
  {
    std::ifstream in(mp3, std::ios::binary);
    std::string audio((std::istreambuf_iterator<char>(in)), {});
    if (audio.compare(0, 3, "ID3") == 0)
      audio.erase(0, 10 + ((audio[6] & 0x7F) << 21 | (audio[7] & 0x7F) << 14 | (audio[8] & 0x7F) << 7 | (audio[9] & 0x7F)));
    auto frame = [](const std::string& id, const std::string& text) {
      const std::size_t n = text.size() + 1;
      return id + std::string{char(n >> 16), char(n >> 8), char(n)} + std::string(1, '\0') + text;
    };
    const std::string frames = frame("TT2", "Old") + frame("TYE", "2010") + frame("TDA", "0304");
    const std::size_t n = frames.size();
    std::ofstream(Path("v22.mp3"), std::ios::binary)
        << std::string("ID3\x02\x00\x00", 6) << char(n >> 21 & 0x7F) << char(n >> 14 & 0x7F) << char(n >> 7 & 0x7F)
        << char(n & 0x7F) << frames << audio;
  }
  Mutagen(R"PY(
from mutagen.id3 import TDRC, TALB, POPM
from mutagen.apev2 import APEv2
from mutagen.asf import ASF, ASFBoolAttribute
d = sys.argv[1]
t = ID3(); t.add(TIT2(encoding=3, text=['Three'])); t.add(TDRC(encoding=3, text=['2010-04-03']))
t.save(d + '/v23.mp3', v2_version=3)
t = ID3(); t.add(TDRC(encoding=3, text=['2010'])); t.add(TALB(encoding=3, text=['Album A']))
t.add(POPM(email='someone@example.org', rating=196, count=3))
t.save(d + '/two.mp3', v2_version=4)
a = APEv2(); a['Year'] = '2010-04-03'; a['Album'] = 'Album B'; a.save(d + '/two.mp3')
w = ASF(d + '/tags.wma'); w['Title'] = ['W']; w['Author'] = ['First', 'Second']
w['WM/IsCompilation'] = [ASFBoolAttribute(True)]; w.save()
)PY");
  struct Case {
    const char* file;
    const char* key;       // the item, as mutagen names it
    QJsonValue expected;   // as mutagen reads it
    const char* property;  // the same field, as TagLib names it
    const char* taglib;    // its value, as TagLib reads it
  };
  const Case cases[] = {
      {"v22.mp3", "\u00A9day", QJsonArray{"2010-04-03"}, "DATE", "2010-04-03"},
      {"v23.mp3", "\u00A9day", QJsonArray{"2010-04-03"}, "DATE", "2010-04-03"},
      {"two.mp3", "\u00A9day", QJsonArray{"2010-04-03"}, "DATE", "2010-04-03"},
      {"two.mp3", "\u00A9alb", QJsonArray{"Album A"}, "ALBUM", "Album A"},
      {"tags.wma", "\u00A9ART", QJsonArray{"First; Second"}, "ARTIST", "First; Second"},
      {"tags.wma", "cpil", QJsonValue(true), "COMPILATION", "1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + k.property);
    const QJsonObject items = Convert(Path(k.file));
    EXPECT_EQ(items[QString(k.key)], k.expected) << QJsonDocument(items).toJson().toStdString();
    const TagLib::FileRef result(lastResult.c_str(), false);
    ASSERT_FALSE(result.isNull());
    const TagLib::PropertyMap properties = result.file()->properties();
    ASSERT_TRUE(properties.contains(k.property));
    EXPECT_EQ(properties[k.property].toString("; ").to8Bit(true), k.taglib);
  }
  // What is not carried is told: the APE tag's other album, the rating frame.
  std::unique_ptr<CMediaSource> two;
  ASSERT_EQ(CMediaSource::Open(Path("two.mp3"), two), noErr);
  const auto& told = two->UncarriedTags();
  const auto has = [&told](const std::string& name, const std::string& part) {
    return std::any_of(told.begin(), told.end(), [&](const auto& t) {
      return t.first == name && t.second.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("ALBUM (APE tag)", "Album B"));
  EXPECT_TRUE(has("POPM", "someone@example.org"));
}
