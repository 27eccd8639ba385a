/*
 * Picks a hardware configuration for a codec by device type name and attaches a device to a codec
 * context. The lookup comes first, since the configuration it returns supplies the device type for
 * the creation step. Failures in either step are only logged: the lookup then returns null, and
 * the creation leaves the context as it was.
 */
#include "transcode/TranscodeState.hpp"

#include "HEIC/Task.hpp"

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <cstring>

namespace HEIC {

namespace {

bool SupportsDeviceContext(AVCodecHWConfig const* config) {
    return (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0;
}

AVCodecHWConfig const* FindFirstConfig(AVCodec const* codec, bool anyDeviceType, AVHWDeviceType deviceType) {
    for (int index = 0;; ++index) {
        AVCodecHWConfig const* config = avcodec_get_hw_config(codec, index);
        if (!config) {
            return nullptr;
        }
        if (SupportsDeviceContext(config) && (anyDeviceType || config->device_type == deviceType)) {
            return config;
        }
    }
}

} // namespace

AVCodecHWConfig const* FindHardwareConfig(AVCodec const* codec, char const* deviceTypeName) {
    bool const anyDeviceType = std::strcmp(deviceTypeName, "auto") == 0;
    // A name FFmpeg does not know also gives AV_HWDEVICE_TYPE_NONE, but with anyDeviceType false,
    // so it does not widen the search as "auto" does.
    AVHWDeviceType const deviceType =
        anyDeviceType ? AV_HWDEVICE_TYPE_NONE : av_hwdevice_find_type_by_name(deviceTypeName);
    AVCodecHWConfig const* config = FindFirstConfig(codec, anyDeviceType, deviceType);
    if (config) {
        return config;
    }
    if (anyDeviceType) {
        Task::Log(std::string("Codec ") + codec->name + " has no compatible hardware configuration.");
    } else {
        Task::Log(std::string("Codec ") + codec->name + " does not support device type " + deviceTypeName +
                  ".");
    }
    return nullptr;
}

void CreateHardwareDevice(AVCodecContext* context, AVHWDeviceType deviceType) {
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, deviceType, nullptr, nullptr, 0) < 0) {
        Task::Log("Failed to create specified HW device.");
        return;
    }
    // The context gets a reference of its own, independent of this local one.
    BufferReferencePointer owned(device);
    context->hw_device_ctx = av_buffer_ref(owned.get());
}

} // namespace HEIC
