#pragma once

// The virtual microphone and speaker as the sound server shows them, and the
// bridge program that serves them from the PCM rings.

#include <string>
#include <sys/types.h>

namespace virtualaudio {

// The description of both devices, which every description of them holds;
// the microphone is found by it.
inline constexpr char kDeviceDescription[] = "ZUVANOR BYOM Audio";
// The pipe source that other programs record from.
inline constexpr char kMicrophoneSourceName[] = "zuvanor_byom_mic";
// The null sink that other programs play into; its monitor is read.
inline constexpr char kSpeakerSinkName[] = "zuvanor_byom_speaker";

inline constexpr char kBridgeIdentifier[] = "com.yoq.zuvanor.virtualaudio.bridge";
inline constexpr char kBridgeProgramName[] = "zuvanor-va-bridge";

// The names of this scope's devices and bridge, as the rings take the scope
// (surface::objectScope()): "<name>" or "<name>.<scope>". Two demos on one
// sound server or in one runtime folder each serve, find and unload their
// own only.
std::string microphoneSourceName();
std::string speakerSinkName();
std::string scopedBridgeName();
// What the device menus show for this scope's devices: the description, and
// the scope in brackets when one is set, so that two demos' rooms on one
// sound server never look alike.
std::string deviceDescription();
// Whether a sound server's device (a source, a sink or a sink's monitor) is
// the virtual microphone or speaker of another scope: device lists of this
// scope leave those out.
bool isAnotherScopesDevice(const std::string& deviceName);
// The pidfile of this scope's bridge (pidFilePath of scopedBridgeName()).
std::string bridgePidFilePath();

// This user's runtime folder, found as the camera program finds it:
// $XDG_RUNTIME_DIR when it is an absolute path, else /run/user/<uid> when it
// exists, else /tmp/runtime-<user> (made private).
std::string runtimeDirectory();
// "<runtime folder>/<name>.pid".
std::string pidFilePath(const std::string& name);
// Whether a process exists and has not ended (a zombie has).
bool processIsAlive(pid_t pid);
// Whether the process is alive and runs a program of that file name (also
// when the file was replaced since it started).
bool runsProgram(pid_t pid, const std::string& programName);
// The process recorded in the pidfile when it runs a program of that file
// name (runsProgram); 0 otherwise.
pid_t runningProgramPid(const std::string& pidFile, const std::string& programName);

} // namespace virtualaudio
