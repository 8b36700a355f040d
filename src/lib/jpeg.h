// JPEG encoding of RGB pictures (libjpeg). The only door to libjpeg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morlac::lib {

// A baseline JPEG of a picture of width x height pixels, rgb holding its rows
// top to bottom, 3 bytes a pixel; nullopt when libjpeg fails.
std::optional<std::string> encodeJpeg(const uint8_t* rgb, uint32_t width, uint32_t height, int quality);

}  // namespace morlac::lib
