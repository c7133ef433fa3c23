#!/usr/bin/env bash
# Makes the seeds of mav_source_fuzz: tiny sources with the tags and pictures the reader treats
# specially (ID3v2.2 with TDA, WebP and BMP pictures, an MP3 with three tags, WMA attributes,
# a FLAC picture) and two bare pictures. Needs ffmpeg and python3-mutagen.
set -euo pipefail
OUT=$(cd "$(dirname "$0")" && pwd)/seeds
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$OUT"
tone() { ffmpeg -v error -y -f lavfi -i sine=duration=0.05 "${@:2}" "$T/$1"; }
ffmpeg -v error -y -f lavfi -i testsrc=size=8x8 -frames:v 1 "$OUT/picture.webp"
ffmpeg -v error -y -f lavfi -i testsrc=size=8x8 -frames:v 1 "$OUT/picture.bmp"
tone a.mp3 -c:a libmp3lame
tone a.flac
tone a.wma -c:a wmav2
/usr/bin/python3 - "$T" "$OUT" <<'PY'
import shutil, struct, sys
from mutagen.id3 import ID3, APIC, TIT2, TDRC, TALB, POPM
from mutagen.apev2 import APEv2
from mutagen.asf import ASF, ASFBoolAttribute
from mutagen.flac import FLAC, Picture
t, out = sys.argv[1], sys.argv[2]
audio = open(t + '/a.mp3', 'rb').read()
if audio[:3] == b'ID3':
    audio = audio[10 + (audio[6] << 21 | audio[7] << 14 | audio[8] << 7 | audio[9]):]
def frame(fid, text):
    data = b'\0' + text.encode('latin-1')
    return fid.encode() + struct.pack('>I', len(data))[1:] + data
frames = frame('TT2', 'Old') + frame('TYE', '2010') + frame('TDA', '0304')
n = len(frames)
open(out + '/id3v22-tda.mp3', 'wb').write(b'ID3\2\0\0' + bytes([n >> 21 & 127, n >> 14 & 127, n >> 7 & 127, n & 127]) + frames + audio)
open(t + '/plain.mp3', 'wb').write(audio)
for name, mime, pic in [('apic-webp.mp3', 'image/webp', 'picture.webp'), ('apic-x-ms-bmp.mp3', 'image/x-ms-bmp', 'picture.bmp')]:
    shutil.copy(t + '/plain.mp3', out + '/' + name)
    i = ID3(); i.add(APIC(encoding=3, mime=mime, type=3, desc='', data=open(out + '/' + pic, 'rb').read()))
    i.save(out + '/' + name, v2_version=3)
p = out + '/three-tags.mp3'
shutil.copy(t + '/plain.mp3', p)
i = ID3(); i.add(TDRC(encoding=3, text=['2010'])); i.add(TALB(encoding=3, text=['A']))
i.add(POPM(email='a@b', rating=1, count=1)); i.save(p, v2_version=4)
a = APEv2(); a['Year'] = '2010-04-03'; a['Album'] = 'B'; a.save(p)
with open(p, 'ab') as f:
    f.write(b'TAG' + b'T'.ljust(30, b'\0') + b'A'.ljust(30, b'\0') + b'C'.ljust(30, b'\0') + b'2001' + bytes(30) + b'\xff')
shutil.copy(t + '/a.wma', out + '/attributes.wma')
w = ASF(out + '/attributes.wma'); w['Author'] = ['One', 'Two']; w['WM/IsCompilation'] = [ASFBoolAttribute(True)]; w.save()
shutil.copy(t + '/a.flac', out + '/picture.flac')
f = FLAC(out + '/picture.flac')
pic = Picture(); pic.type = 3; pic.mime = 'image/webp'; pic.data = open(out + '/picture.webp', 'rb').read()
f.add_picture(pic); f.save()
PY
ls -l "$OUT"
