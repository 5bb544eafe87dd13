#pragma once
// The decoder a four-character code of an AVI picture stream names, looked up in libavformat's
// table of such codes. The table is copied out of libavformat when Pelmora is built, so playback
// does not load libavformat (and the network and container libraries that come with it) for it.

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace pelmora {

// The codec of `code`: the entry with exactly this code, else the first whose code matches it
// with ASCII letters in either case; AV_CODEC_ID_NONE when none does.
AVCodecID RiffVideoCodec(uint32_t code);

}  // namespace pelmora
