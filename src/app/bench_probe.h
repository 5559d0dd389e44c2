#pragma once

// Opt-in measurements for scripts/bench, off unless MUREL_BENCH is set. The probe watches the running
// client from outside its normal path and reports on stdout, one "murel-bench KEY VALUE" line each:
//   MUREL_BENCH=start    first-frame NS       (CLOCK_MONOTONIC when the sign-in screen's first frame is
//                                              painted), then quits
//   MUREL_BENCH=sign-in  workspace-painted MS (from submitting MUREL_BENCH_CODE to the workspace's first
//                                              painted frame), then quits
//   MUREL_BENCH=memory   workspace-painted MS, then resident-kb KB three seconds later, then quits
//   MUREL_BENCH=switch   after sign-in, switches MUREL_BENCH_SWITCHES times between the conversations of
//                        MUREL_BENCH_SWITCH ("A,B"): switch-us US from each selection to the first frame
//                        showing at least 50 rows of the new conversation
//   MUREL_BENCH=burst    after sign-in, burst-ready ROWS; then waits for MUREL_BENCH_BURST live messages into
//                        the open conversation and reports burst-rows (how many arrived), burst-frames,
//                        burst-max-gap-us (the longest wait from an arrival to the frame showing it) and
//                        burst-max-stall-us (the longest the event loop was busy)
//   MUREL_BENCH=keep     signs in like sign-in, writes the local cache at once, reports cache-bytes BYTES
//                        (its size on disk) and quits
//   MUREL_BENCH=warm     first-frame NS when the workspace painted from the cache is on the display, then
//                        current-ms MS from that frame until the bootstrap's answers are applied, then quits
// Every mode but start and warm signs in with MUREL_BENCH_CODE. MUREL_BENCH_SERVER names the server to sign in to (the build-time one otherwise).

#include <QString>

#include <memory>

namespace murel {

class TalvoApp;
class TokenStore;

bool benchProbeRequested();
QString benchServerUrl();
void installBenchProbe(TalvoApp &root);
// The token store of a measured run: none (nothing kept, as before) except for the warm-start modes, which
// keep the session in memory; "warm" starts with MUREL_BENCH_TOKEN for MUREL_BENCH_USER in it.
std::shared_ptr<TokenStore> benchTokenStore(const QString &baseUrl);

} // namespace murel
