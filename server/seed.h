// Workspace seeding: the demo workspace people sign in to, and a big deterministic one for benchmarks.
#pragma once

#include <QString>

class Database;
class Workspace;

void seedDemo(Workspace &workspace, Database &db);
// users, conversations, and messages per conversation.
void seedLarge(Workspace &workspace, Database &db, int users, int conversations, int messages);
QString demoUserId(const QString &email);
