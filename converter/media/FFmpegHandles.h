#pragma once
// Owners of FFmpeg's codec contexts, frames and packets: each frees its object when it goes out of
// scope, so that every return path of a decoding or encoding function releases what it made.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

struct MavCodecContext {
  AVCodecContext* ctx = nullptr;
  ~MavCodecContext() { avcodec_free_context(&ctx); }
};
struct MavFrame {
  AVFrame* f = av_frame_alloc();
  ~MavFrame() { av_frame_free(&f); }
};
struct MavPacket {
  AVPacket* p = av_packet_alloc();
  ~MavPacket() { av_packet_free(&p); }
};
