#pragma once
// What a JPEG file says about itself in its headers: enough to tell a baseline JFIF picture at
// libjpeg's quality 90 from anything else. Shared by the tests of the map and of the main window.

#include <QByteArray>

#include <algorithm>
#include <array>

struct JpegInfo {
    bool jfif = false;
    bool baseline = false;    // SOF0
    bool progressive = false; // SOF2
    int width = 0, height = 0, components = 0, precision = 0;
    int lumaSampling = 0;
    std::array<std::array<int, 64>, 4> tables{}; // as written: zigzag order
    std::array<bool, 4> haveTable{};
};

inline JpegInfo InspectJpeg(QByteArray const& data)
{
    JpegInfo info;
    auto byte = [&](qsizetype i) { return i < data.size() ? int(uchar(data[i])) : 0; };
    if (byte(0) != 0xFF || byte(1) != 0xD8)
        return info;
    for (qsizetype pos = 2; pos + 4 <= data.size();) {
        int const marker = byte(pos + 1);
        int const length = byte(pos + 2) << 8 | byte(pos + 3);
        const qsizetype body = pos + 4;
        if (marker == 0xE0 && pos == 2)
            info.jfif = data.mid(body, 5) == QByteArray("JFIF\0", 5);
        if (marker == 0xC0 || marker == 0xC2) {
            (marker == 0xC0 ? info.baseline : info.progressive) = true;
            info.precision = byte(body);
            info.height = byte(body + 1) << 8 | byte(body + 2);
            info.width = byte(body + 3) << 8 | byte(body + 4);
            info.components = byte(body + 5);
            info.lumaSampling = byte(body + 7);
        }
        if (marker == 0xDB)
            for (qsizetype t = body; t + 65 <= pos + 2 + length; t += 65) {
                int const id = byte(t) & 0x0F;
                if (byte(t) >> 4 != 0 || id > 3)
                    break; // 16-bit tables are not baseline
                info.haveTable[id] = true;
                for (int k = 0; k < 64; ++k)
                    info.tables[id][k] = byte(t + 1 + k);
            }
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    return info;
}

// libjpeg's example tables (natural order) scaled to a quality as jpeg_set_quality does, in the
// zigzag order of the file.
inline std::array<int, 64> LibjpegQuantTable(bool chroma, int quality)
{
    static constexpr int kLuma[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24,
        40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113,
        92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static constexpr int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99,
        99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    static constexpr int kZigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
        52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    int const scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<int, 64> table{};
    for (int k = 0; k < 64; ++k)
        table[k] = std::clamp(((chroma ? kChroma : kLuma)[kZigzag[k]] * scale + 50) / 100, 1, 255);
    return table;
}
