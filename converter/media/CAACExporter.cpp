#include "CAACExporter.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <memory>

#include "CMediaSource.h"
#include "FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

struct FormatInput {
  AVFormatContext* ctx = nullptr;
  ~FormatInput() {
    if (ctx) avformat_close_input(&ctx);
  }
};
struct FormatOutput {
  AVFormatContext* ctx = nullptr;
  ~FormatOutput() {
    if (ctx) {
      if (ctx->pb) avio_closep(&ctx->pb);
      avformat_free_context(ctx);
    }
  }
};
struct Resampler {
  SwrContext* ctx = nullptr;
  ~Resampler() { swr_free(&ctx); }
};
struct Fifo {
  AVAudioFifo* fifo = nullptr;
  ~Fifo() {
    if (fifo) av_audio_fifo_free(fifo);
  }
};

const AVCodec* AacEncoder() { return avcodec_find_encoder(AV_CODEC_ID_AAC); }

// The rates the encoder takes; a rate it does not take becomes the nearest one below it (the
// lowest one when there is none below).
int EncoderRate(const AVCodec* codec, int wanted, bool exact, bool& ok) {
  ok = true;
  if (!codec->supported_samplerates) return wanted;
  int best = 0, lowest = 0;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    if (*r == wanted) return wanted;
    if (*r < wanted && *r > best) best = *r;
    if (lowest == 0 || *r < lowest) lowest = *r;
  }
  if (exact) {
    ok = false;
    return 0;
  }
  return best ? best : lowest;
}

struct Plan {
  int channels = 0;
  int rate = 0;
  std::int64_t bitRate = 0;  // 0: the encoder's choice
  bool fastCoder = false;    // quality low: the fast coder
  bool fullBandwidth = false;   // quality high: the audio band up to 20 kHz, not the encoder's narrower choice
};

// The encoder parameters for a source and settings; false when the settings cannot be met.
bool MakePlan(const CExportSettings& settings, const AVCodecParameters* par, Plan& plan) {
  const AVCodec* codec = AacEncoder();
  if (!codec) return false;
  std::uint32_t v = 0;
  const int sourceChannels = par->ch_layout.nb_channels;
  if (settings.Find(CExportSettings::kChannels, v)) {
    if (v < 1 || v > 2) return false;
    plan.channels = int(v);
  } else {
    if (sourceChannels < 1) return false;
    plan.channels = std::min(sourceChannels, 2);  // more than two are mixed to stereo
  }
  bool ok = true;
  if (settings.Find(CExportSettings::kSampleRate, v)) {
    const int wanted = int(v >> 16);
    if (wanted <= 0) return false;
    plan.rate = EncoderRate(codec, wanted, true, ok);
  } else {
    if (par->sample_rate <= 0) return false;
    plan.rate = EncoderRate(codec, par->sample_rate, false, ok);
  }
  if (!ok) return false;
  if (settings.Find(CExportSettings::kBitRate, v)) {
    if (v == 0 || v > 2048) return false;
    plan.bitRate = std::int64_t(v) * 1000;
  }
  // Each quality differs: low uses the fast coder, medium the two-loop search with the band the
  // encoder picks for the bit rate, high (also when none is given) the two-loop search keeping the
  // band up to 20 kHz.
  plan.fullBandwidth = true;
  if (settings.Find(CExportSettings::kQuality, v)) {
    plan.fastCoder = v <= 0x20;
    plan.fullBandwidth = v > 0x40;
  }
  return true;
}

}  // namespace

CAACExporter::CAACExporter() = default;
CAACExporter::~CAACExporter() = default;

OSStatus CAACExporter::Validate(const CMediaSource& source, bool& outValid) const {
  outValid = false;
  if (!source.Context()) return paramErr;
  if (!source.HasAudio()) return noErr;
  const AVCodecParameters* par = source.Context()->streams[source.AudioStreamIndex()]->codecpar;
  if (!avcodec_find_decoder(par->codec_id)) return noErr;
  Plan plan;
  outValid = MakePlan(mSettings, par, plan);
  return noErr;
}

OSStatus CAACExporter::ConvertToFile(const CMediaSource& source, const std::string& outPath) {
  // A Cancel that came before the start counts; the flag is cleared when the export ends.
  struct ClearCancel {
    std::atomic<bool>& flag;
    ~ClearCancel() { flag.store(false); }
  } clearCancel{mCancel};
  mConvertedSeconds = 0.0;
  bool valid = false;
  if (OSStatus err = Validate(source, valid)) return err;
  if (!valid) return source.HasAudio() ? kMediaInvalidErr : kMediaNoAudioErr;

  bool opened = false;
  auto progress = [&](ProgressMessage message, std::int32_t fraction) -> OSStatus {
    if (message == kProgressOpen) opened = true;
    return mProgress ? mProgress(message, fraction) : noErr;
  };
  const double duration = source.Duration();
  bool outputCreated = false;

  auto run = [&]() -> OSStatus {
    // A demuxer of our own, so that the source object stays untouched and reusable.
    FormatInput in;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + source.Path();
    int rc = avformat_open_input(&in.ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
      in.ctx = nullptr;
      return kMediaNotImportableErr;
    }
    if (avformat_find_stream_info(in.ctx, nullptr) < 0) return kMediaNotImportableErr;
    const int streamIndex = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0) return kMediaNoAudioErr;
    AVStream* inStream = in.ctx->streams[streamIndex];
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i)
      if (int(i) != streamIndex) in.ctx->streams[i]->discard = AVDISCARD_ALL;

    Plan plan;
    if (!MakePlan(mSettings, inStream->codecpar, plan)) return kMediaInvalidErr;

    MavCodecContext dec;
    const AVCodec* decoder = avcodec_find_decoder(inStream->codecpar->codec_id);
    if (!decoder || !(dec.ctx = avcodec_alloc_context3(decoder))) return kMediaInvalidErr;
    if (avcodec_parameters_to_context(dec.ctx, inStream->codecpar) < 0) return kMediaInvalidErr;
    dec.ctx->pkt_timebase = inStream->time_base;
    if (avcodec_open2(dec.ctx, decoder, nullptr) < 0) return kMediaInvalidErr;

    MavCodecContext enc;
    const AVCodec* encoder = AacEncoder();
    if (!(enc.ctx = avcodec_alloc_context3(encoder))) return memFullErr;
    av_channel_layout_default(&enc.ctx->ch_layout, plan.channels);
    enc.ctx->sample_rate = plan.rate;
    enc.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc.ctx->bit_rate = plan.bitRate;
    enc.ctx->time_base = AVRational{1, plan.rate};
    enc.ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    if (plan.fullBandwidth) enc.ctx->cutoff = std::min(20000, plan.rate / 2);

    FormatOutput out;
    if (avformat_alloc_output_context2(&out.ctx, nullptr, "ipod", outPath.c_str()) < 0 &&
        avformat_alloc_output_context2(&out.ctx, nullptr, "mp4", outPath.c_str()) < 0)
      return kMediaExportErr;
    // No tags of the muxer's own (such as its version as the encoding tool).
    out.ctx->flags |= AVFMT_FLAG_BITEXACT;
    if (out.ctx->oformat->flags & AVFMT_GLOBALHEADER) enc.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* encOptions = nullptr;
    av_dict_set(&encOptions, "aac_coder", plan.fastCoder ? "fast" : "twoloop", 0);
    rc = avcodec_open2(enc.ctx, encoder, &encOptions);
    av_dict_free(&encOptions);
    if (rc < 0) return kMediaInvalidErr;

    AVStream* outStream = avformat_new_stream(out.ctx, nullptr);
    if (!outStream) return memFullErr;
    if (avcodec_parameters_from_context(outStream->codecpar, enc.ctx) < 0) return kMediaExportErr;
    outStream->time_base = enc.ctx->time_base;

    rc = avio_open(&out.ctx->pb, outPath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return rc == AVERROR(EACCES) || rc == AVERROR(EPERM) || rc == AVERROR(EROFS) ? OSStatus(afpAccessDenied)
                                                                                             : OSStatus(kMediaExportErr);
    outputCreated = true;
    if (avformat_write_header(out.ctx, nullptr) < 0) return kMediaExportErr;

    Resampler swr;
    AVChannelLayout inLayout{};
    if (dec.ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&inLayout, dec.ctx->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&inLayout, &dec.ctx->ch_layout);
    rc = swr_alloc_set_opts2(&swr.ctx, &enc.ctx->ch_layout, enc.ctx->sample_fmt, enc.ctx->sample_rate,
                             &inLayout, dec.ctx->sample_fmt, dec.ctx->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(swr.ctx) < 0) return kMediaInvalidErr;

    Fifo fifo;
    const int frameSize = enc.ctx->frame_size > 0 ? enc.ctx->frame_size : 1024;
    if (!(fifo.fifo = av_audio_fifo_alloc(enc.ctx->sample_fmt, plan.channels, frameSize * 4))) return memFullErr;

    if (progress(kProgressOpen, 0) != noErr || mCancel.load()) return userCanceledErr;

    MavPacket packet, outPacket;
    MavFrame decoded, converted, toEncode;
    std::int64_t samplesOut = 0;
    std::int32_t lastReported = 0;

    auto drainEncoder = [&]() -> OSStatus {
      for (;;) {
        int r = avcodec_receive_packet(enc.ctx, outPacket.p);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return noErr;
        if (r < 0) return kMediaExportErr;
        av_packet_rescale_ts(outPacket.p, enc.ctx->time_base, outStream->time_base);
        outPacket.p->stream_index = outStream->index;
        r = av_interleaved_write_frame(out.ctx, outPacket.p);
        if (r < 0)
          return r == AVERROR(ENOSPC) || r == AVERROR(EDQUOT) ? OSStatus(dskFulErr) : OSStatus(kMediaExportErr);
      }
    };
    auto encodeFromFifo = [&](bool flush) -> OSStatus {
      while (av_audio_fifo_size(fifo.fifo) >= frameSize || (flush && av_audio_fifo_size(fifo.fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(fifo.fifo));
        av_frame_unref(toEncode.f);
        toEncode.f->nb_samples = n;
        toEncode.f->format = enc.ctx->sample_fmt;
        toEncode.f->sample_rate = enc.ctx->sample_rate;
        if (av_channel_layout_copy(&toEncode.f->ch_layout, &enc.ctx->ch_layout) < 0) return memFullErr;
        if (av_frame_get_buffer(toEncode.f, 0) < 0) return memFullErr;
        if (av_audio_fifo_read(fifo.fifo, reinterpret_cast<void**>(toEncode.f->data), n) < n) return kMediaExportErr;
        toEncode.f->pts = samplesOut;
        samplesOut += n;
        if (avcodec_send_frame(enc.ctx, toEncode.f) < 0) return kMediaExportErr;
        if (OSStatus err = drainEncoder()) return err;
      }
      return noErr;
    };
    auto convertInto = [&](const AVFrame* frame) -> OSStatus {
      const int inSamples = frame ? frame->nb_samples : 0;
      const int room = swr_get_out_samples(swr.ctx, inSamples);
      if (room <= 0) return noErr;
      av_frame_unref(converted.f);
      converted.f->nb_samples = room;
      converted.f->format = enc.ctx->sample_fmt;
      converted.f->sample_rate = enc.ctx->sample_rate;
      if (av_channel_layout_copy(&converted.f->ch_layout, &enc.ctx->ch_layout) < 0) return memFullErr;
      if (av_frame_get_buffer(converted.f, 0) < 0) return memFullErr;
      const int got = swr_convert(swr.ctx, converted.f->data, room,
                                  frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                  inSamples);
      if (got < 0) return kMediaExportErr;
      if (got > 0 && av_audio_fifo_write(fifo.fifo, reinterpret_cast<void**>(converted.f->data), got) < got)
        return memFullErr;
      return noErr;
    };
    auto report = [&]() -> OSStatus {
      if (duration <= 0) return noErr;
      const double done = double(samplesOut) / plan.rate / duration;
      const auto fraction = std::int32_t(std::clamp(done, 0.0, 1.0) * 65536.0);
      if (fraction - lastReported < 256 && fraction < 65536) return noErr;  // about every 0.4 %
      lastReported = fraction;
      return progress(kProgressUpdate, fraction) ? userCanceledErr : noErr;
    };
    // A reader or decoder error once audio has come out ends the stream there, as it does in
    // players: a recording or download cut off in its last sample (or followed by stray bytes)
    // converts up to that point. Only a file from which nothing decodes fails.
    std::int64_t framesDecoded = 0;
    bool streamEnded = false;
    auto receiveDecoded = [&]() -> OSStatus {
      for (;;) {
        int r = avcodec_receive_frame(dec.ctx, decoded.f);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return noErr;
        if (r < 0) {
          if (framesDecoded == 0) return kMediaExportErr;
          streamEnded = true;
          return noErr;
        }
        ++framesDecoded;
        OSStatus err = convertInto(decoded.f);
        av_frame_unref(decoded.f);
        if (err || (err = encodeFromFifo(false)) || (err = report())) return err;
      }
    };

    while (!streamEnded) {
      if (mCancel.load()) return userCanceledErr;
      rc = av_read_frame(in.ctx, packet.p);
      if (rc == AVERROR_EOF) break;
      if (rc < 0) {
        if (framesDecoded == 0) return kMediaExportErr;
        break;
      }
      if (packet.p->stream_index == streamIndex) {
        rc = avcodec_send_packet(dec.ctx, packet.p);
        // A damaged packet is passed over, as players do; other failures end the stream.
        if (rc < 0 && rc != AVERROR_INVALIDDATA) {
          av_packet_unref(packet.p);
          if (framesDecoded == 0) return kMediaExportErr;
          break;
        }
      }
      av_packet_unref(packet.p);
      if (OSStatus err = receiveDecoded()) return err;
    }
    avcodec_send_packet(dec.ctx, nullptr);
    if (OSStatus err = receiveDecoded()) return err;
    if (OSStatus err = convertInto(nullptr)) return err;
    if (OSStatus err = encodeFromFifo(true)) return err;
    avcodec_send_frame(enc.ctx, nullptr);
    if (OSStatus err = drainEncoder()) return err;
    if (samplesOut == 0) return kMediaNoAudioErr;  // nothing decodable
    // The last bytes reach the disk here: a full disk shows now at the latest.
    rc = av_write_trailer(out.ctx);
    if (rc < 0) return rc == AVERROR(ENOSPC) || rc == AVERROR(EDQUOT) ? OSStatus(dskFulErr) : OSStatus(kMediaExportErr);
    rc = avio_closep(&out.ctx->pb);
    if (rc < 0) return rc == AVERROR(ENOSPC) || rc == AVERROR(EDQUOT) ? OSStatus(dskFulErr) : OSStatus(kMediaExportErr);
    mConvertedSeconds = double(samplesOut) / plan.rate;
    if (duration > 0 && lastReported < 65536 && progress(kProgressUpdate, 65536)) return userCanceledErr;
    return noErr;
  };

  OSStatus err = run();
  if (opened) progress(kProgressClose, 0x10000);
  if (err && outputCreated) ::unlink(outPath.c_str());
  return err;
}
