#!/usr/bin/env bash
# A corpus of real tagged files, written by several taggers (ffmpeg, mutagen and its mid3v2,
# sox, and kid3-cli, which writes through TagLib, when it is installed), each given a tempo by
# the tempo tag writer. Nothing but the tempo may change: the chunks, frames, metadata blocks
# and comment fields outside the tempo are compared byte for byte by an independent parser
# (tag_blocks.py), the tags as mutagen reads them, and the audio as ffmpeg decodes it.
# Usage: tempo_corpus_test.sh PW_STORE_FILE
set -uo pipefail
STORE=$1
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
W=$(mktemp -d /tmp/pw-corpus.XXXXXX)
trap 'rm -rf "$W"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

META=(-metadata title="Song of Test" -metadata artist="piman, jzig" -metadata album=Record -metadata genre=Dub
      -metadata track=3/9 -metadata date="2003-01-30" -metadata comment="first, second")
ff() {  # ff NAME OPTIONS...: a 0.5 s tone tagged by ffmpeg
  local name=$1; shift
  ffmpeg -v error -f lavfi -i "sine=f=330:d=0.5" "$@" "$W/$name" || bad "ffmpeg could not make $name"
}
plain() { ffmpeg -v error -f lavfi -i "sine=f=440:d=0.5" "$@"; }

# ffmpeg
ff ff-v23.mp3 "${META[@]}" -id3v2_version 3
ff ff-v24.mp3 "${META[@]}" -id3v2_version 4
ff ff.flac "${META[@]}"
ff ff.ogg "${META[@]}" -c:a libvorbis
ff ff.opus "${META[@]}" -c:a libopus
ff ff-speex.spx "${META[@]}" -c:a libspeex -ar 16000
ff ff-flac.oga "${META[@]}" -c:a flac
ff ff.m4a "${META[@]}" -c:a aac
ff ff-alac.m4a "${META[@]}" -c:a alac
ff ff-faststart.m4a "${META[@]}" -c:a aac -movflags +faststart
ff ff.wav "${META[@]}"
ff ff-id3.aiff "${META[@]}" -write_id3v2 1
ff ff.tta "${META[@]}"

# mutagen and mid3v2
plain "$W/mg-v24.mp3"
mid3v2 -t "Mid Title" -a "Mid Artist" -A "Mid Album" -y 1999 -g Rock -T 4/12 -c "note:A comment:eng" \
  --TXXX "Mood:calm" --USLT "lyr:la la:eng" "$W/mg-v24.mp3" >/dev/null || bad "mid3v2 failed"
plain "$W/mg-v23.mp3"
plain "$W/mg.flac"
plain -c:a libvorbis "$W/mg.ogg"
plain -c:a aac "$W/mg.m4a"
plain "$W/mg.wav"
plain "$W/mg.aiff"
"$PY" - "$W" <<'PY' || bad "mutagen could not tag the files"
import sys
from mutagen import id3, flac, oggvorbis, mp4, wave, aiff
w = sys.argv[1]
png = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8
t = id3.ID3()
t.add(id3.TIT2(encoding=1, text="\u00c9t\u00e9"))
t.add(id3.TPE1(encoding=1, text=["One", "Two"]))
t.add(id3.COMM(encoding=0, lang="eng", desc="", text="plain"))
t.add(id3.APIC(encoding=0, mime="image/png", type=3, desc="front", data=png))
t.add(id3.TXXX(encoding=1, desc="replaygain_track_gain", text="-6.2 dB"))
t.add(id3.RVA2(desc="track", channel=1, gain=-6.2, peak=0.9))
t.add(id3.PRIV(owner="example.org", data=b"\x00\x01\x02"))
t.add(id3.POPM(email="me@example.org", rating=196, count=3))
t.save(w + "/mg-v23.mp3", v2_version=3)
f = flac.FLAC(w + "/mg.flac")
f["title"] = "lower-case keys"
f["ARTIST"] = ["A", "B"]
f["replaygain_track_gain"] = "-3.1 dB"
pic = flac.Picture(); pic.type = 3; pic.mime = "image/png"; pic.data = png
f.add_picture(pic)
f.save()
f = oggvorbis.OggVorbis(w + "/mg.ogg")
f["title"] = "Ogg"; f["artist"] = ["X", "Y"]; f["bpm"] = "88"
f.save()
f = mp4.MP4(w + "/mg.m4a")
f["\xa9nam"] = "MP4"; f["\xa9ART"] = "Artist"; f["trkn"] = [(2, 10)]; f["disk"] = [(1, 2)]
f["covr"] = [mp4.MP4Cover(png, imageformat=mp4.MP4Cover.FORMAT_PNG)]
f["----:com.apple.iTunes:MOOD"] = [b"calm"]
f["tmpo"] = [70]
f.save()
for name, cls in (("mg.wav", wave.WAVE), ("mg.aiff", aiff.AIFF)):
    f = cls(w + "/" + name)
    f.add_tags()
    f.tags.add(id3.TIT2(encoding=3, text="Chunk"))
    f.tags.add(id3.TBPM(encoding=0, text="91"))
    f.save(v2_version=3)
PY

# sox
sox -n --comment "Title=Sox Song" --add-comment "Artist=Sox" -r 44100 -c 2 "$W/sox.flac" synth 0.5 sine 300 || bad "sox flac"
sox -n --comment "Title=Sox Ogg" -r 44100 "$W/sox.ogg" synth 0.5 sine 300 || bad "sox ogg"
sox -n -r 44100 -b 16 "$W/sox-untagged.wav" synth 0.5 sine 300 || bad "sox wav"
sox -n -r 44100 -b 16 "$W/sox-untagged.aiff" synth 0.5 sine 300 || bad "sox aiff"

# kid3-cli (TagLib)
if command -v kid3-cli >/dev/null; then
  for ext in mp3 flac m4a ogg; do
    plain "$W/kid3.$ext"
    kid3-cli -c "set title 'Kid Title'" -c "set artist 'Kid Artist'" -c "set album 'Kid Album'" \
      -c "set comment 'Kid comment'" "$W/kid3.$ext" >/dev/null 2>&1 || bad "kid3-cli could not tag kid3.$ext"
  done
else
  echo "kid3-cli is not installed: no files tagged through TagLib" >&2
fi

audio_md5() { ffmpeg -v error -i "$1" -map 0:a -c copy -f md5 - 2>/dev/null; }
count=0
for f in "$W"/*; do
  name=$(basename "$f")
  "$PY" "$HERE/tag_blocks.py" "$f" >"$W/.before" 2>&1 || { bad "$name: tag_blocks.py: $(tail -1 "$W/.before")"; continue; }
  md5=$(audio_md5 "$f")
  out=$("$STORE" 123 "$f" 2>&1) || { bad "$out"; continue; }
  "$PY" "$HERE/tag_blocks.py" "$f" >"$W/.after" 2>&1
  # Only the tempo changes; a file without an ID3 tag may gain one, its frames taken from the
  # file's other tag.
  lost=$(grep -avxF -f "$W/.after" "$W/.before" | grep -avE '^(mutagen-)?tempo ')
  added=$(grep -avxF -f "$W/.before" "$W/.after" | grep -avE '^(mutagen-)?tempo ')
  if ! grep -aqE '^(chunk-)?id3-version' "$W/.before"; then
    added=$(echo "$added" | grep -avE '^((chunk-)?id3-version 4\.0 00|(chunk-)?frame (T[A-Z0-9]+|COMM) |tag (T[A-Z0-9]+|COMM)[: ])')
  fi
  [ -z "$lost" ] || bad "$name: lost or changed: $lost"
  [ -z "$added" ] || bad "$name: added: $added"
  grep -aqE '^mutagen-tempo .*\b123\b' "$W/.after" || bad "$name: mutagen reads no tempo 123: $(grep tempo "$W/.after")"
  [ "$(audio_md5 "$f")" = "$md5" ] || bad "$name: the audio changed"
  count=$((count + 1))
done
left=$(find "$W" -name '.pw-*' | wc -l)
[ "$left" -eq 0 ] || bad "$left hidden copies left"
[ $fail -eq 0 ] && echo "PASS: tempo corpus ($count files, only the tempo changed)"
exit $fail
