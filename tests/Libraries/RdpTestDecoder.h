#pragma once
// The graphics decoder library as the engine meets it: loaded by its file name
// from the test program's own folder, entry points looked up by name. Each
// RdpTestDecoder is one instance of it that keeps every picture the frame
// callback hands over.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RdpClientDecoder.h"

struct RdpLibrary {
    void* module = nullptr;
    decltype(&rdp_gfx_decoder_create) create = nullptr;
    decltype(&rdp_gfx_decoder_data_update) update = nullptr;
    decltype(&rdp_gfx_decoder_destroy) destroy = nullptr;

    static std::string Folder() {
        char path[PATH_MAX] = {};
        const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
        return p.substr(0, p.find_last_of('/'));
    }
    // Loaded once for the whole program.
    static const RdpLibrary& Get() {
        static const RdpLibrary lib = [] {
            RdpLibrary l;
            l.module = dlopen((Folder() + "/RdpClientDecoder.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
            if (l.module) {
                l.create = reinterpret_cast<decltype(l.create)>(dlsym(l.module, "rdp_gfx_decoder_create"));
                l.update = reinterpret_cast<decltype(l.update)>(dlsym(l.module, "rdp_gfx_decoder_data_update"));
                l.destroy = reinterpret_cast<decltype(l.destroy)>(dlsym(l.module, "rdp_gfx_decoder_destroy"));
            }
            return l;
        }();
        return lib;
    }
    bool Ok() const { return module && create && update && destroy; }
};

struct RdpPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameId = 0;
    std::vector<std::uint8_t> bgrx;

    // B, G, R, x of pixel (x, y) as one little-endian value 0xXXRRGGBB.
    std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = bgrx.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
};

class RdpTestDecoder {
public:
    RdpTestDecoder(std::uint32_t width, std::uint32_t height) {
        const RdpLibrary& lib = RdpLibrary::Get();
        if (!lib.Ok()) {
            ADD_FAILURE() << "RdpClientDecoder.dll not loadable: " << dlerror();
            return;
        }
        RdpDecoderCreateParams params{this, width, height, &RdpTestDecoder::OnFrame};
        handle_ = lib.create(&params);
    }
    ~RdpTestDecoder() {
        if (handle_) RdpLibrary::Get().destroy(handle_);
    }
    RdpTestDecoder(const RdpTestDecoder&) = delete;
    RdpTestDecoder& operator=(const RdpTestDecoder&) = delete;

    bool Ok() const { return handle_ != nullptr; }
    std::int32_t Feed(const std::vector<std::uint8_t>& message) {
        return RdpLibrary::Get().update(handle_, message.data(), static_cast<std::uint32_t>(message.size()));
    }
    // Feeds an exact-size copy, so a read past the message shows under the sanitizer.
    std::int32_t Feed(const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> copy(data, data + size);
        return RdpLibrary::Get().update(handle_, copy.data(), static_cast<std::uint32_t>(size));
    }

    std::vector<RdpPicture> pictures;

private:
    static std::int32_t OnFrame(void* user, std::uint32_t width, std::uint32_t height, std::uint32_t frameId,
                                const std::uint8_t* picture) {
        auto* self = static_cast<RdpTestDecoder*>(user);
        RdpPicture p{width, height, frameId, {}};
        p.bgrx.assign(picture, picture + static_cast<std::size_t>(width) * height * 4);
        self->pictures.push_back(std::move(p));
        return 0;
    }

    void* handle_ = nullptr;
};

// A colour as the picture holds it (x forced to 0xFF), from B, G, R.
inline std::uint32_t RdpOpaque(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}
