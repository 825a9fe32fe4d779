// Choosing among the streams of a program or transport stream that may carry
// MPEG audio: each gets a sync scan of its own, and the first whose frame
// header is confirmed by the end of one of its packets is the one reported;
// from then on only that stream is fed. Packets count in the order a demuxer
// hands them out, which is the order in which they end.
#ifndef ZV_STREAMREAD_AUDIO_PICK_H
#define ZV_STREAMREAD_AUDIO_PICK_H

#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::streamread {

struct audio_candidate {
    unsigned key; // the PES stream id or the transport stream PID
    mpa_scanner scanner;
};

struct audio_pick {
    std::vector<audio_candidate> candidates; // in the order they were met
    int winner = -1;
};

// Streams beyond this many are not looked at.
constexpr size_t kMaxAudioCandidates = 64;

// Index of the candidate with this key, or -1.
int findCandidate(const audio_pick& pick, unsigned key);

// Index of the candidate with this key, added when new; -1 when full.
int addCandidate(audio_pick& pick, unsigned key);

// Payload of a candidate's packet; ignored once another stream has won.
void feedCandidate(audio_pick& pick, int index, const uint8_t* bytes, size_t size);

// A candidate's packet has ended: the first confirmed stream wins.
void endCandidatePacket(audio_pick& pick, int index);

// True once the winner's scan wants no more bytes.
bool pickSettled(const audio_pick& pick);

// At the end of the input: without a winner, the first candidate whose
// scan confirms on its last bytes; then that stream's report. When no stream
// is reported but one was a confirmed MPEG-2.5 stream, the budget says so.
bool pickReport(audio_pick& pick, read_budget* budget, mpa_report* out);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_AUDIO_PICK_H
