#pragma once

// The few operating-system services the device settings need: environment variables, whole-file read
// and replace, and the platform's request to reduce motion.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace murel {

// The variable's value; empty when unset.
QString environmentText(const char *name);

// The file's whole contents, or none when it is missing or cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path);

// The file's contents when it holds a JSON object, else none (missing, unreadable, broken JSON,
// or JSON of another shape).
std::optional<QJsonObject> readJsonObjectFile(const QString &path);

// Creates the file's directory with any missing parents and replaces the file with BYTES in one step:
// readers see the old file or the new one, never a half-written one. Answers false on any failure. Device
// files hold what is the user's alone (unsent text, window places): the file is readable by this user only
// (0600), in a folder only they can open (0700).
bool replaceWholeFile(const QString &path, const QByteArray &bytes);

// Makes the folder PATH when it is missing, with any missing folders above it, each readable and writable
// by this user only (0700). An existing folder is left as it is unless TIGHTEN (then made 0700: a folder of
// the application's own). False when the folder is not there afterwards.
bool makePrivateFolder(const QString &path, bool tighten);

// True when the user asked the platform for less motion. MUREL_REDUCE_MOTION overrides the platform:
// "1", "true", "yes", "on" ask for less motion; "0", "false", "no", "off" do not. Otherwise Windows
// answers from its "show animations" setting, other systems from the GTK "gtk-enable-animations"
// setting of the user's settings.ini (read once per process); without an answer, motion stays on.
bool platformReducesMotion();

} // namespace murel
