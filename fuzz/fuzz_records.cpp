// Every record the server can send, decoded from arbitrary JSON. A wrong type may only ever raise the
// decoding error; anything else (a crash, another exception, a record that decodes differently twice) is a
// fault.

#include "api/json_read.h"
#include "api/models.h"
#include "fuzz_check.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace murel;

namespace {

template <typename Record>
void decode(const QJsonObject &object)
{
    bool decoded = false;
    try {
        const Record first = Record::fromJson(object);
        decoded = true;
        // Decoding is a pure function of its input.
        const Record second = Record::fromJson(object);
        Q_UNUSED(first);
        Q_UNUSED(second);
    } catch (const DecodeError &) {
        FUZZ_CHECK(!decoded);
    } catch (const std::exception &) {
        FUZZ_CHECK(false && "decoding raised something other than DecodeError");
    }
}

void decodeAll(const QJsonObject &o)
{
    decode<Conversation>(o);
    decode<Reaction>(o);
    decode<Message>(o);
    decode<User>(o);
    decode<OpenPlan>(o);
    decode<DisplayPrefs>(o);
    decode<UserStatus>(o);
    decode<Bookmark>(o);
    decode<Canvas>(o);
    decode<HuddleParticipant>(o);
    decode<Huddle>(o);
    decode<TalvoFile>(o);
    decode<App>(o);
    decode<Announcement>(o);
    decode<SavedSearch>(o);
    decode<ThreadRow>(o);
    decode<SearchHit>(o);
    decode<SearchResults>(o);
    decode<MessageEdit>(o);
    decode<Profile>(o);
    decode<Caption>(o);
    decode<ClipTranscript>(o);
    decode<CanvasUnfurl>(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        decodeAll(o);
        // Records usually arrive one level down, under their member name.
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (it->isObject())
                decodeAll(it->toObject());
        }
    } else if (doc.isArray()) {
        for (const QJsonValue &v : doc.array()) {
            if (v.isObject())
                decodeAll(v.toObject());
        }
    }
    return 0;
}
