// Transport streams made mostly of tables, as a broken or hostile muxer may
// write them: a PAT of many sections naming many programmes, a PMT per
// programme listing many MPEG audio PIDs, sent in several versions, and
// after them the two audio tracks of a real muxer's file. For the tests and
// the benchmark of the reader's table handling.
#ifndef ZV_TESTS_STREAMREAD_TABLE_STORM_H
#define ZV_TESTS_STREAMREAD_TABLE_STORM_H

#include "tests/streamread/ts_edit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::test {

// The PIDs the audio of ts_two_audio.ts is moved to: its first track (PID
// 0x101, Layer II 48 kHz stereo) and its second (0x102, 44.1 kHz joint
// stereo).
inline constexpr unsigned kStormTrackA = 0x1201;
inline constexpr unsigned kStormTrackB = 0x1202;
// PMT PIDs are shared by programmes beyond this many, as in a PAT longer
// than the PIDs there are.
inline constexpr unsigned kStormPmtBase = 0x0100;
inline constexpr unsigned kStormPmtPids = 0x0F00;
// The PMTs' other audio PIDs carry no packet; they are drawn from a pool
// from here on, and the one video PID is never sent either.
inline constexpr unsigned kStormSilentBase = 0x1300;
inline constexpr unsigned kStormMaxSilent = 0x1FFE - kStormSilentBase;
inline constexpr unsigned kStormVideo = 0x1100;

// What programme 1 (the first in PAT order) lists in its last PMT version;
// its earlier ones list track A before track B.
enum class storm_first : uint8_t {
    b_before_a, // the order turns round
    video_only, // its audio goes: programme 2's order counts
    no_pmt,     // no PMT of it is ever sent
};

struct table_storm {
    size_t pat_sections = 256;          // sent last section first
    size_t programmes_per_section = 42; // 256 * 42 = 10,752 programmes
    size_t audio_per_pmt = 33;          // at least 3
    size_t pmt_versions = 1;            // every programme's PMT, version after version
    size_t silent_pool = 40;            // distinct silent PIDs over all PMTs
    storm_first first = storm_first::b_before_a;
};

// Programme n >= 2 lists, in PMT version v, a silent PID, track A, more
// silent PIDs (which ones turns with n and v) and track B last.
inline std::vector<std::pair<uint8_t, unsigned>> stormStreams(const table_storm& t, size_t n,
                                                              size_t v) {
    constexpr uint8_t kMpeg1Audio = 0x03;
    const size_t pool = std::min<size_t>(t.silent_pool, kStormMaxSilent);
    std::vector<std::pair<uint8_t, unsigned>> streams;
    for (size_t j = 0; j + 1 < t.audio_per_pmt; ++j)
        streams.emplace_back(kMpeg1Audio,
                             j == 1 ? kStormTrackA
                                    : kStormSilentBase + static_cast<unsigned>((n + v + j) % pool));
    streams.emplace_back(kMpeg1Audio, kStormTrackB);
    if (n == 1 && v + 1 == t.pmt_versions) {
        if (t.first == storm_first::video_only) return {{0x02, kStormVideo}};
        std::swap(streams[1].second, streams.back().second);
    }
    return streams;
}

// The stream: PAT, PMTs, then `audio`'s packets of PIDs 0x101 and 0x102
// (ts_two_audio.ts) moved to tracks A and B.
inline bytes tableStorm(const table_storm& t, const bytes& audio) {
    std::vector<bytes> packets;
    const auto add = [&](unsigned pid, const bytes& section) {
        for (bytes& p : sectionPackets(pid, section))
            packets.push_back(std::move(p));
    };
    const size_t per = t.programmes_per_section;
    const auto pmtPid = [](size_t n) {
        return kStormPmtBase + static_cast<unsigned>((n - 1) % kStormPmtPids);
    };
    const auto last = static_cast<uint8_t>(t.pat_sections - 1);
    for (size_t s = t.pat_sections; s-- > 0;) {
        std::vector<std::pair<unsigned, unsigned>> entries;
        for (size_t n = s * per + 1; n <= (s + 1) * per; ++n)
            entries.emplace_back(static_cast<unsigned>(n), pmtPid(n));
        add(0, psiSection(0x00, 1, 0, true, patBody(entries), static_cast<uint8_t>(s), last));
    }
    for (size_t v = 0; v < t.pmt_versions; ++v)
        for (size_t n = 1; n <= t.pat_sections * per; ++n)
            if (n != 1 || t.first != storm_first::no_pmt)
                add(pmtPid(n), psiSection(0x02, static_cast<unsigned>(n), static_cast<int>(v), true,
                                          pmtBody(kStormVideo, stormStreams(t, n, v))));
    for (bytes& p : tsPackets(audio)) {
        const unsigned pid = pidOf(p);
        if (pid != 0x101 && pid != 0x102) continue;
        const unsigned to = pid == 0x101 ? kStormTrackA : kStormTrackB;
        p[1] = static_cast<uint8_t>((p[1] & 0xE0) | (to >> 8));
        p[2] = static_cast<uint8_t>(to);
        packets.push_back(std::move(p));
    }
    renumber(packets);
    return joinPackets(packets, kTsPacket);
}

} // namespace zv::test

#endif // ZV_TESTS_STREAMREAD_TABLE_STORM_H
