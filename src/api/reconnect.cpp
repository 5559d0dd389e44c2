/*
 * Turns the count of failed attempts into a random wait whose upper bound grows with that count.
 */
#include "api/reconnect.h"

#include <QRandomGenerator>

#include <algorithm>

namespace murel {

using std::chrono::milliseconds;

milliseconds reconnectCeiling(int attempt)
{
    // Clamped before the shift, so the shift count stays within 0..maxReconnectAttempt.
    const int clamped = std::clamp(attempt, 0, maxReconnectAttempt);
    // Attempt 3 gives 16000 ms; attempt 4 would give 32000 and is cut to 30000.
    return std::min(milliseconds{2000} * (1 << clamped), maxReconnectCeiling);
}

milliseconds reconnectDelay(int attempt, QRandomGenerator &random)
{
    const auto ceiling = quint32(reconnectCeiling(attempt).count());
    // bounded() excludes its argument, hence the + 1.
    const milliseconds drawn{random.bounded(ceiling + 1)};
    return std::max(drawn, minReconnectDelay);
}

int nextReconnectAttempt(int attempt)
{
    return std::clamp(attempt + 1, 0, maxReconnectAttempt);
}

} // namespace murel
