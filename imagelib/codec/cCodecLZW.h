#pragma once
// The LZW codec: the container (libtiff) does the LZW coding, so the tile codec passes the
// pixels unchanged, like the raw codec.
#include "codec/cRawPixelCodec.h"

class cCodecLZW : public cRawPixelCodec {
public:
    cCodecLZW();
    ~cCodecLZW() override;
};
