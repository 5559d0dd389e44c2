#pragma once

#include <chrono>

class QRandomGenerator;

namespace murel {


// Backoff for reopening the live socket. Each failed attempt doubles the ceiling of a random wait so
// that many clients losing the same server do not all come back at once.

// The attempt counter stops growing here; later failures keep the largest ceiling.
inline constexpr int maxReconnectAttempt = 5;
inline constexpr std::chrono::milliseconds minReconnectDelay{250};
inline constexpr std::chrono::milliseconds maxReconnectCeiling{30000};

// Upper bound of the wait before reconnect attempt `attempt` (clamped to 0..maxReconnectAttempt):
// 2 s doubled per attempt, capped at 30 s.
std::chrono::milliseconds reconnectCeiling(int attempt);

// A wait drawn uniformly from 0..reconnectCeiling(attempt) inclusive, raised to minReconnectDelay.
// `random` is injected so tests can seed it.
std::chrono::milliseconds reconnectDelay(int attempt, QRandomGenerator &random);

// The counter for the attempt after `attempt` failed: one more, up to maxReconnectAttempt.
int nextReconnectAttempt(int attempt);

} // namespace murel
