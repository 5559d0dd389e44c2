// Workspace seeding: the demo workspace people sign in to, and a big deterministic one for benchmarks.
#pragma once

#include <QString>

class Database;
class Workspace;

void seedDemo(Workspace &workspace, Database &db);
// users, conversations, and messages per conversation.
void seedLarge(Workspace &workspace, Database &db, int users, int conversations, int messages);
// Why the large workspace of these sizes cannot be seeded into DB_PATH (":memory:" or a file): it would
// not fit in the memory or on the disk there is. Empty when it fits.
QString largeSeedDoesNotFit(int users, int conversations, int messages, const QString &dbPath);
QString demoUserId(const QString &email);
