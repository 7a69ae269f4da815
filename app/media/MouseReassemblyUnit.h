#pragma once

#include <cstdint>
#include <vector>

// One cursor message being joined from its fragments.
struct MouseReassemblyUnit {
    std::uint8_t total_packets = 0;
    std::uint8_t received_count = 0;
    std::uint16_t total_size = 0;
    std::uint16_t max_packet_size = 0; // the fragment size; 0 until the first fragment is taken
    std::uint32_t timestamp = 0;
    std::uint64_t last_receive_time = 0; // steady milliseconds
    std::vector<bool> received;          // one flag per fragment
    std::vector<std::uint8_t> data;      // total_size bytes
};
