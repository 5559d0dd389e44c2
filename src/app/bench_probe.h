#pragma once

// Opt-in measurements for scripts/bench, off unless MUREL_BENCH is set. The probe watches the running
// client from outside its normal path and reports on stdout, one "murel-bench KEY VALUE" line each:
//   MUREL_BENCH=start    first-frame NS       (CLOCK_MONOTONIC when the sign-in screen's first frame is
//                                              painted), then quits
//   MUREL_BENCH=sign-in  workspace-painted MS (from submitting MUREL_BENCH_CODE to the workspace's first
//                                              painted frame), then quits
//   MUREL_BENCH=memory   workspace-painted MS, then resident-kb KB three seconds later, then quits
// MUREL_BENCH_SERVER names the server to sign in to (the build-time one otherwise).

#include <QString>

class TalvoApp;

bool benchProbeRequested();
QString benchServerUrl();
void installBenchProbe(TalvoApp &root);
