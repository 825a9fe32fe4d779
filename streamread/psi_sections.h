// PSI sections of a transport stream: reassembled from the packets of one
// PID, checked by their CRC, and the two tables that name the MPEG audio
// streams read from them: the PAT (every programme and its PMT PID) and the
// PMTs (every programme's streams, in their order).
#ifndef ZV_STREAMREAD_PSI_SECTIONS_H
#define ZV_STREAMREAD_PSI_SECTIONS_H

#include "streamread/ts_packets.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::streamread {

// The sections of one PID as they arrive.
struct section_buffer {
    unsigned pid = 0;
    std::vector<uint8_t> bytes;
    bool open = false;
    // The payload of the last packet that held whole sections and nothing
    // after them: tables repeat every few packets, mostly byte for byte.
    std::vector<uint8_t> repeated;
};

// A complete section: whole, its CRC right and current_next_indicator 1
// (a section that is only announced for later is not in force yet).
struct psi_section {
    std::vector<uint8_t> bytes; // CRC included
    uint8_t table_id;
    unsigned id; // table_id_extension: transport stream id, program number
    uint8_t section_number, last_section_number;
    uint32_t crc;
};

// Appends a packet of the buffer's PID and hands out the sections it
// completes: the first entries of `out`, as many as it returns.
size_t collectSections(section_buffer& b, const packet_view& v, std::vector<psi_section>& out);

struct ts_programme {
    unsigned number;
    unsigned pmt_pid;
    bool pmt_seen = false;
    uint32_t pmt_crc = 0;
    std::vector<unsigned> audio_pids; // the PMT's MPEG audio streams, in its order
};

// The tables in force: the PAT's programmes in its order (by section, then
// entry), each with its PMT's MPEG audio streams.
struct ts_tables {
    bool pat_seen = false;
    uint8_t pat_last_section = 0;
    std::vector<uint32_t> pat_crcs; // by section number, 0 for not seen
    std::vector<std::vector<ts_programme>> pat_sections;
};

// Takes in a section found on `pid`; true when the tables changed (a new
// PAT section, or a PMT with other content: a new version, or the same
// version with another CRC). Sections that repeat what is in force change
// nothing.
bool applySection(ts_tables& tables, unsigned pid, const psi_section& s);

// True once every PAT section is in and the PMTs of the programmes are, up
// to the first in PAT order that lists MPEG audio (or of all of them).
bool tablesComplete(const ts_tables& tables);

// Marks the PIDs that carry the PAT and the programmes' PMTs.
void markTablePids(const ts_tables& tables, std::bitset<kPidCount>& pids);

// The programmes in PAT order.
template <class F>
void forEachProgramme(const ts_tables& tables, F&& f) {
    for (const std::vector<ts_programme>& section : tables.pat_sections)
        for (const ts_programme& p : section)
            f(p);
}

} // namespace zv::streamread

#endif // ZV_STREAMREAD_PSI_SECTIONS_H
