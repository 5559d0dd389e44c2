// The admin's accounts on a shared server, from the command line:
//   murel-server user add EMAIL [--name NAME] [--admin]     the password is read from the standard input
//   murel-server user invite EMAIL [--name NAME] [--url BASE]   prints a link to set a password (7 days)
//   murel-server user passwd EMAIL                           a new password from the standard input
//   murel-server user remove EMAIL                           no more sign-ins; messages stay
//   murel-server user list
// Each takes --db PATH like the server, and runs while the server is stopped (the store is locked by it).
#pragma once

#include <QStringList>

// Runs the command in ARGS (what follows "user"); returns the process exit code.
int runUserCommand(const QStringList &args);
