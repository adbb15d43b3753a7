#include "videograph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <utility>

#include "decodertable.h"
#include "detailsreader.h"
#include "vromediainfo.h"

namespace
{

// Positions in 100-ns units, as the seeking interface counts them.
constexpr int64_t kSecond = 10000000;
constexpr int64_t kTakeDarkAfter = 50000000;
constexpr int64_t kGiveUpAfter = 60000000;
// Packets read for one image before giving up on it; the stand-in for the
// waiting budget of a renderer that never delivers.
constexpr int kPacketBudget = 4096;

struct FormatCloser {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwsCloser {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

// One image as the renderer would hand it over: BGR rows and its position.
struct Image {
    std::vector<uint8_t> bgr;
    int width = 0;
    int height = 0;
    int64_t timeMs = -1;
};

class FrameReader
{
public:
    FrameReader(AVFormatContext *format, AVCodecContext *codec, int stream)
        : m_format(format), m_codec(codec), m_stream(stream), m_packet(av_packet_alloc()),
          m_frame(av_frame_alloc())
    {
    }

    // The first frame at or after `target` (stream time base; AV_NOPTS_VALUE
    // for the next one).
    bool next(int64_t target, Image *out)
    {
        if (!m_packet || !m_frame)
            return false;
        for (int budget = 0; budget < kPacketBudget; ++budget) {
            // Drain what the decoder has first.
            for (;;) {
                const int rc = avcodec_receive_frame(m_codec, m_frame.get());
                if (rc == AVERROR(EAGAIN))
                    break;
                if (rc < 0)
                    return false;
                const int64_t pts = m_frame->best_effort_timestamp;
                if (target != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < target) {
                    av_frame_unref(m_frame.get());
                    continue;
                }
                const bool ok = convert(out);
                av_frame_unref(m_frame.get());
                return ok;
            }
            if (m_eof)
                return false;
            const int rd = av_read_frame(m_format, m_packet.get());
            if (rd < 0) {
                m_eof = true;
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet.get());
            av_packet_unref(m_packet.get());
        }
        return false;
    }

    void restart()
    {
        avcodec_flush_buffers(m_codec);
        m_eof = false;
    }

private:
    bool convert(Image *out)
    {
        const int w = m_frame->width, h = m_frame->height;
        if (w <= 0 || h <= 0 || m_frame->format < 0)
            return false;
        m_sws.reset(sws_getCachedContext(m_sws.release(), w, h, AVPixelFormat(m_frame->format), w, h,
                                         AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
        if (!m_sws)
            return false;
        // Sized for the kept frame (width x height x 4) so the buffer can be
        // handed over without another full-size copy.
        const size_t need = size_t(w) * size_t(h) * 4;
        if (out->bgr.size() != need)
            out->bgr.resize(need);
        uint8_t *dst[4] = {out->bgr.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 3, 0, 0, 0};
        if (sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, h, dst, dstStride) != h)
            return false;
        out->width = w;
        out->height = h;
        const AVStream *st = m_format->streams[m_stream];
        const int64_t pts = m_frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
            out->timeMs = av_rescale_q(pts - start, st->time_base, AVRational{1, 1000});
        }
        return true;
    }

    AVFormatContext *m_format;
    AVCodecContext *m_codec;
    int m_stream;
    std::unique_ptr<AVPacket, PacketCloser> m_packet;
    std::unique_ptr<AVFrame, FrameCloser> m_frame;
    std::unique_ptr<SwsContext, SwsCloser> m_sws;
    bool m_eof = false;
};

bool isDark(const Image &image)
{
    if (image.bgr.empty())
        return true;
    return frameIsDark(image.bgr.data(), image.width, image.height, 3, size_t(image.width) * 3);
}

const VideoDecoderClass *firstMakeable(const std::vector<MIGuid> &list)
{
    for (const MIGuid &id : list)
        if (const VideoDecoderClass *c = decoderClassById(id))
            return c;
    return nullptr;
}

std::unique_ptr<AVCodecContext, CodecCloser> openDecoder(const AVCodec *codec, const AVCodecParameters *par)
{
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0)
        return nullptr;
    // One frame is wanted, so frame threading (which holds frames back until
    // every thread has one) would only add latency.
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

// How far the stream's display matrix turns the picture clockwise: 0, 90,
// 180 or 270. Phones store a portrait video as landscape rows with a matrix
// of 90 or 270 that players apply; a mirroring matrix is left as stored.
int clockwiseRotation(const AVStream *st)
{
    const auto *matrix =
        reinterpret_cast<const int32_t *>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise))
        return 0;
    const long quarters = std::lround(-counterClockwise / 90.0);
    if (std::fabs(-counterClockwise - double(quarters) * 90.0) > 1.0)
        return 0; // not a quarter turn: shown as stored
    return int(((quarters % 4) + 4) % 4) * 90;
}

// The image turned clockwise by `degrees` (90, 180 or 270), in a buffer of
// the same width x height x 4 bytes.
void turn(Image *image, int degrees)
{
    const int w = image->width, h = image->height;
    std::vector<uint8_t> out(image->bgr.size());
    const bool quarter = degrees == 90 || degrees == 270;
    const int outW = quarter ? h : w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = w - 1 - x, ny = h - 1 - y; // 180
            if (degrees == 90) {
                nx = h - 1 - y;
                ny = x;
            } else if (degrees == 270) {
                nx = y;
                ny = w - 1 - x;
            }
            const uint8_t *from = image->bgr.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
            uint8_t *to = out.data() + (size_t(ny) * size_t(outW) + size_t(nx)) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    image->bgr.swap(out);
    if (quarter)
        std::swap(image->width, image->height);
}

} // namespace

const char *demuxerForContainer(int32_t container, bool mpegVideo, const std::string &path)
{
    switch (container) {
    case MI_CONTAINER_MPEGTS:
        return "mpegts";
    case MI_CONTAINER_MPEGPS:
        return "mpeg";
    case MI_CONTAINER_MP4:
    case MI_CONTAINER_3GP:
    case MI_CONTAINER_MOV:
        return "mov";
    case MI_CONTAINER_MKV:
        return "matroska";
    case MI_CONTAINER_AVI:
        return "avi";
    case MI_CONTAINER_ASF:
        return "asf";
    case MI_CONTAINER_FLV:
        return "flv";
    case MI_CONTAINER_OGG:
        return "ogg";
    case MI_CONTAINER_WTV:
        return "wtv";
    case MI_CONTAINER_ELEMENTARY:
        if (mpegVideo && path.find(".wtv") == std::string::npos && path.find(".WTV") == std::string::npos)
            return "mpegvideo";
        return nullptr;
    default:
        return nullptr;
    }
}

DecoderPlan chooseDecoder(const DecoderLists *lists, int codecId, uint32_t codecTag)
{
    DecoderPlan plan;
    const auto id = AVCodecID(codecId);
    if (!lists) {
        plan.decoder = builtInDecoderClass(id, codecTag);
        return plan;
    }
    if (!lists->exclusive.empty()) {
        plan.decoder = firstMakeable(lists->exclusive);
        plan.abort = plan.decoder == nullptr;
        return plan;
    }
    if (lists->preferred.empty())
        return plan; // lists without exclusive or preferred entries add no decoder
    plan.decoder = firstMakeable(lists->preferred);
    if (!plan.decoder)
        plan.decoder = builtInDecoderClass(id, codecTag);
    if (!plan.decoder)
        plan.decoder = firstMakeable(lists->subordinate);
    return plan;
}

bool frameIsDark(const uint8_t *pixels, int width, int height, int bytesPerPixel, size_t stride)
{
    if (!pixels || width <= 0 || height <= 0)
        return true;
    const int64_t threshold = int64_t(width) * height * 12 / 100;
    if (threshold == 0)
        return false;
    int64_t bright = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = pixels + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = row + size_t(x) * size_t(bytesPerPixel);
            if (p[0] >= 50 || p[1] >= 50 || p[2] >= 50) {
                if (++bright >= threshold)
                    return false;
            }
        }
    }
    return true;
}

int32_t grabFrame(MIGraphContext *ctx, const std::string &path, int32_t container, bool mpegVideo)
{
    if (!ctx)
        return MI_OK;
    ctx->explicitDecoder.clear();
    ctx->decoderName.clear();
    const char *demuxer = demuxerForContainer(container, mpegVideo, path);
    if (!demuxer)
        return MI_OK;
    const AVInputFormat *input = av_find_input_format(demuxer);
    if (!input)
        return MI_OK;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), input, nullptr) < 0)
        return MI_OK;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return MI_OK;

    // The first video output; cover pictures that a demultiplexer lists as
    // streams are not the video.
    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream = int(i);
            break;
        }
    }
    if (stream < 0)
        return MI_OK;
    AVStream *st = format->streams[stream];
    const AVCodecParameters *par = st->codecpar;

    const DecoderPlan plan = chooseDecoder(ctx->lists.get(), par->codec_id, par->codec_tag);
    if (plan.abort)
        return MI_OK;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    if (plan.decoder) {
        ctx->explicitDecoder = plan.decoder->label;
        codec = openDecoder(plan.decoder->decoderFor(par->codec_id, par->codec_tag), par);
    }
    if (!codec) // the explicit decoder would not connect: render without one
        codec = openDecoder(avcodec_find_decoder(par->codec_id), par);
    if (!codec)
        return MI_OK;
    ctx->decoderName = codec->codec->name;
    // Only this stream is read; the others are dropped by the demultiplexer.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;

    FrameReader reader(format.get(), codec.get(), stream);
    Image image;
    std::vector<uint8_t> spare;
    bool have = reader.next(AV_NOPTS_VALUE, &image);
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    for (int64_t seek = kSecond; have && isDark(image); seek += kSecond) {
        if (seek > kTakeDarkAfter || seek > kGiveUpAfter)
            break; // a dark image is taken after five seconds
        const int64_t target = start + av_rescale_q(seek, AVRational{1, kSecond}, st->time_base);
        if (format->duration != AV_NOPTS_VALUE &&
            av_rescale_q(seek, AVRational{1, kSecond}, AV_TIME_BASE_Q) >= format->duration)
            break; // a seek past the end fails: the dark image is taken
        if (av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        reader.restart();
        Image later;
        later.bgr.swap(spare); // reuse the buffer of an image already given up on
        if (!reader.next(target, &later))
            break;
        spare.swap(image.bgr);
        image = std::move(later);
    }
    if (!have)
        return MI_OK;
    // Shown the way players show it.
    if (const int degrees = clockwiseRotation(st))
        turn(&image, degrees);

    const size_t need = size_t(image.width) * size_t(image.height) * 4;
    ctx->frame = std::move(image.bgr);
    ctx->frameSize = int32_t(need);
    ctx->frameWidth = image.width;
    ctx->frameHeight = image.height;
    ctx->frameTimeMs = image.timeMs;
    return MI_OK;
}
