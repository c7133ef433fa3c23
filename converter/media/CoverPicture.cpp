#include "CoverPicture.h"

#include <cstring>
#include <vector>

#include "FFmpegHandles.h"
#include "TagTable.h"
#include "UserDataRecord.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct Scaler {
  SwsContext* ctx = nullptr;
  ~Scaler() { sws_freeContext(ctx); }
};

bool StartsWith(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t n) {
  return size >= n && std::memcmp(bytes, magic, n) == 0;
}

// Decodes one picture and encodes it as PNG (RGBA when it has transparency, RGB otherwise).
bool ConvertToPNG(int codecId, const std::uint8_t* bytes, std::size_t size, std::string& out) {
  const AVCodec* decoder = avcodec_find_decoder(AVCodecID(codecId));
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!decoder || !encoder || size == 0 || size > 64u * 1024 * 1024) return false;
  MavCodecContext dec;
  if (!(dec.ctx = avcodec_alloc_context3(decoder))) return false;
  // A picture's header may claim any size: the decoder refuses one beyond 8192 x 8192 before it
  // allocates (a cover is far smaller).
  dec.ctx->max_pixels = 8192 * 8192;
  if (avcodec_open2(dec.ctx, decoder, nullptr) < 0) return false;
  MavPacket packet;
  MavFrame picture;
  if (!packet.p || !picture.f || av_new_packet(packet.p, int(size)) < 0) return false;
  std::memcpy(packet.p->data, bytes, size);
  if (avcodec_send_packet(dec.ctx, packet.p) < 0) return false;
  avcodec_send_packet(dec.ctx, nullptr);
  if (avcodec_receive_frame(dec.ctx, picture.f) < 0) return false;
  const int width = picture.f->width, height = picture.f->height;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;

  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(picture.f->format));
  const AVPixelFormat target = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  MavFrame rgb;
  rgb.f->format = target;
  rgb.f->width = width;
  rgb.f->height = height;
  if (av_frame_get_buffer(rgb.f, 0) < 0) return false;
  Scaler scaler;
  scaler.ctx = sws_getContext(width, height, AVPixelFormat(picture.f->format), width, height, target,
                              SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler.ctx) return false;
  if (sws_scale(scaler.ctx, picture.f->data, picture.f->linesize, 0, height, rgb.f->data, rgb.f->linesize) != height)
    return false;

  MavCodecContext enc;
  if (!(enc.ctx = avcodec_alloc_context3(encoder))) return false;
  enc.ctx->width = width;
  enc.ctx->height = height;
  enc.ctx->pix_fmt = target;
  enc.ctx->time_base = AVRational{1, 25};
  enc.ctx->flags |= AV_CODEC_FLAG_BITEXACT;
  if (avcodec_open2(enc.ctx, encoder, nullptr) < 0) return false;
  if (avcodec_send_frame(enc.ctx, rgb.f) < 0) return false;
  avcodec_send_frame(enc.ctx, nullptr);
  MavPacket encoded;
  if (avcodec_receive_packet(enc.ctx, encoded.p) < 0) return false;
  out.assign(reinterpret_cast<const char*>(encoded.p->data), std::size_t(encoded.p->size));
  return true;
}

// The codec a picture's signature names (AV_CODEC_ID_NONE when none of these).
AVCodecID CodecOfSignature(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return AV_CODEC_ID_WEBP;
  if (StartsWith(bytes, size, "BM", 2)) return AV_CODEC_ID_BMP;
  if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) return AV_CODEC_ID_GIF;
  if (StartsWith(bytes, size, "II*\0", 4) || StartsWith(bytes, size, "MM\0*", 4)) return AV_CODEC_ID_TIFF;
  return AV_CODEC_ID_NONE;
}

}  // namespace

bool MavCoverData(int codecId, const std::uint8_t* bytes, std::size_t size, std::string& outData,
                  std::uint32_t& outClass) {
  if (!bytes || size == 0) return false;
  // The bytes decide, not the declared type: a picture labelled PNG that is a JPEG stays JPEG.
  if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) {
    outData.assign(reinterpret_cast<const char*>(bytes), size);
    outClass = kMavDataJPEG;
    return true;
  }
  if (StartsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8)) {
    outData.assign(reinterpret_cast<const char*>(bytes), size);
    outClass = kMavDataPNG;
    return true;
  }
  const AVCodecID bySignature = CodecOfSignature(bytes, size);
  if (bySignature != AV_CODEC_ID_NONE) codecId = bySignature;
  if (codecId == AV_CODEC_ID_NONE || !ConvertToPNG(codecId, bytes, size, outData)) return false;
  outClass = kMavDataPNG;
  return true;
}

std::vector<MavSourcePicture> MavAttachedPictures(const AVFormatContext* context) {
  std::vector<MavSourcePicture> pictures;
  if (!context) return pictures;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* s = context->streams[i];
    if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0) continue;
    const AVDictionaryEntry* comment = av_dict_get(s->metadata, "comment", nullptr, 0);
    MavSourcePicture p;
    p.data.assign(reinterpret_cast<const char*>(s->attached_pic.data), std::size_t(s->attached_pic.size));
    const AVCodecDescriptor* codec = avcodec_descriptor_get(s->codecpar->codec_id);
    if (codec && codec->mime_types && codec->mime_types[0]) p.mime = codec->mime_types[0];
    p.front = comment && std::strcmp(comment->value, "Cover (front)") == 0;
    p.codecId = s->codecpar->codec_id;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

void MavAddCoverPictures(const std::vector<MavSourcePicture>& pictures, UserDataRecord& record,
                         std::vector<std::pair<std::string, std::string>>& notCarried) {
  std::vector<const MavSourcePicture*> ordered;
  for (const bool front : {true, false})
    for (const MavSourcePicture& p : pictures)
      if (p.front == front) ordered.push_back(&p);
  std::vector<const std::string*> added;
  for (const MavSourcePicture* p : ordered) {
    bool seen = false;
    for (const std::string* a : added) seen = seen || *a == p->data;
    if (seen || p->data.empty()) continue;
    added.push_back(&p->data);
    std::string data;
    std::uint32_t dataClass = 0;
    if (MavCoverData(p->codecId, reinterpret_cast<const std::uint8_t*>(p->data.data()), p->data.size(), data,
                     dataClass))
      record.Add(FourCC("covr"), std::move(data), dataClass);
    else
      notCarried.emplace_back("PICTURE", (p->mime.empty() ? std::string("a picture") : p->mime) + " of " +
                                             std::to_string(p->data.size()) +
                                             " bytes that cannot be read as a picture");
  }
}
