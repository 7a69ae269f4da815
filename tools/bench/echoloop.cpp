// What the capture hands on when the microphone hears the loudspeaker: on the
// sound server of PULSE_SERVER (default sink the loudspeaker, default source
// the microphone, fed from the sink named by the first argument), the audio
// module plays the far end's speech and captures; the near end's speech is
// played into the microphone's feed. Speech from espeak-ng at both ends, in
// 16-s turns: the near end alone, both, the far end alone, silence. Per turn
// one line:
//   TURN <start s> <far voice dB under what was played> <near voice dB while
//        both talk, against alone> <share of its frames cut by > 10 dB then>
// The room (a loopback module at a level and delay) is the caller's; with
// CHANGE_TURN and COMMAND, COMMAND runs (through the shell) as the far end
// starts talking in that turn: it changes the room.
//
//   zt-bench-echoloop MIC_FEED_SINK TURNS [CHANGE_TURN COMMAND]

#include "support/EchoTurns.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s MIC_FEED_SINK TURNS [CHANGE_TURN COMMAND]\n", argv[0]);
        return 2;
    }
    std::function<void(int)> change;
    if (argc == 5)
        change = [turn = std::atoi(argv[3]), command = std::string(argv[4])](int t) {
            if (t == turn && std::system(command.c_str()) != 0)
                std::fprintf(stderr, "the room's change failed: %s\n", command.c_str());
        };
    const auto run = testsupport::echoturns::talk(argv[1], std::max(1, std::atoi(argv[2])), change);
    if (!run.error.empty()) {
        std::fprintf(stderr, "%s\n", run.error.c_str());
        return 1;
    }
    for (const auto& r : run.turns)
        std::printf("TURN %.0f %.2f %.2f %.4f\n", r.t, r.farUnderPlayed, r.nearDoubleTalkDb, r.nearCut);
    std::fflush(stdout);
    return 0;
}
