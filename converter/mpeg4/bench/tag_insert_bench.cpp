// bench/run tag-insert: inserting a typical source's tags into a 200 MB MPEG-4 file whose media
// data follow 'moov' (so the whole tail moves), against "cp --reflink=never" of the same file on
// the same file system, both with a warm cache, in the same run. Prints "tag-insert ratio R".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "CMPEG4File.h"

namespace {

int Sh(const std::string& command) {
  const int rc = std::system(command.c_str());
  if (rc != 0) std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
  return rc;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = argc > 1 ? argv[1] : ".";
  const std::string source = work + "/tag-insert-source.m4a";
  const std::string big = work + "/tag-insert-200mb.m4a";
  struct stat st {};
  if (::stat(big.c_str(), &st) != 0 || st.st_size < 190'000'000) {
    // One minute of AAC at 320 kbit/s, repeated without re-encoding to about 200 MB, then
    // rewritten with 'moov' first.
    std::fprintf(stderr, "preparing %s\n", big.c_str());
    if (Sh("ffmpeg -v error -y -f lavfi -i anoisesrc=duration=60:sample_rate=48000 -ac 2 -c:a aac -b:a 320k '" +
           source + "'") ||
        Sh("ffmpeg -v error -y -stream_loop 108 -i '" + source + "' -c copy -fflags +bitexact -map_metadata -1 "
           "-movflags +faststart '" + big + "'"))
      return 1;
    ::stat(big.c_str(), &st);
  }
  std::fprintf(stderr, "file: %.1f MB\n", double(st.st_size) / 1e6);

  UserDataRecord tags;  // a typical source's tags
  tags.Add(FourCCA9("nam"), "Concerto for Two Violins in D minor, BWV 1043: I. Vivace");
  tags.Add(FourCCA9("ART"), "Academy of St Martin in the Fields");
  tags.Add(FourCCA9("alb"), "Violin Concertos");
  tags.Add(FourCCA9("day"), "1998");
  tags.Add(FourCCA9("gen"), "Classical");
  tags.Add(FourCCA9("wrt"), "Johann Sebastian Bach");
  tags.Add(FourCCA9("cmt"), "Ripped from CD");
  tags.Add(FourCCA9("enc"), "LAME 3.100");
  tags.Add(FourCC("trkn"), std::string("\0\0\0\1\0\x0C\0\0", 8));

  const std::string target = work + "/tag-insert-target.m4a";
  const std::string copy = work + "/tag-insert-copy.m4a";
  std::vector<double> ours, cp;
  for (int round = 0; round < 5; ++round) {
    // Untimed set-up: a fresh file to edit, everything in the page cache and written back.
    if (Sh("cp --reflink=never '" + big + "' '" + target + "' && rm -f '" + copy + "' && cat '" + big + "' '" +
           target + "' > /dev/null && sync"))
      return 1;
    auto t0 = std::chrono::steady_clock::now();
    {
      CMPEG4File file(target);
      if (OSStatus err = file.InsertUserData(&tags)) {
        std::fprintf(stderr, "InsertUserData: %d\n", int(err));
        return 1;
      }
    }
    ours.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    Sh("sync");
    t0 = std::chrono::steady_clock::now();
    if (Sh("cp --reflink=never '" + big + "' '" + copy + "'")) return 1;
    cp.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    std::fprintf(stderr, "round %d: insert %.3f s, cp %.3f s\n", round + 1, ours.back(), cp.back());
  }
  std::remove(target.c_str());
  std::remove(copy.c_str());
  std::printf("tag-insert ratio %.2f\n", Median(ours) / Median(cp));
  return 0;
}
