#pragma once

// The exit statuses of heicconv, for scripts that call it.
namespace ExitStatus {

inline constexpr int Success = 0;
// Some files could not be converted; the failure text is on standard error.
inline constexpr int SomeFailed = 1;
inline constexpr int BadUsage = 2;
// Cancelled by a signal: the shell's convention of 128 plus the signal number (130 for SIGINT).
inline constexpr int SignalBase = 128;

} // namespace ExitStatus
