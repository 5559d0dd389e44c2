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
// Every mode but start signs in with MUREL_BENCH_CODE. MUREL_BENCH_SERVER names the server to sign in to (the build-time one otherwise).

#include <QString>

class TalvoApp;

bool benchProbeRequested();
QString benchServerUrl();
void installBenchProbe(TalvoApp &root);
