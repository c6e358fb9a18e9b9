#include "support/Frames.h"

#include "modbus/FrameCodec.h"

ByteArray FrameWithCrc(std::string_view frameText) {
    ByteArray frame = GetByteArrForHexString(frameText, " ");
    if (frame.empty()) {
        return frame;
    }
    return AppendCrc(std::move(frame));
}
