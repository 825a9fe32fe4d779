// First-confirmed choice among MPEG audio candidate streams.
#include "streamread/audio_pick.h"

#include "streamread/stream_read.h"

namespace zv::streamread {

int findCandidate(const audio_pick& pick, unsigned key) {
    for (size_t i = 0; i < pick.candidates.size(); ++i)
        if (pick.candidates[i].key == key) return static_cast<int>(i);
    return -1;
}

int addCandidate(audio_pick& pick, unsigned key) {
    const int found = findCandidate(pick, key);
    if (found >= 0) return found;
    if (pick.candidates.size() >= kMaxAudioCandidates) return -1;
    pick.candidates.push_back({key, {}});
    return static_cast<int>(pick.candidates.size() - 1);
}

void feedCandidate(audio_pick& pick, int index, const uint8_t* bytes, size_t size) {
    if (index < 0 || (pick.winner >= 0 && index != pick.winner)) return;
    mpaScanFeed(pick.candidates[static_cast<size_t>(index)].scanner, bytes, size);
}

void endCandidatePacket(audio_pick& pick, int index) {
    if (index < 0 || pick.winner >= 0) return;
    const scan_state state = pick.candidates[static_cast<size_t>(index)].scanner.state;
    if (state == scan_state::walking || state == scan_state::done) pick.winner = index;
}

bool pickSettled(const audio_pick& pick) {
    return pick.winner >= 0 &&
           mpaScanSettled(pick.candidates[static_cast<size_t>(pick.winner)].scanner);
}

bool pickReport(audio_pick& pick, read_budget* budget, mpa_report* out) {
    bool refused = false;
    for (size_t i = 0; i < pick.candidates.size() && pick.winner < 0; ++i) {
        mpa_scanner& scanner = pick.candidates[i].scanner;
        mpaScanFinish(scanner);
        if (scanner.state == scan_state::done) pick.winner = static_cast<int>(i);
        refused |= scanner.state == scan_state::refused;
    }
    if (pick.winner < 0) {
        if (refused) noteFailure(budget, STREAM_READ_MPEG25);
        return false;
    }
    mpa_scanner& scanner = pick.candidates[static_cast<size_t>(pick.winner)].scanner;
    mpaScanFinish(scanner);
    return mpaScanReport(scanner, out);
}

} // namespace zv::streamread
